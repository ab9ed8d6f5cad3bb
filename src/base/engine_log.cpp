/*
 * Passes engine messages to the hook held in the engine context, and drops them before any copy or
 * formatting when no hook is set.
 */
#include "base/engine_log.h"

#include "log/format_text.h"

#include <exception>
#include <string>

void SetEngineLogHook(EngineLogHook hook) {
    GetEngineContext().logHook.store(hook);
}

void EngineLog(int level, std::string_view text) {
    const EngineLogHook hook = GetEngineContext().logHook.load();
    if (hook == nullptr) {
        return;
    }
    // The hook needs a NUL-terminated string, and a string_view need not end with one.
    const std::string line(text);
    hook(level, line.c_str());
}

void EngineLogF(int level, const char* format, ...) {
    if (GetEngineContext().logHook.load() == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string line = FormatVarArgs(format, args);
    va_end(args);
    EngineLog(level, line);
}

void LogEscapedException(const char* where) noexcept {
    try {
        try {
            // Rethrows the exception being handled, so this works only inside a catch block. The
            // outer try swallows any failure of the logging itself.
            throw;
        } catch (const std::exception& error) {
            EngineLogF(kEngineLogError, "%s: stopped by an exception: %s", where, error.what());
        } catch (...) {
            EngineLogF(kEngineLogError, "%s: stopped by an unknown exception", where);
        }
    } catch (...) {
        // Logging itself failed (memory still short): nothing more can be said.
    }
}
