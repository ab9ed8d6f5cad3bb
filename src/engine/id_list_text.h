#pragma once

#include <string>

// How a list of task or sub-task ids is written for the front end.

// Separates (and ends) every id of an id list.
inline constexpr char kIdListSeparator[] = "201906122104";

// Each id followed by the separator, the last one included.
template <typename Ids>
std::string JoinIdList(const Ids& ids) {
    std::string list;
    for (const std::string& id : ids) {
        list += id;
        list += kIdListSeparator;
    }
    return list;
}
