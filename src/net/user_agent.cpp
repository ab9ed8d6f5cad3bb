/*
 * Builds the HTTP user agent once as name, file version and OS description joined by "_", and
 * falls back to a default version when the build defines none.
 */
#include "net/user_agent.h"

#include "base/os_description.h"
#include "log/format_text.h"

#ifndef PARVEX_VERSION_MS
#define PARVEX_VERSION_MS 0x00010000u
#define PARVEX_VERSION_LS 0u
#endif

const std::string& HttpUserAgent() {
    static const std::string agent =
        FormatText("%s_%s_%s", "TovuClientWin",
                   GetFileVersionText(PARVEX_VERSION_MS, PARVEX_VERSION_LS).c_str(),
                   GetOsDescription().c_str());
    return agent;
}
