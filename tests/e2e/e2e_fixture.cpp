/*
 * Starts an in-process fake delivery service loaded with a fixed scenario of share links, starts
 * the transfer engine on a private data folder, and gives the tests helpers to add download tasks,
 * poll their state and compare what lands on disk with what the service serves. A task is made in
 * three steps: Authenticate gets a token, LinkRoot uses it to fetch the link's root listing, and
 * AddTask turns that listing into the engine's download and metadata addresses. The status helpers
 * parse the engine's JSON replies into Status values. The match helpers walk a scenario item
 * recursively, checking folder contents by name and files by size and then byte by byte against
 * FileContent. SetUp must run before any helper, because every helper reaches the server or the
 * engine it starts.
 */
#include "e2e/e2e_fixture.h"

#include "base/engine_settings.h"
#include "base/json_fields.h"
#include "engine/id_list_text.h"
#include "engine/transfer_workers.h"
#include "file_content.h"
#include "support/runtime_fixture.h"
#include "support/trans_mgr_text.h"
#include "support/wait_until.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace e2e_testing {

namespace {

namespace fs = std::filesystem;

// Group name and priority passed to the engine for every task AddTask creates.
constexpr char kGroup[] = "DD";
constexpr int kPriority = 3;
// ItemMatches reads and compares a file in pieces of at most this size, so a large file is never
// held in memory whole.
constexpr std::size_t kCompareChunk = 4 * kMiB;
// On failure, TearDown prints only this many of the newest engine error lines.
constexpr std::size_t kLogLinesShown = 80;

// Formats names as "[a, b]" for failure messages; the set keeps them sorted, so two listings with
// the same names print the same text.
std::string Join(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "[" : ", ") + name;
    }
    return text + "]";
}

// Returns a pointer into scenario.links, or null when no link has this code; the pointer is valid
// only while that scenario lives.
const parvex_service::Link* FindLink(const parvex_service::Scenario& scenario,
                                     const std::string& code) {
    const auto it =
        std::find_if(scenario.links.begin(), scenario.links.end(),
                     [&](const parvex_service::Link& link) { return link.code == code; });
    return it == scenario.links.end() ? nullptr : &*it;
}

// A reply that is not a JSON object still yields a Status whose state is "(unreadable) " followed
// by the raw text, so any comparison with a state name fails and the message shows the reply.
Status ReadStatus(const std::string& json) {
    Status status;
    rapidjson::Document document;
    document.Parse(json.c_str());
    if (!document.IsObject()) {
        status.state = "(unreadable) " + json;
        return status;
    }
    using namespace json_fields;
    status.state = ReadText(document, "state");
    status.errorCode = ReadInt32(document, "error_code");
    status.errorInfo = ReadText(document, "error_info");
    status.completeBytes = ReadUint64(document, "complete_bytes");
    return status;
}

} // namespace

// Builds the scenario JSON by concatenation, inserting kManyFiles, kPassword and kBigSize. The
// name "a.bin.tovutmp (1)" is split across literals because a ")" followed by a quote inside a raw
// string would end that literal early.
std::string Scenario() {
    // Only "Names1" has blanks in its names: the service lists download addresses unencoded.
    return R"({"links": [
      {"code": "Many1", "item": {"name": "Many", "generate": {"count": )" +
           std::to_string(kManyFiles) + R"(, "size": 3000, "prefix": "f"}}},
      {"code": "Tree1", "password": ")" +
           std::string(kPassword) + R"(", "item": {"name": "Tree", "children": [
        {"name": "empty.bin", "size": 0},
        {"name": "one.txt", "size": 1},
        {"name": "big.bin", "size": )" +
           std::to_string(kBigSize) +
           R"(},
        {"name": "docs", "children": [
          {"name": "exact.bin", "size": 1048576},  // one whole part
          {"name": "over.bin", "size": 1048577},   // and a byte
          {"name": "中文", "children": [{"name": "报告.txt", "size": 10}]},
          {"name": "nothing", "folder": true}]}]}},
      {"code": "One1", "item": {"name": "single.iso", "size": 3145745}},
      {"code": "Count1", "remaining": 0, "item": {"name": "limited.pdf", "size": 5000}},
      {"code": "Cut1", "item": {"name": "cut.bin", "size": 5243213}},
      {"code": "Deny1", "item": {"name": "Deny", "children": [
        {"name": "ok.txt", "size": 2000}, {"name": "no.bin", "size": 3145728}]}},
      {"code": "Esc1", "item": {"name": "Esc", "children": [
        {"name": "escape.txt", "size": 1000}, {"name": "keep.txt", "size": 2000},
        {"name": "inner", "children": [{"name": "deep.txt", "size": 300}]}]}},
      {"code": "Ign1", "item": {"name": "Ign", "children": [
        {"name": "small.txt", "size": 100000}, {"name": "large.bin", "size": 3145733}]}},
      {"code": "Slow1", "item": {"name": "slow.bin", "size": 4194304}},
      {"code": "Gone1", "item": {"name": "Gone", "children": [
        {"name": "a.bin", "size": 4194304}, {"name": "b.bin", "size": 4194304}]}},
      {"code": "Clash1", "item": {"name": "Clash", "children": [
        {"name": "a.bin", "size": 3145728}, {"name": "a.bin.tovutmp", "size": 1000},
        {"name": "a.bin.tovutmp )"
           "(1)"
           R"(", "size": 500},
        {"name": "Readme.txt", "size": 100}, {"name": "README.txt", "size": 200}]
}
},
      {"code": "Plant1", "item": {"name": "Plant", "children": [
        {"name": "temp-link.txt", "size": 5000}, {"name": "final-link.txt", "size": 6000},
        {"name": "taken.txt", "size": 7000}, {"name": "free.txt", "size": 800}]}},
      {"code": "Names1", "item": {"name": "Mixed", "children": [
        {"name": "x y.txt", "size": 1000},
        {"name": "sub dir", "children": [{"name": "中文 报告.txt", "size": 10}]}]}}
    ]
})";
}

void E2eTest::SetUp() {
    parvex_service::Scenario scenario;
    std::string error;
    // ASSERT inside SetUp only returns from SetUp, and gtest then skips the test body.
    ASSERT_TRUE(parvex_service::ParseScenario(Scenario(), scenario, error)) << error;
    // From the main thread: cpp-httplib's first start on another thread trips ThreadSanitizer.
    m_server = std::make_unique<parvex_service::ServiceServer>(std::move(scenario));
    ASSERT_TRUE(m_server->Start(0, false)) << m_server->LastError();
    ASSERT_TRUE(fs::create_directory(SaveFolder()));

    CTovuTransMgr* mgr = GetTransMgr();
    // Options go in before StartEngine so the engine starts on this test's own data folder and
    // with English texts.
    mgr->SetOption(kOptionDataFolder, m_data.Path().c_str());
    mgr->SetOption(kOptionLanguage, "en");
    ASSERT_EQ(mgr->StartEngine(), 0);
    // StartEngine returning 0 is not enough: the tests need IsLoaded before they add tasks, so
    // this polls until kDeadline and fails the test otherwise.
    ASSERT_TRUE(testing_support::WaitUntil([mgr] { return mgr->IsLoaded(); }, kDeadline));
}

void E2eTest::TearDown() {
    // The engine is shut down before the server is stopped, while the server can still answer
    // requests already in flight.
    GetTransMgr()->ShutdownEngine();
    if (m_server) {
        m_server->Stop();
    }
    if (HasFailure()) {
        const std::vector<std::string> errors = m_log.Errors();
        // Shows only the tail of the log: with 100 errors, from is 100 - 80 = 20 and errors 20 to
        // 99 are printed.
        const std::size_t from =
            errors.size() > kLogLinesShown ? errors.size() - kLogLinesShown : 0;
        std::cerr << "engine errors (" << errors.size() << "):\n";
        for (std::size_t i = from; i < errors.size(); ++i) {
            std::cerr << "  " << errors[i] << "\n";
        }
    }
}

// Both out-texts pass through TakeText whatever the result, but the token is read only when the
// call returned 0; otherwise the test records a failure and gets an empty token.
std::string E2eTest::Authenticate(const std::string& code, const std::string& password) {
    char* token = nullptr;
    char* message = nullptr;
    const int result = GetTransMgr()->AuthenticateLink(Server().BaseUrl().c_str(), code.c_str(),
                                                       password.c_str(), &token, &message);
    const std::string why = TakeText(message);
    EXPECT_EQ(result, 0) << code << ": " << why;
    return result == 0 ? TakeText(token) : std::string();
}

DeliveryMetadata E2eTest::LinkRoot(const std::string& code, const std::string& token) {
    // Starts at -1 so a call that never sets the code still fails the check below.
    int errorCode = -1;
    char* message = nullptr;
    const std::string body = TakeText(GetTransMgr()->GetDeliveryMetadata(
        Server().BaseUrl().c_str(), code.c_str(), token.c_str(), &errorCode, &message, 0));
    const std::string why = TakeText(message);
    EXPECT_EQ(errorCode, 0) << code << ": " << why;
    rapidjson::Document document;
    document.Parse(body.c_str());
    DeliveryMetadata root;
    // A listing that is not an object gives a default DeliveryMetadata, so the caller goes on with
    // empty addresses and the failure is already recorded.
    if (!document.IsObject()) {
        ADD_FAILURE() << code << ": the listing is not an object: " << body;
        return root;
    }
    root.Read(document);
    return root;
}

std::string E2eTest::AddTask(const std::string& code, const DeliveryMetadata& item,
                             const std::string& token, const std::string& saveFolder,
                             const std::string& password) {
    // The local name is the part of item.path after its last slash, so "/Tree" becomes
    // SaveFolder() + "/Tree"; a path without a slash is used whole, since npos + 1 is 0.
    const std::string local = saveFolder + "/" + item.path.substr(item.path.rfind('/') + 1);
    const std::string metadata = item.metadataUrl + "?token=" + token;
    std::string remainCountUrl;
    // Only a file without a download address gets the remaining-count address; folders and files
    // with an address pass an empty string.
    if (item.downloadUrl.empty() && !item.isFolder) {
        remainCountUrl = Server().BaseUrl() + "/v2/delivery/get_remain_download_count/" + code;
    }
    return TakeText(GetTransMgr()->NewDeliveryDownloadTask(
        kGroup, item.downloadUrl.c_str(), local.c_str(), item.isFolder, metadata.c_str(), kPriority,
        remainCountUrl.c_str(), password.c_str()));
}

std::string E2eTest::AddLinkTask(const std::string& code, const std::string& password) {
    const std::string token = Authenticate(code, password);
    return AddTask(code, LinkRoot(code, token), token, SaveFolder(), password);
}

// Shuts down and restarts the same engine with the options set in SetUp, and waits for it to load
// again as SetUp does.
void E2eTest::RestartEngine() {
    CTovuTransMgr* mgr = GetTransMgr();
    mgr->ShutdownEngine();
    ASSERT_EQ(mgr->StartEngine(), 0);
    ASSERT_TRUE(testing_support::WaitUntil([mgr] { return mgr->IsLoaded(); }, kDeadline));
}

Status E2eTest::TaskStatus(const std::string& taskId) {
    return ReadStatus(TakeText(GetTransMgr()->GetTaskInfo(taskId.c_str())));
}

std::vector<Status> E2eTest::SubTasks(const std::string& taskId) {
    std::vector<Status> subTasks;
    const std::string keys = TakeText(GetTransMgr()->GetSubTaskIdList(taskId.c_str(), 0, -1));
    const std::string separator = kIdListSeparator;
    // Each key in the list is read only when a separator follows it: "k1<sep>k2<sep>" yields k1
    // and k2, and text after the last separator is ignored.
    for (std::size_t begin = 0, end = 0; (end = keys.find(separator, begin)) != std::string::npos;
         begin = end + separator.size()) {
        const std::string key = keys.substr(begin, end - begin);
        Status status =
            ReadStatus(TakeText(GetTransMgr()->GetSubTaskInfo(taskId.c_str(), key.c_str())));
        status.key = key;
        subTasks.push_back(std::move(status));
    }
    return subTasks;
}

// Returns the first sub-task, in list order, whose key ends with suffix; with none it records a
// failure and returns an empty Status.
Status E2eTest::SubTask(const std::string& taskId, const std::string& suffix) {
    for (Status& status : SubTasks(taskId)) {
        if (status.key.ends_with(suffix)) {
            return std::move(status);
        }
    }
    ADD_FAILURE() << "no sub-task ends with " << suffix;
    return Status();
}

// Returns the last status polled even when the deadline passes first, so the caller's state check
// shows where the task got stuck.
Status E2eTest::WaitForEnd(const std::string& taskId) {
    Status last;
    testing_support::WaitUntil(
        [&] {
            last = TaskStatus(taskId);
            return last.state == "StateCompleted" || last.state == "StateError";
        },
        kDeadline);
    return last;
}

bool E2eTest::WaitForState(const std::string& taskId, const std::string& state) {
    return testing_support::WaitUntil([&] { return TaskStatus(taskId).state == state; }, kDeadline);
}

std::size_t E2eTest::LiveWorkers(const std::string& taskId) {
    return TransferWorkers().CountPartWorkers(taskId);
}

// Matches by path prefix: "Many1/" gathers the requests for every file below that link, and an
// empty result means nothing under it was fetched.
std::vector<parvex_service::RecordedRequest> E2eTest::Downloads(const std::string& below) const {
    const std::string prefix = "/v2/delivery/download/" + below;
    std::vector<parvex_service::RecordedRequest> found;
    for (parvex_service::RecordedRequest& request : m_server->Requests()) {
        if (request.path.starts_with(prefix)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

// Counts only exact matches of the auth path for this code.
std::size_t E2eTest::Authentications(const std::string& code) const {
    const std::vector<parvex_service::RecordedRequest> requests = m_server->Requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            return request.path == "/v2/delivery/auth/" + code;
        }));
}

::testing::AssertionResult E2eTest::TreeMatches(const std::string& code,
                                                const std::string& localPath) const {
    const parvex_service::Link* link = FindLink(m_server->GetScenario(), code);
    if (link == nullptr) {
        return ::testing::AssertionFailure() << "no link " << code;
    }
    // The scenario item's own name starts the content path, so FileContent is asked for the same
    // paths the service serves.
    return ItemMatches(code, link->item, "/" + link->item.name, localPath);
}

::testing::AssertionResult E2eTest::FileMatches(const std::string& code,
                                                const std::string& contentPath,
                                                const std::string& localPath) const {
    const parvex_service::Link* link = FindLink(m_server->GetScenario(), code);
    const std::string root = link != nullptr ? "/" + link->item.name : std::string();
    // contentPath must begin with "/" plus the link's item name; the rest is looked up below that
    // item, and a folder is refused as well as a missing entry.
    if (link == nullptr || !contentPath.starts_with(root)) {
        return ::testing::AssertionFailure() << "no file " << contentPath << " in " << code;
    }
    parvex_service::Item scratch;
    const parvex_service::Item* item =
        parvex_service::FindItem(link->item, contentPath.substr(root.size()), scratch);
    if (item == nullptr || item->isDir) {
        return ::testing::AssertionFailure() << "no file " << contentPath << " in " << code;
    }
    return ItemMatches(code, *item, contentPath, localPath);
}

::testing::AssertionResult E2eTest::ItemMatches(const std::string& code,
                                                const parvex_service::Item& item,
                                                const std::string& contentPath,
                                                const std::string& localPath) const {
    std::error_code error;
    // A folder passes only if each child matches recursively and the folder holds exactly the
    // expected names, so a leftover temporary file or an extra copy fails it. Children are checked
    // first, and the first failing child is reported.
    if (item.isDir) {
        if (!fs::is_directory(localPath, error)) {
            return ::testing::AssertionFailure() << localPath << " is not a folder";
        }
        std::set<std::string> expected;
        parvex_service::Item scratch;
        for (std::uint64_t i = 0; i < parvex_service::ChildCount(item); ++i) {
            const parvex_service::Item& child = parvex_service::ChildAt(item, i, scratch);
            expected.insert(child.name);
            auto result = ItemMatches(code, child, contentPath + "/" + child.name,
                                      localPath + "/" + child.name);
            if (!result) {
                return result;
            }
        }
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(localPath, error)) {
            found.insert(entry.path().filename().string());
        }
        if (found != expected) {
            return ::testing::AssertionFailure()
                   << localPath << " holds " << Join(found) << ", not " << Join(expected);
        }
        return ::testing::AssertionSuccess();
    }
    if (!fs::is_regular_file(localPath, error)) {
        return ::testing::AssertionFailure() << localPath << " is not a file";
    }
    const std::uint64_t size = fs::file_size(localPath, error);
    // Sizes are compared before contents, so the loop below never reads past the expected length.
    if (size != item.size) {
        return ::testing::AssertionFailure()
               << localPath << " has " << size << " bytes, not " << item.size;
    }
    std::ifstream in(localPath, std::ios::binary);
    std::string chunk;
    // For a 5243213-byte file the loop compares 4194304 bytes, then the remaining 1048909.
    for (std::uint64_t offset = 0; offset < size; offset += chunk.size()) {
        chunk.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, size - offset)));
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::string expected =
            parvex_service::FileContent(code, contentPath, offset, chunk.size());
        const auto differ = std::mismatch(chunk.begin(), chunk.end(), expected.begin());
        // "!in" catches a short read as well as differing bytes; the part number is the byte
        // position divided by kMiB, so byte 1048577 lies in part 1.
        if (!in || differ.first != chunk.end()) {
            const std::uint64_t at =
                offset + static_cast<std::uint64_t>(differ.first - chunk.begin());
            return ::testing::AssertionFailure() << localPath << " differs from byte " << at
                                                 << " on (in part " << at / kMiB << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Lists every entry, at any depth, whose name ends in ".tovutmp", symbolic links included, because
// the default iterator options do not descend into linked folders. An iteration error simply ends
// the walk, so a missing folder gives an empty list.
std::vector<std::string> E2eTest::TempFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().ends_with(".tovutmp")) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// Returns -1 when the request has no "bytes=" Range header; otherwise std::stoll reads the leading
// number, so "bytes=1048576-" gives 1048576.
std::int64_t RangeStart(const parvex_service::RecordedRequest& request) {
    const std::string range = request.Header("Range");
    if (!range.starts_with("bytes=")) {
        return -1;
    }
    return std::stoll(range.substr(6));
}

} // namespace e2e_testing
