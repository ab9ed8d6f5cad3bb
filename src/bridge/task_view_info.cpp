/*
 * Turns the engine's state and path-type names into the front end's numbers, keeps the small bit
 * array a view record carries, and decodes one JSON task record into a CTaskViewInfo.
 * DecodeTaskView parses the text and fills the flat fields from the root. It then reads the two
 * paths from the nested local_file and box_file objects, and only after that orders them into
 * source and target by direction. The bit array caches its set-bit count in a mutable field that
 * SetBytes resets, so repeated Count calls do not recount.
 */
#include "bridge/task_view_info.h"

#include "base/json_fields.h"
#include "base/json_text.h"
#include "model/delivery_url.h"

#include <rapidjson/document.h>

#include <algorithm>

#include <bit>

using namespace json_fields;

// Both waiting states fold into the state they wait for; DecodeTaskView keeps the difference in
// `queued`. Any name not matched here, the empty one included, comes out as kError.
int ViewStateFromName(std::string_view stateName) {
    if (stateName == "StatePreparing" || stateName == "StateWaitPreparing") {
        return view_state::kPreparing;
    }
    if (stateName == "StateWorking" || stateName == "StateWaiting") {
        return view_state::kWorking;
    }
    if (stateName == "StateCompleted") {
        return view_state::kCompleted;
    }
    if (stateName == "StatePaused") {
        return view_state::kPaused;
    }
    if (stateName == "StateNone") {
        return view_state::kAbsent;
    }
    return view_state::kError;
}

// Matching is exact and case-sensitive, so "self", "" and "ENT" all fall through to 2.
int PathTypeFromName(std::string_view pathType) {
    if (pathType == "ent") {
        return 1;
    }
    if (pathType == "share_in") {
        return 4;
    }
    if (pathType == "share_out") {
        return 8;
    }
    return 2;
}

// The word vector is owned through a unique_ptr, so the implicit copy would not compile; it is
// copied into a new allocation, or left null when the source has none.
CParvexBitArray::CParvexBitArray(const CParvexBitArray& other)
    : m_bytes(other.m_bytes), m_count(other.m_count),
      m_words(other.m_words ? std::make_unique<std::vector<std::uint32_t>>(*other.m_words)
                            : nullptr),
      m_valid(other.m_valid) {}

// Everything is copied into a local first and only then moved in, so a throwing allocation leaves
// *this unchanged.
CParvexBitArray& CParvexBitArray::operator=(const CParvexBitArray& other) {
    if (this != &other) {
        CParvexBitArray copy(other);
        m_bytes = std::move(copy.m_bytes);
        m_count = copy.m_count;
        m_words = std::move(copy.m_words);
        m_valid = copy.m_valid;
    }
    return *this;
}

// Trimming keeps equal bit sets equal in bytes: {0x0F, 0x00, 0x00} is stored as {0x0F}, and Count
// then gives 4.
void CParvexBitArray::SetBytes(std::vector<std::uint8_t> bytes) {
    while (!bytes.empty() && bytes.back() == 0) {
        bytes.pop_back();
    }
    m_bytes = std::move(bytes);
    m_count = -1;
    m_words.reset();
}

// m_count below zero means "not counted yet"; a set byte list is counted once and kept until
// SetBytes resets it.
std::int64_t CParvexBitArray::Count() const {
    if (m_count < 0) {
        std::int64_t count = 0;
        for (const std::uint8_t byte : m_bytes) {
            count += std::popcount(byte);
        }
        m_count = count;
    }
    return m_count;
}

namespace {

QString Text(const rapidjson::Value& object, const char* key) {
    return QString::fromStdString(ReadText(object, key));
}

// Null both when the key is missing and when it names something other than an object, so callers
// need only one test.
const rapidjson::Value* ObjectMember(const rapidjson::Value& root, const char* key) {
    const auto member = root.FindMember(key);
    return member != root.MemberEnd() && member->value.IsObject() ? &member->value : nullptr;
}

int ReadIntOr(const rapidjson::Value& object, const char* key, int absent) {
    return Has(object, key) ? ReadInt32(object, key) : absent;
}

} // namespace

// When the text does not parse, every field keeps its initial value; viewState stays kNone.
CTaskViewInfo DecodeTaskView(std::string_view json, bool asTask) {
    CTaskViewInfo view;
    rapidjson::Document document;
    if (!ParseJsonObject(json, document)) {
        return view;
    }
    const rapidjson::Value& root = document;
    view.isDownload = !ReadBool(root, "is_upload");
    view.isFolder = ReadBool(root, "is_folder");
    view.taskId = Text(root, "task_id");
    view.groupId = Text(root, "group_id");
    view.uploadValue = ReadIntOr(root, "is_upload", view.uploadValue);
    view.isSecureTransfer = ReadBool(root, "is_sectrans");
    // Without a state key, viewState stays kNone and queued stays false.
    if (Has(root, "state")) {
        const std::string state = ReadText(root, "state");
        view.viewState = ViewStateFromName(state);
        view.queued = state == "StateWaiting" || state == "StateWaitPreparing";
    }
    view.addTime = ReadUint64(root, "add_time");
    view.size = ReadUint64(root, "size");
    view.completedBytes = ReadUint64(root, "complete_bytes");
    view.speed = ReadUint64(root, "speed");
    view.speedCopy = view.speed;
    view.errorCode = ReadInt32(root, "error_code");
    view.errorText = Text(root, "error_info");
    // A parsed record without these keys gets transferMethod 2 and syncState 1; an unparsed one
    // keeps the struct's initial 1 and 1.
    view.transferMethod = ReadIntOr(root, "transmethod", 2);
    view.syncState = ReadIntOr(root, "rsyncstate", 1);
    if (asTask) {
        view.usedTime = ReadUint64(root, "used_time");
        view.completedSubTasks = ReadUint64(root, "complete_sub_task_count");
        view.subTasks = ReadUint64(root, "sub_task_count");
        view.subFolders = ReadUint64(root, "sub_folder_count");
        view.completedSubFolders = ReadUint64(root, "complete_sub_folder_count");
        view.newServicePath = Text(root, "new_box_path");
        view.failCount = ReadUint32(root, "fail_count"); // absent: none yet
        // Waits are capped at kNoRetrySeconds: a year, 31536000, is stored as 15552000, so any
        // cap-sized value means no retry.
        if (Has(root, "retry_seconds")) {
            view.retrySeconds = static_cast<std::int64_t>(
                std::min<std::uint64_t>(ReadUint64(root, "retry_seconds"), kNoRetrySeconds));
        }
    }

    QString localPath;
    QString boxPath;
    if (const rapidjson::Value* local = ObjectMember(root, "local_file")) {
        localPath = Text(*local, "path");
    }
    if (const rapidjson::Value* box = ObjectMember(root, "box_file")) {
        boxPath = Text(*box, "path");
        view.pathType = PathTypeFromName(ReadText(*box, "pathtype"));
        view.origin = Text(*box, "from");
        view.linkAddress = QString::fromStdString(DeliveryLinkAddress(ReadText(*box, "metaurl")));
    }
    // A download runs from the service to the local disk and an upload the other way. When either
    // object is missing, its path stays empty.
    view.sourcePath = view.isDownload ? boxPath : localPath;
    view.targetPath = view.isDownload ? localPath : boxPath;
    view.info.sourcePath = view.sourcePath;
    view.info.targetPath = view.targetPath;
    return view;
}
