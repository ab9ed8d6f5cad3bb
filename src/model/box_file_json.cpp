/*
 * Turns parsed rapidjson values from the service into item records and finds the child array of a
 * listing reply. The caller picks the key for the remaining-count address, because stored records
 * and service records name it differently.
 */
#include "model/box_file_json.h"

#include "base/json_fields.h"

BoxFileInfo ReadBoxFileFields(const rapidjson::Value& object, const char* remainCountKey) {
    using namespace json_fields;
    BoxFileInfo box;
    box.path = ReadText(object, "path");
    box.pathtype = ReadText(object, "pathtype");
    box.neid = ReadText(object, "neid");
    box.prefixneid = ReadText(object, "prefixneid");
    box.from = ReadText(object, "from");
    box.rev = ReadText(object, "rev");
    box.size = ReadUint64(object, "size");
    box.metaurl = ReadText(object, "metaurl");
    box.remaincounturl = ReadText(object, remainCountKey);
    return box;
}

const rapidjson::Value* ListingChildren(const rapidjson::Value& root) {
    if (!root.IsObject()) {
        return nullptr;
    }
    // When "content" is present but is not an array, the result is null; "search_result" is not
    // tried.
    auto it = root.FindMember("content");
    if (it == root.MemberEnd()) {
        it = root.FindMember("search_result");
    }
    if (it == root.MemberEnd() || !it->value.IsArray()) {
        return nullptr;
    }
    return &it->value;
}
