// The JSON texts of the task and sub-task records: how they are stored and handed to the front
// end. Key order and escaping are part of the stored format.
#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/json_fields.h"
#include "base/json_text.h"
#include "base/protect_text.h"
#include "model/box_file_json.h"
#include "model/file_validator.h"
#include "model/task_info.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <limits>

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using namespace json_fields;

void Key(JsonWriter& writer, const char* key) {
    writer.Key(key);
}

// Passing the length writes the whole string, bytes after an embedded NUL included, rather than
// stopping at the first NUL; the state name below is written the same way.
void Text(JsonWriter& writer, const char* key, const std::string& value) {
    writer.Key(key);
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void Uint64(JsonWriter& writer, const char* key, std::uint64_t value) {
    writer.Key(key);
    writer.Uint64(value);
}

void Uint32(JsonWriter& writer, const char* key, std::uint32_t value) {
    writer.Key(key);
    writer.Uint(value);
}

void Int32(JsonWriter& writer, const char* key, std::int32_t value) {
    writer.Key(key);
    writer.Int(value);
}

void Bool(JsonWriter& writer, const char* key, bool value) {
    writer.Key(key);
    writer.Bool(value);
}

// Writes the name TaskStateName gives. A value that is not a single known state, such as 3, gets
// an empty name, which ParseTaskState reads back as kStateNone because no short name occurs in
// empty text.
void StateName(JsonWriter& writer, std::uint32_t state) {
    const std::string_view name = TaskStateName(state);
    writer.Key("state");
    writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

std::string Finish(const rapidjson::StringBuffer& buffer) {
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The whole text must parse to an object.
bool ParseObject(std::string_view json, rapidjson::Document& document) {
    return ParseJsonObject(json, document);
}

// Null when the key is absent, so callers can tell a missing member from one of the wrong type
// before reading it.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// An absent key gives the caller's default; a present one is read as ReadInt32 reads it, so only a
// missing key falls back.
std::int32_t ReadInt32Or(const rapidjson::Value& object, const char* key, std::int32_t absent) {
    return Has(object, key) ? ReadInt32(object, key) : absent;
}

LocalFileInfo ReadLocalFile(const rapidjson::Value& object) {
    LocalFileInfo local;
    local.path = ReadText(object, "path");
    local.size = ReadUint64(object, "size");
    local.time = ReadText(object, "time");
    return local;
}

// The box_file and local_file objects that both records require.
bool ReadFiles(const rapidjson::Value& root, BoxFileInfo& box, LocalFileInfo& local) {
    // Both members are checked before either is read, so a record that lacks one fails without box
    // or local being assigned.
    const rapidjson::Value* boxValue = Member(root, "box_file");
    if (boxValue == nullptr || !boxValue->IsObject()) {
        return false;
    }
    const rapidjson::Value* localValue = Member(root, "local_file");
    if (localValue == nullptr || !localValue->IsObject()) {
        return false;
    }
    box = ReadBoxFileFields(*boxValue, "remaincounturl");
    local = ReadLocalFile(*localValue);
    return true;
}

// The six box file fields both records always write, in their stored order.
void WriteBoxFileIdentity(JsonWriter& writer, const BoxFileInfo& box) {
    // Both ToJson methods call this first inside box_file, so these six keys lead that object in
    // both records, before the fields each record adds.
    Text(writer, "path", box.path);
    Text(writer, "pathtype", box.pathtype);
    Text(writer, "neid", box.neid);
    Text(writer, "prefixneid", box.prefixneid);
    Text(writer, "from", box.from);
    Text(writer, "rev", box.rev);
}

// Reads into a copy; the record changes only when the whole read succeeded.
template <typename Record, typename Read>
bool ReadAll(Record& record, std::string_view json, Read read) {
    // Parsing comes before the copy, so text that is not a JSON object returns false with no copy
    // made and the record unchanged.
    rapidjson::Document document;
    if (!ParseObject(json, document)) {
        return false;
    }
    // The reader works on this copy. A sub-task record without a part_size array fails after its
    // other fields were assigned, and those assignments are dropped with the copy.
    Record copy = record;
    if (!read(copy, static_cast<const rapidjson::Value&>(document))) {
        return false;
    }
    // Moving the copy back is the only step that changes the record.
    record = std::move(copy);
    return true;
}

} // namespace

// Every record starts with task_id and state. For kStateNone nothing else follows, e.g.
// {"task_id":"t1","state":"StateNone"}, and FromJson of such text fails because box_file is
// missing.
std::string CTaskInfo::ToJson() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    Text(writer, "task_id", task_id);
    StateName(writer, state);
    if (state != kStateNone) {
        Bool(writer, "is_folder", is_folder);
        Uint64(writer, "add_time", add_time);
        Uint32(writer, "priority", static_cast<std::uint32_t>(priority));
        Uint64(writer, "size", size);
        Uint32(writer, "sub_task_count", sub_task_count);
        Bool(writer, "is_upload", is_upload);
        Uint32(writer, "error_code", static_cast<std::uint32_t>(error_code));
        Text(writer, "error_info", error_info);
        // Omitted when zero, so records without failures carry no fail_count key; FromJson does
        // not read it.
        if (fail_count != 0) {
            Uint32(writer, "fail_count", fail_count);
        }
        if (state == kStateError) {
            // For the front ends that follow retries; neither is read back.
            const std::uint64_t nowSeconds = EngineNow() / 1000;
            Uint64(writer, "retry_seconds", retry_time > nowSeconds ? retry_time - nowSeconds : 0);
        }
        Uint64(writer, "complete_bytes", reported_bytes);
        Uint64(writer, "send_bytes", send_bytes);
        Uint64(writer, "used_time", used_time);
        Uint32(writer, "complete_sub_task_count", complete_sub_task_count);
        Uint32(writer, "sub_folder_count", sub_folder_count);
        Uint32(writer, "complete_sub_folder_count", complete_sub_folder_count);
        Int32(writer, "transmethod", transmethod);
        Int32(writer, "rsyncstate", rsyncstate);
        Bool(writer, "is_sectrans", is_sectrans);
        Text(writer, "data_server", task_data_server);
        if (!new_box_path.empty()) {
            Text(writer, "new_box_path", new_box_path);
        }
        // The meter's 64-bit speed is capped at 4294967295, so the 32-bit field saturates rather
        // than keeping only the low 32 bits.
        const std::uint64_t speed = GetEngineContext().speedMeter.GetSpeed(task_id);
        Uint32(writer, "speed",
               static_cast<std::uint32_t>(
                   std::min<std::uint64_t>(speed, std::numeric_limits<std::uint32_t>::max())));
        Text(writer, "group_id", group_id);
        Key(writer, "box_file");
        writer.StartObject();
        WriteBoxFileIdentity(writer, box_file);
        // The task record writes these two only when they are set, unlike the sub-task record,
        // which always writes them.
        if (!box_file.metaurl.empty()) {
            Text(writer, "metaurl", box_file.metaurl);
        }
        if (!box_file.remaincounturl.empty()) {
            Text(writer, "remaincounturl", box_file.remaincounturl);
        }
        writer.EndObject();
        Key(writer, "local_file");
        writer.StartObject();
        Text(writer, "path", local_file.path);
        writer.EndObject();
        if (!pass.empty()) {
            // Stored in protected form and only when set; FromJson passes the stored text through
            // UnprotectText.
            Text(writer, "pass", ProtectText(pass));
        }
    }
    writer.EndObject();
    return Finish(buffer);
}

// Every field is assigned to ReadAll's copy, which replaces the record only when ReadFiles finds
// both file objects. The state is turned back from its name by ParseTaskState before SetState.
bool CTaskInfo::FromJson(std::string_view json) {
    return ReadAll(*this, json, [](CTaskInfo& task, const rapidjson::Value& root) {
        task.task_id = ReadText(root, "task_id");
        task.is_folder = ReadBool(root, "is_folder");
        task.add_time = ReadUint64(root, "add_time");
        task.priority = ReadInt32(root, "priority");
        task.size = ReadUint64(root, "size");
        task.sub_task_count = ReadUint32(root, "sub_task_count");
        task.is_upload = ReadBool(root, "is_upload");
        task.SetState(ParseTaskState(ReadText(root, "state")));
        task.error_code = ReadInt32(root, "error_code");
        task.error_info = ReadText(root, "error_info");
        task.new_box_path = ReadText(root, "new_box_path");
        task.pass = UnprotectText(ReadText(root, "pass"));
        task.is_sectrans = ReadBool(root, "is_sectrans");
        task.task_data_server = ReadText(root, "data_server");
        task.complete_bytes = ReadUint64(root, "complete_bytes");
        task.send_bytes = ReadUint64(root, "send_bytes");
        task.used_time = ReadUint64(root, "used_time");
        task.complete_sub_task_count = ReadUint32(root, "complete_sub_task_count");
        task.sub_folder_count = ReadUint32(root, "sub_folder_count");
        task.complete_sub_folder_count = ReadUint32(root, "complete_sub_folder_count");
        // Records without these keys get transmethod 2 and rsyncstate 1, the same defaults the
        // sub-task reader uses.
        task.transmethod = ReadInt32Or(root, "transmethod", 2);
        task.rsyncstate = ReadInt32Or(root, "rsyncstate", 1);
        return ReadFiles(root, task.box_file, task.local_file);
    });
}

// Unlike the task record, this one has no task_id and writes every field whatever the state;
// complete_bytes comes from CompleteBytes().
std::string CSubTaskInfo::ToJson() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    StateName(writer, state);
    Bool(writer, "is_upload", is_upload);
    Bool(writer, "is_folder", is_folder);
    Uint32(writer, "error_code", static_cast<std::uint32_t>(error_code));
    Text(writer, "error_info", error_info);
    Uint64(writer, "complete_bytes", CompleteBytes());
    Int32(writer, "transmethod", transmethod);
    Int32(writer, "rsyncstate", rsyncstate);
    Bool(writer, "is_sectrans", is_sectrans);
    Text(writer, "data_server", data_server);
    Uint64(writer, "add_time", add_time);
    Uint64(writer, "size", size);
    Key(writer, "box_file");
    writer.StartObject();
    WriteBoxFileIdentity(writer, box_file);
    Text(writer, "metaurl", box_file.metaurl);
    Text(writer, "remaincounturl", box_file.remaincounturl);
    // Folders carry no size in their box_file or local_file objects; files always do.
    if (!is_folder) {
        Uint64(writer, "size", box_file.size);
    }
    writer.EndObject();
    Key(writer, "local_file");
    writer.StartObject();
    Text(writer, "path", local_file.path);
    Text(writer, "time", local_file.time);
    if (!is_folder) {
        Uint64(writer, "size", local_file.size);
    }
    writer.EndObject();
    Key(writer, "part_size");
    // Each part size is written as a signed 32-bit integer, in the vector's order.
    writer.StartArray();
    for (std::int32_t element : part_size) {
        writer.Int(element);
    }
    writer.EndArray();
    // Both bitmaps are stored as the text their ToText gives and are read back with FromText.
    Text(writer, "trans_progress", trans_bitmap.ToText());
    Text(writer, "hash_progress", hash_bitmap.ToText());
    // Written only when known, so the records of files without one stay as they were.
    if (!validator.empty()) {
        Text(writer, "validator", validator);
    }
    writer.EndObject();
    return Finish(buffer);
}

// Everything goes into ReadAll's copy; the record changes only if part_size is an array and both
// file objects are present.
bool CSubTaskInfo::FromJson(std::string_view json) {
    return ReadAll(*this, json, [](CSubTaskInfo& sub, const rapidjson::Value& root) {
        sub.is_upload = ReadBool(root, "is_upload");
        sub.is_folder = ReadBool(root, "is_folder");
        sub.error_code = ReadInt32(root, "error_code");
        sub.error_info = ReadText(root, "error_info");
        sub.is_sectrans = ReadBool(root, "is_sectrans");
        sub.data_server = ReadText(root, "data_server");
        sub.add_time = ReadUint64(root, "add_time");
        sub.transmethod = ReadInt32Or(root, "transmethod", 2);
        sub.rsyncstate = ReadInt32Or(root, "rsyncstate", 1);
        sub.trans_bitmap.FromText(ReadText(root, "trans_progress"));
        sub.hash_bitmap.FromText(ReadText(root, "hash_progress"));
        // Older records have none; one that could not be sent back is no validator.
        sub.validator = ReadText(root, "validator");
        if (!IsUsableValidator(sub.validator)) {
            sub.validator.clear();
        }
        const rapidjson::Value* parts = Member(root, "part_size");
        if (parts == nullptr || !parts->IsArray()) {
            return false;
        }
        // Cleared first because the copy still holds the record's old parts; without this the
        // stored parts would be appended to them.
        sub.part_size.clear();
        for (const rapidjson::Value& element : parts->GetArray()) {
            // Elements that are not integers keep their place as 0: [1048576,"x",2.5] reads as
            // 1048576, 0, 0, so the number of parts always matches the array's length.
            sub.part_size.push_back(element.IsInt() ? element.GetInt() : 0);
        }
        return ReadFiles(root, sub.box_file, sub.local_file);
    });
}
