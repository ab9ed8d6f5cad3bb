// parvex-engine-fetch, the engine's download driver, run as a child process against an
// in-process service: a download killed part-way is resumed by a new engine on the same data
// folder, and the tool's answers (listing, exit codes, TLS flags).
#include "base/ascii_text.h"
#include "base/engine_context.h"
#include "base/engine_settings.h"
#include "base/json_fields.h"
#include "engine/id_list_text.h"
#include "file_content.h"
#include "service_server.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_deadline.h"
#include "support/wait_until.h"
#include "transfer/tovu_trans_mgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using parvex_service::Fault;
using ::testing::StartsWith;
using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WaitUntil;

// One recorded part is 1 MiB. RequestedParts and the part counts below divide by it.
constexpr std::uint64_t kPartSize = 1048576;
// Not a whole number of parts, so the last part is a short one.
constexpr std::uint64_t kBigSize = (testing_support::kSanitizedBuild ? 16 : 40) * kPartSize + 4321;
constexpr std::uint64_t kSmallSize = 200000;
// Rounded up. For the unsanitized size, 40 MiB + 4321 bytes gives 41 parts, and the last one is
// 4321 bytes.
constexpr std::uint64_t kPartCount = (kBigSize + kPartSize - 1) / kPartSize;
constexpr const char* kBigPath = "/v2/delivery/download/Res1/big.bin";
// The seed from which the service generates big.bin's bytes. ContentETag of it is the validator
// the first run must store.
const std::uint64_t kBigSeed = parvex_service::ContentSeed("Res1", "/Data/big.bin");
constexpr auto kDeadline = 24 * testing_support::kWaitDeadline;
// A folder of small files, named one after another while the download is killed.
constexpr std::uint64_t kFlatCount = testing_support::kSanitizedBuild ? 120 : 300;
constexpr std::uint64_t kFlatSize = 20000;

// The service sends 16 KiB and then waits: with ten connections at once the big file takes
// about eight seconds, long enough to stop the download part-way.
constexpr std::uint64_t kSlowChunk = 16384;
// At one 16 KiB chunk per delay, one connection would take about 80 seconds for the whole file.
// For 41947361 bytes this gives 1310720000 / 41947361, truncated to 31 ms; for the sanitized
// 16781537 bytes it gives 78 ms.
constexpr int kSlowDelayMs = static_cast<int>(80'000 * kSlowChunk / kBigSize);

// The links the service serves. Res1 holds the big file and a small one in a sub-folder, Pw1 is
// one password-guarded file, and Flat1 and Gen1 hold generated files. The sizes come from the
// constants above, so the checks and the service agree.
std::string Scenario() {
    return R"({"links": [
      {"code": "Res1", "item": {"name": "Data", "children": [
        {"name": "big.bin", "size": )" +
           std::to_string(kBigSize) + R"(},
        {"name": "notes", "children": [{"name": "small.txt", "size": )" +
           std::to_string(kSmallSize) + R"(}]}]}},
      {"code": "Pw1", "password": "right", "item": {"name": "one.txt", "size": 70000}},
      {"code": "Flat1", "item": {"name": "Flat", "generate": {"count": )" +
           std::to_string(kFlatCount) + R"(, "size": )" + std::to_string(kFlatSize) +
           R"(, "prefix": "f"}}},
      {"code": "Gen1", "item": {"name": "Gen",
        "children": [{"name": "sub", "children": [{"name": "x.txt", "size": 5}]}],
        "generate": {"count": 150, "size": 10, "prefix": "g"}}}
    ]})";
}

// Port 0 asks for an ephemeral port. ASSERT_* cannot be used in a function that returns a value,
// so a failed parse or start is only recorded and the server is still returned.
std::unique_ptr<parvex_service::ServiceServer> StartService(bool tls) {
    parvex_service::Scenario scenario;
    std::string error;
    EXPECT_TRUE(parvex_service::ParseScenario(Scenario(), scenario, error)) << error;
    auto server = std::make_unique<parvex_service::ServiceServer>(std::move(scenario));
    EXPECT_TRUE(server->Start(0, tls)) << server->LastError();
    return server;
}

// The last `count` lines, each indented and ended with a newline. With fewer lines all of them are
// given, and with none the result is empty.
std::string Tail(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += "  " + lines[i] + "\n";
    }
    return text;
}

// parvex-engine-fetch as a child process; standard output and error go to files.
class FetchRun {
public:
    // The child's error output goes next to its output file, with ".err" appended. A failed start
    // is recorded as a non-fatal failure, and the object is still built.
    FetchRun(const std::vector<std::string>& args, std::string outPath, std::string dataDir)
        : m_process(PARVEX_ENGINE_FETCH, args, outPath, outPath + ".err"),
          m_out(std::move(outPath)), m_dataDir(std::move(dataDir)) {
        if (!m_process.Started()) {
            ADD_FAILURE() << "could not start " << PARVEX_ENGINE_FETCH;
        }
    }

    bool Ended() { return m_process.Ended(); }
    int Exit(std::chrono::milliseconds deadline = kDeadline) { return m_process.Exit(deadline); }
    void Kill() { m_process.Kill(); }

    std::vector<std::string> Lines() const { return ReadLines(m_out); }
    std::string LastLine() const {
        const std::vector<std::string> lines = Lines();
        return lines.empty() ? std::string() : lines.back();
    }
    // The bytes of the last progress line; 0 before there is one.
    std::uint64_t LastProgressBytes() const {
        const std::vector<std::string> lines = Lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            unsigned long long bytes = 0;
            // Reads a line of the form "progress <word> <word> <bytes>/…", skipping the first two
            // fields. The search runs from the last line back, so the newest count wins.
            if (std::sscanf(it->c_str(), "progress %*s %*s %llu/", &bytes) == 1) {
                return bytes;
            }
        }
        return 0;
    }
    // What the run printed and what its engine logged, for a failure's message.
    std::string Describe() const {
        // Ten lines each of output and errors, and thirty of fetch.log in the data folder.
        return "output:\n" + Tail(Lines(), 10) + "errors:\n" + Tail(ReadLines(m_out + ".err"), 10) +
               "engine log:\n" + Tail(ReadLines(m_dataDir + "/fetch.log"), 30);
    }

private:
    testing_support::ChildProcess m_process;
    std::string m_out;
    std::string m_dataDir;
};

::testing::AssertionResult FileMatches(const std::string& code, const std::string& contentPath,
                                       std::uint64_t size, const std::string& localPath) {
    // Reads the whole local file. It compares the size first, then every byte against what the
    // service generates for that link and content path from offset 0.
    const std::string local = testing_support::ReadFile(localPath);
    if (local.size() != size) {
        return ::testing::AssertionFailure()
               << localPath << " has " << local.size() << " bytes, not " << size;
    }
    if (local != parvex_service::FileContent(code, contentPath, 0, size)) {
        return ::testing::AssertionFailure() << localPath << " differs from " << contentPath;
    }
    return ::testing::AssertionSuccess();
}

// Leftover temporaries are found by their .tovutmp extension. An error opening or walking the
// folder, such as a missing folder, ends the walk and returns what was found so far.
std::vector<std::string> TempFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".tovutmp") {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// Takes each piece that is followed by kIdListSeparator. Text after the last separator is dropped,
// so the engine's lists are read as ending with one, and an empty list gives no ids.
std::vector<std::string> SplitIdList(const std::string& list) {
    std::vector<std::string> ids;
    const std::string separator = kIdListSeparator;
    for (std::size_t at = 0, end; (end = list.find(separator, at)) != std::string::npos;
         at = end + separator.size()) {
        ids.push_back(list.substr(at, end - at));
    }
    return ids;
}

// Copies a string the engine returned and hands the pointer back to the engine's FreeString. A
// null pointer becomes an empty copy.
std::string Take(char* text) {
    const std::string copy = text != nullptr ? text : "";
    GetTransMgr()->FreeString(text);
    return copy;
}

// Everything after the last '/'. Without a '/', rfind gives npos, npos + 1 wraps to 0, and the
// whole path is returned.
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A sub-task as the store holds it, keyed by the name of its file.
struct StoredFile {
    std::string state;
    // The indices of the '1' characters in the stored trans_progress text.
    std::set<std::uint64_t> parts; // recorded parts
    std::string validator;
};

// What the data folder recorded of its only task, read by an engine that resumes nothing.
std::map<std::string, StoredFile> ReadStoredFiles(const std::string& dataDir) {
    CTovuTransMgr* mgr = GetTransMgr();
    // Resume-on-load is off, so reading the store starts no download. Afterwards the engine is
    // shut down and the shared settings are reset, so the next engine starts from defaults.
    mgr->SetOption(kOptionDataFolder, dataDir.c_str());
    mgr->SetOption(kOptionResumeOnLoad, "false");
    std::map<std::string, StoredFile> files;
    if (mgr->StartEngine() != 0 || !WaitUntil([mgr] { return mgr->IsLoaded(); }, kDeadline)) {
        ADD_FAILURE() << "the engine did not start on " << dataDir;
        return files;
    }
    const std::vector<std::string> tasks = SplitIdList(Take(mgr->GetTaskIdList("DD", 0xFF)));
    // Non-fatal: if more than one task is found, every one is still read into the same map, keyed
    // only by file name.
    EXPECT_EQ(tasks.size(), 1u);
    for (const std::string& task : tasks) {
        for (const std::string& path :
             SplitIdList(Take(mgr->GetSubTaskIdList(task.c_str(), 0, -1)))) {
            rapidjson::Document info;
            info.Parse(Take(mgr->GetSubTaskInfo(task.c_str(), path.c_str())).c_str());
            // Folder sub-tasks and info that does not parse as an object are skipped, so only
            // files are in the map.
            if (!info.IsObject() || json_fields::ReadBool(info, "is_folder")) {
                continue;
            }
            StoredFile& file = files[NameOf(path)];
            file.state = json_fields::ReadText(info, "state");
            file.validator = json_fields::ReadText(info, "validator");
            const std::string bits = json_fields::ReadText(info, "trans_progress");
            // Position i of the text is part i; for example "110" records parts 0 and 1.
            for (std::size_t i = 0; i < bits.size(); ++i) {
                if (bits[i] == '1') {
                    file.parts.insert(i);
                }
            }
        }
    }
    mgr->ShutdownEngine();
    GetEngineContext().settings.ResetToDefaults();
    return files;
}

// The parts a download request asks for. The range's end is the worker's exclusive end.
std::set<std::uint64_t> RequestedParts(const parvex_service::RecordedRequest& request,
                                       std::uint64_t size) {
    // Without a Range header the request covers [0, size). A header that does not yield both
    // numbers fails the test.
    unsigned long long start = 0;
    unsigned long long end = size;
    const std::string range = request.Header("Range");
    if (!range.empty() && std::sscanf(range.c_str(), "bytes=%llu-%llu", &start, &end) != 2) {
        ADD_FAILURE() << "unreadable Range " << range;
    }
    std::set<std::uint64_t> parts;
    // Every part from the one holding start up to the last one that starts before min(end, size).
    // For example, bytes=2097152-3145728 gives part 2 only, since part 3 starts exactly at the
    // exclusive end.
    for (std::uint64_t part = start / kPartSize;
         part * kPartSize < std::min<std::uint64_t>(end, size); ++part) {
        parts.insert(part);
    }
    return parts;
}

// Runs statements on a stored database as another program would; a failure fails the test.
void ExecSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    char* error = nullptr;
    // The database is opened read-write without SQLITE_OPEN_CREATE, so a wrong path fails instead
    // of making a new database. The message comes from sqlite3_exec when it set one, and from the
    // connection otherwise.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << path << ": " << (error != nullptr ? error : sqlite3_errmsg(db)) << "\n"
                      << sql;
    }
    // Both calls accept null, so the cleanup runs the same way on every path.
    sqlite3_free(error);
    sqlite3_close_v2(db);
}

// Whether a task record is stored yet, read as another program would while the engine writes.
bool TaskStored(const std::string& dataDir) {
    sqlite3* db = nullptr;
    bool stored = false;
    // Read-only, with a one-second busy timeout, so a lock held while the engine writes is waited
    // for. A missing database, a missing table and an empty table all give false.
    if (sqlite3_open_v2((dataDir + "/tasks.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        // Called once per row; the LIMIT makes that at most once, and that one call sets the flag.
        const auto found = [](void* flag, int, char**, char**) {
            *static_cast<bool*>(flag) = true;
            return 0;
        };
        sqlite3_exec(db, "SELECT 1 FROM task_v2 LIMIT 1", found, &stored, nullptr);
    }
    sqlite3_close_v2(db);
    return stored;
}

// An SQL text literal.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Each single quote is doubled; for example, it's becomes 'it''s'.
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return quoted + "'";
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // lstat reads a link's own mode, not its target's. Only the permission bits are kept, and a
    // path that cannot be read gives 0.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Everything below a folder, for "nothing changed here".
std::map<std::string, std::string> TreeBelow(const std::string& folder) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // Each path maps to its contents, or to "(folder)" for anything that is not a regular
        // file. Comparing two maps therefore catches an added, removed or changed entry.
        tree[it->path().string()] =
            it->is_regular_file() ? testing_support::ReadFile(it->path().string()) : "(folder)";
    }
    return tree;
}

// One run of the tool and how it must end.
struct ToolCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string lastLine; // its beginning
};

class FetchToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test gets a plain, non-TLS service. The data folder is made before the first run
        // so the file can be placed in it.
        m_server = StartService(false);
        // The tool's engine logs its information lines too, for a failure's message.
        fs::create_directory(DataDir());
        testing_support::WriteFile(DataDir() + "/Information", "");
    }
    void TearDown() override {
        m_server->Stop();
        // Reset because ReadStoredFiles runs an engine in this process and changes the shared
        // settings.
        GetEngineContext().settings.ResetToDefaults();
    }

    std::string Base() const { return m_server->BaseUrl(); }
    std::string BigFile() const { return SaveDir() + "/Data/big.bin"; }
    // Downloads the link Res1 slowly and kills the tool once a third of the big file arrived:
    // `stored` is what its data folder recorded then, the big file's parts some and not all.
    void KillPartWay(std::map<std::string, StoredFile>& stored) {
        // Every download path is slowed, so the small file and the big one both arrive in 16 KiB
        // chunks.
        m_server->AddFault(Fault::SlowBody("/v2/delivery/download/", kSlowDelayMs, kSlowChunk));
        {
            const auto first = Run({"--link", Base(), "Res1", "--to", SaveDir()}, "first");
            // A third of the big file, for 41947361 bytes, is 13982453 bytes by the run's own
            // progress line. A run that ends first fails the next assertion.
            const auto partWay = [&] { return first->LastProgressBytes() >= kBigSize / 3; };
            ASSERT_TRUE(WaitUntil([&] { return partWay() || first->Ended(); }, kDeadline));
            ASSERT_TRUE(partWay()) << first->Describe();
            first->Kill();
            // The final name must not exist yet and the temporary must, so what is killed is a
            // partial download.
            ASSERT_FALSE(fs::exists(BigFile())) << "the download ended before it was killed";
            ASSERT_TRUE(fs::exists(BigFile() + ".tovutmp")) << first->Describe();
        }
        stored = ReadStoredFiles(DataDir());
        ASSERT_EQ(stored.count("big.bin"), 1u);
        const std::set<std::uint64_t>& recorded = stored.at("big.bin").parts;
        ASSERT_FALSE(recorded.empty()) << "a third of the file arrived, yet no part was recorded";
        // Some parts but not all, so the resume has both recorded parts to keep and missing parts
        // to fetch.
        ASSERT_LT(recorded.size(), kPartCount);
        // Later runs download at full speed and see only their own requests.
        m_server->ClearFaults();
        m_server->ClearRequests();
    }
    // The If-Range values the big file's downloads sent, in arrival order.
    std::vector<std::string> BigFileIfRanges() const {
        std::vector<std::string> sent;
        for (const parvex_service::RecordedRequest& request : m_server->Requests()) {
            // Only requests for exactly the big file's download path count; other files are left
            // out.
            if (request.path == kBigPath) {
                sent.push_back(request.Header("If-Range"));
            }
        }
        return sent;
    }
    std::string DataDir() const { return m_dir.File("data"); }
    std::string SaveDir() const { return m_dir.File("save"); }
    // Resumes to the end; both files must then be exact, with no temporary file left.
    void ResumeToTheEnd(const std::string& name) {
        const auto resumed = Run({"--resume", "--quiet"}, name);
        ASSERT_EQ(resumed->Exit(), 0) << resumed->Describe();
        EXPECT_EQ(resumed->LastLine(), "done") << resumed->Describe();
        EXPECT_TRUE(FileMatches("Res1", "/Data/big.bin", kBigSize, BigFile()));
        EXPECT_TRUE(FileMatches("Res1", "/Data/notes/small.txt", kSmallSize,
                                SaveDir() + "/Data/notes/small.txt"));
        EXPECT_THAT(TempFilesBelow(SaveDir()), ::testing::IsEmpty());
    }
    std::unique_ptr<FetchRun> Run(std::vector<std::string> args, const std::string& name) {
        // --data-dir always comes first. The output file is named after the run, so runs within
        // one test need distinct names to keep their outputs apart.
        args.insert(args.begin(), {"--data-dir", DataDir()});
        return std::make_unique<FetchRun>(args, m_dir.File(name + ".out"), DataDir());
    }
    void RunCases(const std::vector<ToolCase>& cases) {
        for (const ToolCase& c : cases) {
            SCOPED_TRACE(c.name);
            const auto run = Run(c.args, c.name);
            EXPECT_EQ(run->Exit(), c.exit) << run->Describe();
            // Only the beginning is compared, so an empty lastLine accepts any last line.
            EXPECT_THAT(run->LastLine(), StartsWith(c.lastLine));
        }
    }

    // The flags alone decide how TLS is checked.
    testing_support::ScopedEnv m_caFile{"PARVEX_CA_FILE", std::nullopt};
    testing_support::ScopedEnv m_insecure{"PARVEX_INSECURE_TLS", std::nullopt};
    TempDir m_dir;
    std::unique_ptr<parvex_service::ServiceServer> m_server;
};

TEST_F(FetchToolTest, AKilledDownloadResumesWithOnlyTheMissingParts) {
    const std::string big = BigFile();
    const std::string small = SaveDir() + "/Data/notes/small.txt";
    std::map<std::string, StoredFile> stored;
    ASSERT_NO_FATAL_FAILURE(KillPartWay(stored));
    const std::set<std::uint64_t>& recorded = stored.at("big.bin").parts;
    // Copied as a value so the EXPECT_EQ below compares plain integers.
    const std::uint64_t partCount = kPartCount;
    // The first reply's ETag was kept with the parts it covers.
    const std::string tag = parvex_service::ContentETag(kBigSeed);
    EXPECT_EQ(stored.at("big.bin").validator, tag);

    const auto resumed = Run({"--resume", "--quiet"}, "resumed");
    ASSERT_EQ(resumed->Exit(), 0) << resumed->Describe();
    EXPECT_EQ(resumed->LastLine(), "done");
    EXPECT_TRUE(FileMatches("Res1", "/Data/big.bin", kBigSize, big));
    EXPECT_TRUE(FileMatches("Res1", "/Data/notes/small.txt", kSmallSize, small));
    EXPECT_THAT(TempFilesBelow(SaveDir()), ::testing::IsEmpty());

    // Only what was not recorded at the kill is fetched again.
    std::set<std::uint64_t> fetched;
    // Other files may be fetched again only if the store did not record them as completed.
    for (const parvex_service::RecordedRequest& request : m_server->Requests()) {
        if (request.path.rfind("/v2/delivery/download/", 0) != 0) {
            continue;
        }
        const std::string name = NameOf(request.path);
        if (name != "big.bin") {
            const auto it = stored.find(name);
            EXPECT_TRUE(it == stored.end() || it->second.state != "StateCompleted")
                << name << " was complete, yet fetched again";
            continue;
        }
        // Each part a big-file range asks for must be one not recorded at the kill.
        for (std::uint64_t part : RequestedParts(request, kBigSize)) {
            EXPECT_EQ(recorded.count(part), 0u)
                << "part " << part
                << " was recorded, yet asked for again: " << request.Header("Range");
            fetched.insert(part);
        }
    }
    // A fetched part is never a recorded one, as checked above, so the sum reaches the part count
    // only if the two sets together cover every part.
    EXPECT_EQ(fetched.size() + recorded.size(), partCount) << "every missing part was fetched";
    // Each resumed range asked for the version its recorded neighbours came from.
    const std::vector<std::string> sent = BigFileIfRanges();
    EXPECT_THAT(sent, ::testing::Not(::testing::IsEmpty()));
    // Every If-Range equals the first run's ETag, so no range accepts bytes from another version.
    EXPECT_THAT(sent, ::testing::Each(tag));
}

// The big file is replaced on the service by another of the same size while the download is
// killed: the resumed download starts it again and ends with the new content alone.
TEST_F(FetchToolTest, AFileChangedWhileKilledIsFetchedAgainWhole) {
    std::map<std::string, StoredFile> stored;
    ASSERT_NO_FATAL_FAILURE(KillPartWay(stored));
    const std::string oldTag = parvex_service::ContentETag(kBigSeed);
    const std::uint64_t newSeed = parvex_service::ReplacedContentSeed(kBigSeed);
    const std::string newTag = parvex_service::ContentETag(newSeed);
    ASSERT_EQ(stored.at("big.bin").validator, oldTag);
    // The fault serves other bytes of the same size under the big file's path, with a new ETag.
    m_server->AddFault(Fault::Make(kBigPath, parvex_service::FaultKind::NewContent));

    const auto resumed = Run({"--resume", "--quiet"}, "resumed");
    ASSERT_EQ(resumed->Exit(), 0) << resumed->Describe();
    EXPECT_EQ(resumed->LastLine(), "done");
    std::string expected(kBigSize, '\0');
    // The expectation is built from the replaced seed over the full size, so any byte kept from
    // the old parts shows up as a mismatch.
    parvex_service::FillContent(newSeed, 0, expected.data(), expected.size());
    EXPECT_TRUE(testing_support::ReadFile(BigFile()) == expected) << "not the new content alone";
    EXPECT_TRUE(FileMatches("Res1", "/Data/notes/small.txt", kSmallSize,
                            SaveDir() + "/Data/notes/small.txt"));
    EXPECT_THAT(TempFilesBelow(SaveDir()), ::testing::IsEmpty());
    const std::vector<std::string> log = ReadLines(DataDir() + "/fetch.log");
    // Exactly one restart is logged: the change is found once, and the file is not restarted again
    // afterwards.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find(
                                           "SubTaskRestart: the file changed on the server") !=
                                       std::string::npos;
                            }),
              1)
        << resumed->Describe();
    // The stored version was asked for first; once the service said it changed, only the new.
    const std::vector<std::string> sent = BigFileIfRanges();
    ASSERT_THAT(sent, ::testing::Not(::testing::IsEmpty()));
    // The first request still offers the stored ETag. After the first new ETag is sent, every
    // later request sends only the new one.
    EXPECT_EQ(sent.front(), oldTag);
    const auto firstNew = std::find(sent.begin(), sent.end(), newTag);
    ASSERT_NE(firstNew, sent.end());
    EXPECT_TRUE(
        std::all_of(firstNew, sent.end(), [&](const std::string& v) { return v == newTag; }));
}

TEST_F(FetchToolTest, KillsAtRandomMomentsNeverSpoilTheResult) {
    std::random_device seeds;
    // A new seed on every run, printed with any failure, so the kill moments of a failing run are
    // known.
    const unsigned seed = seeds();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Each run is killed between 100 and 2500 ms after its start, which falls part-way through the
    // slowed download of about eight seconds.
    std::uniform_int_distribution<int> afterMs(100, 2500);
    m_server->AddFault(Fault::SlowBody("/v2/delivery/download/", kSlowDelayMs, kSlowChunk));
    for (int kill = 0; kill < 4; ++kill) {
        std::vector<std::string> args = {"--resume", "--quiet"};
        if (kill == 0) {
            // Only the first run names the link; the three after it resume whatever the previous
            // kill left.
            args = {"--link", Base(), "Res1", "--to", SaveDir(), "--quiet"};
        }
        const auto run = Run(args, "run" + std::to_string(kill));
        if (kill == 0) {
            // Killed before its task is stored, a run leaves nothing to resume: the moment
            // counts from there.
            ASSERT_TRUE(WaitUntil([&] { return TaskStored(DataDir()) || run->Ended(); }, kDeadline))
                << run->Describe();
        }
        const auto killAt =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs(random));
        // The result is ignored: a run that ended by itself is also acceptable, and Kill follows
        // either way.
        WaitUntil([&] { return std::chrono::steady_clock::now() >= killAt || run->Ended(); },
                  kDeadline);
        run->Kill();
    }
    m_server->ClearFaults();
    // The last resume runs at full speed and must still leave both files exact, with no temporary
    // left.
    ResumeToTheEnd("last");
}

// Files named just before a kill were recorded as done a moment later, or not: the resume
// takes them as they are instead of fetching them again beside themselves as numbered copies.
TEST_F(FetchToolTest, AFolderKilledWhileItsFilesAreNamedResumesWithoutCopies) {
    const std::string folder = SaveDir() + "/Flat";
    // The names in Flat, leaving out temporaries, so a file counts only once it has its final
    // name.
    const auto namedFiles = [&] {
        std::set<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().extension() != ".tovutmp") {
                names.insert(it->path().filename().string());
            }
        }
        return names;
    };
    // About one file per worker every 20 ms, so kills meet files being named.
    m_server->AddFault(Fault::SlowBody("/v2/delivery/download/", 20, kSlowChunk));
    for (std::uint64_t kill = 1; kill <= 3; ++kill) {
        std::vector<std::string> args = {"--resume", "--quiet"};
        if (kill == 1) {
            args = {"--link", Base(), "Flat1", "--to", SaveDir(), "--quiet"};
        }
        const auto run = Run(args, "run" + std::to_string(kill));
        // A quarter, a half and three quarters of the files: with 300 files, runs are killed once
        // 75, 150 and 225 are named.
        const std::size_t target = kill * kFlatCount / 4;
        ASSERT_TRUE(
            WaitUntil([&] { return namedFiles().size() >= target || run->Ended(); }, kDeadline))
            << run->Describe();
        run->Kill();
    }
    m_server->ClearFaults();
    const auto resumed = Run({"--resume", "--quiet"}, "last");
    ASSERT_EQ(resumed->Exit(), 0) << resumed->Describe();
    EXPECT_EQ(resumed->LastLine(), "done") << resumed->Describe();

    std::set<std::string> expected;
    for (std::uint64_t i = 0; i < kFlatCount; ++i) {
        const std::string digits = std::to_string(i);
        // Each name is f followed by the index padded to three digits, f000 to f299. The padding
        // holds only while kFlatCount is at most 1000.
        expected.insert("f" + std::string(3 - digits.size(), '0') + digits);
    }
    const std::set<std::string> named = namedFiles();
    std::vector<std::string> copies;
    // Any name beyond the expected ones, such as a numbered copy, ends up in copies. The next
    // check then requires every expected name to be present.
    std::set_difference(named.begin(), named.end(), expected.begin(), expected.end(),
                        std::back_inserter(copies));
    EXPECT_THAT(copies, ::testing::IsEmpty()) << "saved again beside themselves";
    EXPECT_EQ(named.size() - copies.size(), expected.size()) << "every file under its own name";
    for (const std::string& name : expected) {
        EXPECT_TRUE(FileMatches("Flat1", "/Flat/" + name, kFlatSize, folder + "/" + name));
    }
}

TEST_F(FetchToolTest, TamperedStoredStateCannotSteerTheResume) {
    std::map<std::string, StoredFile> stored;
    ASSERT_NO_FATAL_FAILURE(KillPartWay(stored));
    // What the engine keeps is the user's alone: the link's token is in it, and never in the log.
    const std::string tasksDb = DataDir() + "/tasks.db";
    std::string taskFolder;
    // The task's folder is the directory found in the data folder, and its name is the task id. If
    // there were several, the last one listed would be taken.
    for (const fs::directory_entry& entry : fs::directory_iterator(DataDir())) {
        if (entry.is_directory()) {
            taskFolder = entry.path().string();
        }
    }
    ASSERT_FALSE(taskFolder.empty());
    // The data folder and the task folder are private to the user, and the databases and the
    // partial file are readable and writable by the user only.
    EXPECT_EQ(ModeOf(DataDir()), 0700u);
    EXPECT_EQ(ModeOf(taskFolder), 0700u);
    EXPECT_EQ(ModeOf(tasksDb), 0600u);
    EXPECT_EQ(ModeOf(taskFolder + "/subtasks.db"), 0600u);
    EXPECT_EQ(ModeOf(SaveDir() + "/Data/big.bin.tovutmp"), 0600u);
    // The token the service issued for Res1 must not appear anywhere in the engine's log.
    EXPECT_THAT(testing_support::ReadFile(DataDir() + "/fetch.log"),
                ::testing::Not(::testing::HasSubstr(m_server->Token("Res1"))));
    const std::string taskId = fs::path(taskFolder).filename().string();

    // Each case starts from the state of the kill, changed as a local attacker or a broken
    // disk would change it.
    const std::string snapshot = m_dir.File("snapshot");
    // The kill's state is copied once. Each case restores the data and save folders from it, so no
    // case sees another's changes.
    fs::create_directory(snapshot);
    fs::copy(DataDir(), snapshot + "/data", fs::copy_options::recursive);
    fs::copy(SaveDir(), snapshot + "/save", fs::copy_options::recursive);
    const std::string victim = m_dir.File("victim");
    const std::string outsideFile = m_dir.File("outside.bin");
    const std::string big = "path like '%big.bin'";
    const std::string partCount = std::to_string((kBigSize + kPartSize - 1) / kPartSize);
    // Builds an UPDATE that sets big.bin's trans_progress to `count` '1' characters with
    // printf('%.*c'). `count` is an SQL expression; for example, partCount + " + 1" gives 42
    // characters for 41 parts.
    const auto setBits = [&](const std::string& count) {
        return "update subtask_v1 set sub_task_info = json_set(sub_task_info, "
               "'$.trans_progress', printf('%.*c', " +
               count + ", '1')) where " + big + ";";
    };
    // Copies the first stored task row under a new id, written both to the id column and to
    // task_info's task_id.
    const auto addTaskRow = [&](const std::string& id) {
        return "insert into task_v2 select " + Quoted(id) +
               ", add_time, is_upload, state, group_id, json_set(task_info, '$.task_id', " +
               Quoted(id) + "), reserved1, reserved2 from task_v2 limit 1;";
    };
    struct StoredCase {
        const char* name;
        std::string database;
        std::string sql;
        const char* logged; // how the engine tells what it refused
    };
    const std::vector<StoredCase> cases = {
        {"local_path_outside", taskFolder + "/subtasks.db",
         "update subtask_v1 set sub_task_info = json_set(sub_task_info, '$.local_file.path', " +
             Quoted(outsideFile) + ") where " + big + ";",
         "stored local path replaced"},
        {"bitmap_one_part_too_long", taskFolder + "/subtasks.db", setBits(partCount + " + 1"),
         "stored part bitmap replaced"},
        {"bitmap_one_part_too_short", taskFolder + "/subtasks.db", setBits(partCount + " - 1"),
         "stored part bitmap replaced"},
        {"task_id_up_and_out", tasksDb, addTaskRow("../victim"), "bad id skipped"},
        {"task_id_absolute", tasksDb, addTaskRow(victim), "bad id skipped"},
        {"task_id_empty", tasksDb, addTaskRow(""), "bad id skipped"},
        {"task_id_lower_case", tasksDb, addTaskRow(AsciiLower(taskId)), "bad id skipped"},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataDir());
        fs::remove_all(SaveDir());
        fs::copy(snapshot + "/data", DataDir(), fs::copy_options::recursive);
        fs::copy(snapshot + "/save", SaveDir(), fs::copy_options::recursive);
        // "../victim", read from the data folder, is this same folder, so an id that climbs out
        // would reach it. It is made again with keep.txt before each case and captured before the
        // change.
        fs::create_directories(victim);
        testing_support::WriteFile(victim + "/keep.txt", "keep");
        const std::map<std::string, std::string> victimBefore = TreeBelow(victim);
        ExecSql(c.database, c.sql);

        // Every altered store must still resume to exact files, and the log must name what was
        // refused.
        ResumeToTheEnd(c.name);
        EXPECT_THAT(testing_support::ReadFile(DataDir() + "/fetch.log"),
                    ::testing::HasSubstr(c.logged));
        EXPECT_EQ(TreeBelow(victim), victimBefore);
        EXPECT_FALSE(fs::exists(outsideFile));
        EXPECT_FALSE(fs::exists(outsideFile + ".tovutmp"));
        // No folder but the real task's was made for a stored id.
        std::vector<std::string> folders;
        for (const fs::directory_entry& entry : fs::directory_iterator(DataDir())) {
            if (entry.is_directory()) {
                folders.push_back(entry.path().filename().string());
            }
        }
        // The only folder in the data folder must be the real task's, so no stored id made a
        // folder of its own.
        EXPECT_THAT(folders, ::testing::ElementsAre(taskId));
    }
    EXPECT_TRUE(fs::exists(victim + "/keep.txt"));
}

TEST_F(FetchToolTest, ExitStatusAndLastLineTellWhatHappened) {
    // Arguments the tool rejects exit with 2, whatever they print last. A link that fails exits
    // with 3 and a last line starting with "failed ". A resume with nothing stored exits with 0
    // and "done".
    RunCases({
        {"no_request", {}, 2, ""},
        {"two_requests", {"--resume", "--url", Base() + "/x", "--to", SaveDir()}, 2, ""},
        {"resume_with_to", {"--resume", "--to", SaveDir()}, 2, ""},
        {"listing_a_url", {"--url", Base() + "/x", "--to", SaveDir(), "--print-urls"}, 2, ""},
        {"wrong_password",
         {"--link", Base(), "Pw1", "--password", "wrong", "--to", SaveDir()},
         3,
         "failed 20001 "},
        {"unknown_link", {"--link", Base(), "Nope1", "--to", SaveDir()}, 3, "failed "},
        {"nothing_stored", {"--resume"}, 0, "done"},
    });
    // No case, including the resume with nothing stored, made the save folder.
    EXPECT_FALSE(fs::exists(SaveDir())) << "a refused request saved nothing";
}

TEST_F(FetchToolTest, PrintUrlsListsEveryFileWithItsTokenAndLocalPath) {
    // No --to: listing saves nothing and prints one line per file.
    const auto run = Run({"--link", Base(), "Gen1", "--print-urls"}, "urls");
    ASSERT_EQ(run->Exit(), 0) << run->Describe();
    const std::vector<std::string> lines = run->Lines();
    // sub/x.txt comes first and the 150 generated files follow, the last one named g149.
    ASSERT_EQ(lines.size(), 151u) << "one sub-folder file and 150 over two pages";
    const std::string query = "?token=" + m_server->Token("Gen1");
    // Each line is the download URL with the link's token as a query, a tab, and the file's path
    // relative to the save folder.
    EXPECT_EQ(lines.front(),
              Base() + "/v2/delivery/download/Gen1/sub/x.txt" + query + "\tGen/sub/x.txt");
    EXPECT_EQ(lines.back(), Base() + "/v2/delivery/download/Gen1/g149" + query + "\tGen/g149");
    EXPECT_FALSE(fs::exists(SaveDir()));
}

TEST_F(FetchToolTest, TlsIsVerifiedAgainstTheNamedCertificate) {
    // A second service, on TLS with its own certificate, runs beside the fixture's plain one for
    // this test.
    const auto tls = StartService(true);
    const std::string token = tls->Token("Pw1");
    const std::string url = tls->BaseUrl() + "/v2/delivery/download/Pw1?token=" + token;
    RunCases({
        {"unknown_certificate",
         {"--link", tls->BaseUrl(), "Pw1", "--password", "right", "--to", SaveDir()},
         3,
         "failed 12175 "},
        {"ca_file",
         {"--link", tls->BaseUrl(), "Pw1", "--password", "right", "--to", SaveDir(), "--ca-file",
          tls->CaFile()},
         0,
         "done"},
        {"insecure_url", {"--url", url, "--to", SaveDir() + "/url.txt", "--insecure"}, 0, "done"},
    });
    EXPECT_TRUE(FileMatches("Pw1", "/one.txt", 70000, SaveDir() + "/one.txt"));
    // --url saved the file under exactly the path given to --to, with the same bytes as the link's
    // download.
    EXPECT_TRUE(FileMatches("Pw1", "/one.txt", 70000, SaveDir() + "/url.txt"));
}

} // namespace
