#pragma once

#include "transfer/tovu_trans_mgr.h"

#include <string>

// A text the transfer manager returned, given back to it; "(none)" for a null text.
inline std::string TakeText(char* text) {
    const std::string copy = text != nullptr ? text : "(none)";
    GetTransMgr()->FreeString(text);
    return copy;
}
