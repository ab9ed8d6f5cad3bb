#pragma once

#include "model/box_file_info.h"

#include <rapidjson/document.h>

// The nine fields of a box file from a JSON object, each missing one reading as empty or 0. The
// stored records name the remaining-count address "remaincounturl"; the service's item records
// name it "remain_download".
BoxFileInfo ReadBoxFileFields(const rapidjson::Value& object, const char* remainCountKey);

// The children of a listing reply: the array "content", or when the root has no "content",
// the array "search_result"; nothing when the chosen member is not an array.
const rapidjson::Value* ListingChildren(const rapidjson::Value& root);
