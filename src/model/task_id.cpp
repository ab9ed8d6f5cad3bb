/*
 * Accepts only ids shaped like MakeTaskId output.
 */
#include "model/task_id.h"

#include <algorithm>

namespace {

constexpr std::size_t kTaskIdLength = 32;

} // namespace

bool IsTaskId(std::string_view id) {
    return id.size() == kTaskIdLength && std::all_of(id.begin(), id.end(), [](char c) {
               // Lower-case hexadecimal digits are refused as well.
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}
