// parvex-cli run as a process against an in-process service: whole downloads checked byte for
// byte, the refusals of bad input with their messages and exit statuses, and a download killed
// part-way and resumed by a new run.
#include "file_content.h"
#include "service_server.h"
#include "support/child_process.h"
#include "support/downloaded_files.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_deadline.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using parvex_service::Fault;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildProcess;
using testing_support::TempDir;
using testing_support::WaitUntil;

// The big file is 12 MiB + 777 bytes (12582912 + 777 = 12583689), or 6 MiB + 777 (6292233) in
// sanitized builds. The odd 777 keeps the size from being a whole number of MiB.
constexpr std::uint64_t kBigSize =
    (testing_support::kSanitizedBuild ? 6 : 12) * std::uint64_t{1048576} + 777;

// The service's scenario: links by code, each with an item tree. Fold1 has a password with a
// space, a nested non-ASCII file and an empty folder. Count1 is counted, Login1 is login_only, and
// Outer1 holds a converted item. The short address /s/f leads to Fold1.
std::string Scenario() {
    return R"({"links": [
      {"code": "Fold1", "password": "pw word", "item": {"name": "Docs", "children": [
        {"name": "a.txt", "size": 1000},
        {"name": "big.bin", "size": )" +
           std::to_string(kBigSize) + R"(},
        {"name": "sub", "children": [{"name": "中文.txt", "size": 10}]},
        {"name": "none", "folder": true}]}},
      {"code": "One1", "item": {"name": "report.pdf", "size": 3000}},
      {"code": "Pw1", "password": "pw word", "item": {"name": "secret.txt", "size": 2000}},
      {"code": "Deny1", "item": {"name": "no.bin", "size": 5000}},
      {"code": "Login1", "login_only": true, "item": {"name": "x.txt", "size": 5}},
      {"code": "Count1", "counted": true, "item": {"name": "Tally", "children": [
        {"name": "a.txt", "size": 1000},
        {"name": "sub", "children": [
          {"name": "deep", "children": [{"name": "b.bin", "size": 70000}]},
          {"name": "c.txt", "size": 10}]},
        {"name": "empty", "folder": true}]}},
      {"code": "Outer1", "item": {"name": "Mk", "children": [
        {"name": "ok.txt", "size": 5},
        {"name": "slides.pptx", "size": 900, "converted": {"size": 600}}]}}
    ],
    "short_addresses": [{"path": "/s/f", "code": "Fold1"}]})";
}

// Each test gets a fresh temp folder and a fresh service, started with port 0, and all addresses
// are read back from BaseUrl.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        parvex_service::Scenario scenario;
        std::string error;
        // An assertion in SetUp stops the test before any run if the scenario fails to parse.
        ASSERT_TRUE(parvex_service::ParseScenario(Scenario(), scenario, error)) << error;
        m_server = std::make_unique<parvex_service::ServiceServer>(std::move(scenario));
        ASSERT_TRUE(m_server->Start(0, false)) << m_server->LastError();
    }
    void TearDown() override { m_server->Stop(); }

    // A view address in the form /link/view/<code>, which the CLI takes as its link argument.
    std::string Link(const std::string& code) const {
        return m_server->BaseUrl() + "/link/view/" + code;
    }
    // Save places output inside the temp folder. The refusal test uses "never" as a folder that
    // must stay uncreated.
    std::string Save(const std::string& name = "save") const { return m_dir.File(name); }

    // A run on the test's data folder, in English.
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> args) {
        // Runs are numbered so each keeps its own stdout and stderr files for the rest of the
        // test.
        const std::string name = "run" + std::to_string(++m_runs);
        // Every run shares one data folder, so the task store one run leaves behind is what
        // resume, status, pause and remove see. English output makes the expected messages match.
        args.insert(args.begin(), {"--data-dir", m_dir.File("data"), "--lang", "en"});
        return std::make_unique<ChildProcess>(PARVEX_CLI, args, m_dir.File(name + ".out"),
                                              m_dir.File(name + ".err"));
    }
    struct Result {
        int exit;
        std::string out;
        std::string err;
    };
    // Run blocks until the process exits, then collects both streams.
    Result Run(std::vector<std::string> args) {
        auto run = Start(std::move(args));
        const int exit = run->Exit();
        return {exit, run->Out(), run->Err()};
    }

    ::testing::AssertionResult FileMatches(const std::string& code, const std::string& contentPath,
                                           std::uint64_t size, const std::string& localPath) {
        // The size check also fails when the path is missing or is not a regular file.
        const std::string actual = testing_support::ReadFile(localPath);
        if (!fs::is_regular_file(localPath) || actual.size() != size) {
            return ::testing::AssertionFailure()
                   << localPath << ": " << actual.size() << " bytes, expected " << size;
        }
        // The expected bytes come from parvex_service::FileContent for the same link code and item
        // path.
        if (actual != parvex_service::FileContent(code, contentPath, 0, size)) {
            return ::testing::AssertionFailure() << localPath << ": content differs";
        }
        return ::testing::AssertionSuccess();
    }
    // Temporary files end in .tovutmp (compare big.bin.tovutmp in the remove test). None may be
    // left anywhere in a completed tree.
    void ExpectDocsComplete(const std::string& folder) {
        EXPECT_TRUE(FileMatches("Fold1", "/Docs/a.txt", 1000, folder + "/a.txt"));
        EXPECT_TRUE(FileMatches("Fold1", "/Docs/big.bin", kBigSize, folder + "/big.bin"));
        EXPECT_TRUE(FileMatches("Fold1", "/Docs/sub/中文.txt", 10, folder + "/sub/中文.txt"));
        EXPECT_TRUE(fs::is_directory(folder + "/none"));
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_NE(entry.path().extension(), ".tovutmp") << entry.path();
        }
    }
    // Counts requests whose path equals the given one exactly, not by prefix.
    std::size_t RequestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : m_server->Requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }
    std::size_t Authentications(const std::string& code) const {
        return RequestsTo("/v2/delivery/auth/" + code);
    }
    // A killed get of Fold1 whose tokens expired meanwhile; the big file stays a little slow.
    void KillGetAndExpireTokens() {
        // After the kill, the service's tokens expire, so the next run must authenticate again.
        // The heavy slowdown becomes a light one. The request log is cleared so later counts cover
        // only the next run.
        StartAndKillSlowGet();
        m_server->ExpireTokens();
        m_server->ClearFaults();
        m_server->AddFault(Fault::SlowBody("/v2/delivery/download/Fold1/big.bin", 10));
        m_server->ClearRequests();
    }
    // The id of the first task `status` lists.
    std::string FirstTaskId() {
        // A status line starts with the task id followed by a space, as in the "id  Docs  " line
        // the pause test expects.
        const Result status = Run({"status"});
        EXPECT_EQ(status.exit, 0) << status.err;
        return status.out.substr(0, status.out.find(' '));
    }
    // A get of Fold1 killed once it has shown its progress a second time, seconds after the
    // first: the task and some of its parts are stored by then (the stores are flushed every
    // second). The big file stays slow: every later run resumes the download while it runs.
    void StartAndKillSlowGet() {
        // A delay of 200 on big.bin keeps the download running long enough to be killed part-way.
        m_server->AddFault(Fault::SlowBody("/v2/delivery/download/Fold1/big.bin", 200));
        auto get = Start({"get", Link("Fold1"), "--password", "pw word", "--to", Save()});
        // Progress lines read like "Docs  37%". Two of them mean the flush described above has
        // happened at least once.
        const std::regex progress("Docs  [0-9]+%");
        const auto shownTwice = [&] {
            const std::string out = get->Out();
            return std::distance(std::sregex_iterator(out.begin(), out.end(), progress),
                                 std::sregex_iterator()) >= 2;
        };
        // The wait also ends if the run exits. ASSERT_FALSE then catches a get that finished
        // before it could be killed, which would leave nothing to resume.
        ASSERT_TRUE(WaitUntil([&] { return shownTwice() || get->Ended(); },
                              12 * testing_support::kWaitDeadline))
            << get->Out() << get->Err();
        ASSERT_FALSE(get->Ended()) << get->Out() << get->Err();
        get->Kill();
    }

    TempDir m_dir;
    std::unique_ptr<parvex_service::ServiceServer> m_server;
    // Numbers each run's output files.
    int m_runs = 0;
};

TEST_F(CliTest, GetDownloadsTheWholeLinkAndSaysWhereItIs) {
    // The password is one argument even though it contains a space.
    const Result get = Run({"get", Link("Fold1"), "--password", "pw word", "--to", Save()});
    ASSERT_EQ(get.exit, 0) << get.out << get.err;
    ExpectDocsComplete(Save() + "/Docs");
    // The Added line pairs the service path with the local path. A 100% progress line and the
    // closing line follow, and stderr stays empty.
    EXPECT_THAT(get.out, HasSubstr("Added: /Docs → " + Save() + "/Docs\n"));
    EXPECT_THAT(get.out, HasSubstr("Docs  100%"));
    EXPECT_THAT(get.out, HasSubstr("All done. The files are in " + Save() + "\n"));
    EXPECT_EQ(get.err, "");
}

TEST_F(CliTest, SelectedItemsGetFreeNamesBesideExistingFiles) {
    // A file already named report.pdf must keep its content "mine", so the download takes the next
    // free name, "report (1).pdf".
    fs::create_directories(Save());
    testing_support::WriteFile(Save() + "/report.pdf", "mine");
    const Result one = Run({"get", Link("One1"), "--to", Save()});
    ASSERT_EQ(one.exit, 0) << one.err;
    EXPECT_EQ(testing_support::ReadFile(Save() + "/report.pdf"), "mine");
    EXPECT_TRUE(FileMatches("One1", "/report.pdf", 3000, Save() + "/report (1).pdf"));

    // A short address, two selected items, one named relative to the link's own item.
    const Result some = Run({"get", m_server->BaseUrl() + "/s/f", "--password", "pw word", "--to",
                             Save(), "--select", "sub/中文.txt", "--select", "/Docs/a.txt"});
    // Selected items land directly in the save folder, without their Docs parent. "sub/中文.txt" is
    // named relative to /Docs, while "/Docs/a.txt" is a full path.
    ASSERT_EQ(some.exit, 0) << some.err;
    EXPECT_TRUE(FileMatches("Fold1", "/Docs/sub/中文.txt", 10, Save() + "/中文.txt"));
    EXPECT_TRUE(FileMatches("Fold1", "/Docs/a.txt", 1000, Save() + "/a.txt"));
    EXPECT_FALSE(fs::exists(Save() + "/Docs"));
}

// A link whose files carry no download address is counted per file: a folder of it becomes one
// task per file, each through the remaining count, in the folder's own tree.
TEST_F(CliTest, ACountedFolderIsDownloadedFileByFileInItsTree) {
    // The same tree check serves the first and second runs.
    const auto expectTally = [&](const std::string& folder) {
        EXPECT_TRUE(FileMatches("Count1", "/Tally/a.txt", 1000, folder + "/a.txt"));
        EXPECT_TRUE(
            FileMatches("Count1", "/Tally/sub/deep/b.bin", 70000, folder + "/sub/deep/b.bin"));
        EXPECT_TRUE(FileMatches("Count1", "/Tally/sub/c.txt", 10, folder + "/sub/c.txt"));
        EXPECT_TRUE(fs::is_directory(folder + "/empty") && fs::is_empty(folder + "/empty"));
    };
    const Result get = Run({"get", Link("Count1"), "--to", Save()});
    ASSERT_EQ(get.exit, 0) << get.out << get.err;
    const std::string tally = Save() + "/Tally";
    expectTally(tally);
    // No temporary files are left behind.
    EXPECT_TRUE(testing_support::TemporaryFilesBelow(tally).empty());
    EXPECT_THAT(get.out, HasSubstr("Added: /Tally/a.txt → " + tally + "/a.txt\n"));
    EXPECT_THAT(get.out,
                HasSubstr("Added: /Tally/sub/deep/b.bin → " + tally + "/sub/deep/b.bin\n"));
    // No Added line appears for the folder itself, only one per file.
    EXPECT_THAT(get.out, Not(HasSubstr("Added: /Tally →")));
    EXPECT_EQ(get.err, "");
    // Tally holds three files (a.txt, b.bin, c.txt), so three count requests mean one per file.
    // The empty folder takes none.
    std::size_t counted = 0;
    for (const auto& request : m_server->Requests()) {
        counted += request.path == "/v2/delivery/get_remain_download_count/Count1" ? 1 : 0;
    }
    EXPECT_EQ(counted, 3u);

    // Again into the same folder: the folder takes its next free name, as a folder task would.
    const Result again = Run({"get", Link("Count1"), "--to", Save()});
    ASSERT_EQ(again.exit, 0) << again.out << again.err;
    // The first Tally exists, so the second copy goes to "Tally (1)".
    expectTally(Save() + "/Tally (1)");

    // A folder ticked alone goes the same way.
    const Result sub = Run({"get", Link("Count1"), "--to", Save(), "--select", "sub"});
    ASSERT_EQ(sub.exit, 0) << sub.out << sub.err;
    EXPECT_TRUE(FileMatches("Count1", "/Tally/sub/c.txt", 10, Save() + "/sub/c.txt"));
    EXPECT_TRUE(FileMatches("Count1", "/Tally/sub/deep/b.bin", 70000, Save() + "/sub/deep/b.bin"));
}

// The engine hands back its unfinished task for the same file instead of a new one: a failed
// task is started again and followed to its new end.
TEST_F(CliTest, AFailedDownloadIsReportedAndTriedAgainByTheNextGet) {
    // Each download of Deny1 is answered with HTTP 403. The CLI reports this as failed（20006） with
    // the service's message, using the full-width brackets and colon the message text holds.
    m_server->AddFault(
        Fault::Error("/v2/delivery/download/Deny1", "forbidden", "Not for you", 403));
    const Result first = Run({"get", Link("Deny1"), "--to", Save()});
    EXPECT_EQ(first.exit, 1) << first.out << first.err;
    EXPECT_THAT(first.err, HasSubstr("no.bin: failed（20006）：Not for you\n"));

    // The second get announces the task again but ends with the same failure and exit status 1.
    const Result again = Run({"get", Link("Deny1"), "--to", Save()});
    EXPECT_EQ(again.exit, 1) << again.out << again.err;
    EXPECT_THAT(again.out, HasSubstr("Added: /no.bin → " + Save() + "/no.bin\n"));
    EXPECT_THAT(again.err, HasSubstr("no.bin: failed（20006）：Not for you\n"));

    m_server->ClearFaults();
    // With the fault gone, the file completes under its own name. No "no (1).bin" shows that the
    // failed task was reused.
    const Result allowed = Run({"get", Link("Deny1"), "--to", Save()});
    ASSERT_EQ(allowed.exit, 0) << allowed.out << allowed.err;
    EXPECT_TRUE(FileMatches("Deny1", "/no.bin", 5000, Save() + "/no.bin"));
    EXPECT_FALSE(fs::exists(Save() + "/no (1).bin"));
}

TEST_F(CliTest, ListPrintsEveryItemWithItsPath) {
    // One line per item: its kind, its size in KB and its path. ok.txt has 5 bytes and slides.pptx
    // 900, yet both show 1 KB. The converted item carries a trailing "*".
    const Result list = Run({"list", Link("Outer1")});
    ASSERT_EQ(list.exit, 0) << list.err;
    EXPECT_EQ(list.out, "dir                /Mk\n"
                        "file         1 KB  /Mk/ok.txt\n"
                        "file         1 KB  /Mk/slides.pptx  *\n");
}

TEST_F(CliTest, BadInputIsRefusedWithItsMessageAndCreatesNothing) {
    testing_support::WriteFile(m_dir.File("a-file"), "x");
    // A probe service is started and stopped at once, leaving a base URL where nothing listens.
    const std::string closedPort = [] {
        parvex_service::ServiceServer probe(parvex_service::Scenario{});
        EXPECT_TRUE(probe.Start(0, false));
        const std::string url = probe.BaseUrl();
        probe.Stop();
        return url;
    }();
    // Refusals of the link or service exit with 3, and refusals of arguments or paths with 2. An
    // empty message accepts any start of stderr.
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string message; // the start of standard error
    } cases[] = {
        {{"get", ""}, 3, "Please input send link URL\n"},
        {{"get", " \t "}, 3, "Please input send link URL\n"},
        {{"get", "://host/link/view/x"}, 3, "Invalid Link!\n"},
        {{"get", "host/link/view/x"}, 3, "Invalid Link!\n"},
        {{"get", Link("Fold1")}, 3, "This link needs a password: give it with --password"},
        {{"get", Link("Fold1"), "--password", "nope"}, 3, "The password is wrong("},
        {{"get", Link("Login1")}, 3, "Cannot download the link from the Link Download Tool\n"},
        {{"get", m_server->BaseUrl() + "/LINK/VIEW/One1"}, 3, ""},
        {{"get", closedPort + "/link/view/One1"}, 3, ""},
        {{"get", Link("Outer1")}, 3, "Can't download the Outer Chain from the Download Tool\n"},
        {{"get", Link("One1"), "--select", "/report.pdf/x"},
         2,
         "The link has no item /report.pdf/x\n"},
        {{"get", Link("One1"), "--to", m_dir.File("a-file")},
         2,
         "Fail to create saved path（183）：" + m_dir.File("a-file") + "\n"},
        {{"get", Link("One1"), "--to", m_dir.File("a-file") + "/below"},
         2,
         "Fail to create saved path（"},
        {{"get", Link("One1"), "--speed", "3"}, 2, "Unknown argument: --speed\n"},
        {{"pause"}, 2, "The task id is missing\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A get without --to is pointed at Save("never"), so each case also proves it created no
        // folder.
        if (std::find(args.begin(), args.end(), "--to") == args.end() && args[0] == "get") {
            args.insert(args.end(), {"--to", Save("never")});
        }
        const Result result = Run(args);
        const std::string what = ::testing::PrintToString(c.args) + "\n" + result.err;
        EXPECT_EQ(result.exit, c.exit) << what;
        // rfind with position 0 checks that stderr starts with the message.
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << what;
        EXPECT_FALSE(result.err.empty()) << what;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_FALSE(fs::exists(Save("never"))) << what;
    }
    // The run with the path below a file must not have created it.
    EXPECT_FALSE(fs::exists(m_dir.File("a-file") + "/below"));
}

// Opening a link waits and tries again after a passing failure of the service, one line on
// standard error per wait; a failure the service explains is final at once, and one that
// persists ends the run after three more tries.
TEST_F(CliTest, OpeningALinkTriesAgainAfterAPassingFailure) {
    const std::string failed500 = "The service failed (HTTP 500); trying again in 1 s\n";
    // A count of 1 fails once and then passes: 2 requests and one wait. The HTML 502 body is still
    // retried. A Fault::Error with a service code is final after 1 request. Count 0 fails every
    // time: 4 requests, the first plus three tries, with waits doubling 1, 2, 4 s.
    struct Case {
        std::vector<std::string> args;
        Fault fault;
        int exit;
        std::size_t requests; // to the fault's path
        std::string err;      // the start of standard error; all of it after a success
        std::string out;      // a line standard output holds
    } cases[] = {
        {{"get", Link("Pw1"), "--password", "pw word", "--to", Save()},
         Fault::HttpStatus("/v2/delivery/auth/Pw1", 500, "", 1),
         0,
         2,
         failed500,
         "All done."},
        {{"list", Link("One1")},
         Fault::HttpStatus("/v2/delivery/auth/One1", 500, "", 1),
         0,
         2,
         failed500,
         "/report.pdf\n"},
        {{"list", Link("Fold1"), "--password", "pw word"},
         Fault::HttpStatus("/v2/delivery/metadata/Fold1/sub", 502, "<html>Bad gateway</html>", 1),
         0,
         2,
         "The service failed (HTTP 502); trying again in 1 s\n",
         "/Docs/sub/中文.txt\n"},
        {{"list", Link("Pw1"), "--password", "pw word"},
         Fault::Error("/v2/delivery/auth/Pw1", "busy", "Come back later 31", 500, 1),
         3,
         1,
         "Come back later 31(20001)\n",
         ""},
        {{"list", Link("One1")},
         Fault::HttpStatus("/v2/delivery/auth/One1", 503, "", 0),
         3,
         4,
         "The service failed (HTTP 503); trying again in 1 s\n"
         "The service failed (HTTP 503); trying again in 2 s\n"
         "The service failed (HTTP 503); trying again in 4 s\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.pathPrefix);
        // Faults and the request log are reset so each case counts only its own requests.
        m_server->ClearFaults();
        m_server->ClearRequests();
        m_server->AddFault(c.fault);

        const Result run = Run(c.args);

        EXPECT_EQ(run.exit, c.exit) << run.out << run.err;
        if (c.exit == 0) {
            EXPECT_EQ(run.err, c.err);
        } else {
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
            // After the expected lines, no further wait may follow.
            EXPECT_EQ(run.err.find("trying again", c.err.size()), std::string::npos) << run.err;
        }
        EXPECT_THAT(run.out, HasSubstr(c.out));
        EXPECT_EQ(RequestsTo(c.fault.pathPrefix), c.requests);
    }
}

// Ctrl-C while the run waits to try again ends it there: nothing more is sent. The longest wait
// is the one interrupted, so a slow machine cannot miss it.
TEST_F(CliTest, CtrlCDuringAWaitEndsTheRunWithoutAnotherTry) {
    // With no count given, the fault persists. The "4 s" wait follows the third failed request.
    m_server->AddFault(Fault::HttpStatus("/v2/delivery/auth/One1", 503));
    auto run = Start({"list", Link("One1")});
    ASSERT_TRUE(WaitUntil([&] {
        return run->Err().find("trying again in 4 s") != std::string::npos;
    })) << run->Err();
    run->Signal(SIGINT);
    // 130 is 128 plus SIGINT (2), the usual status for a run ended by that signal.
    EXPECT_EQ(run->Exit(), 130) << run->Err();
    EXPECT_THAT(run->Err(), HasSubstr("Interrupted."));
    // Three requests, not four: the interrupted wait sent nothing more.
    EXPECT_EQ(RequestsTo("/v2/delivery/auth/One1"), 3u);
}

TEST_F(CliTest, AKilledDownloadIsResumedToExactFiles) {
    // A non-empty id proves the killed run had stored its task.
    StartAndKillSlowGet();
    const std::string id = FirstTaskId();
    ASSERT_FALSE(id.empty());

    // Still slowed a little: a task that completes before resume has read the stored tasks is
    // not shown (completed tasks found at start are only cleared away).
    m_server->ClearFaults();
    m_server->AddFault(Fault::SlowBody("/v2/delivery/download/Fold1/big.bin", 10));
    const Result resume = Run({"resume"});
    ASSERT_EQ(resume.exit, 0) << resume.out << resume.err;
    EXPECT_THAT(resume.out, HasSubstr("Docs  100%"));
    ExpectDocsComplete(Save() + "/Docs");
    // After completion, the finished task is gone from the store.
    EXPECT_EQ(Run({"status"}).out, "No tasks\n");
}

TEST_F(CliTest, ResumeRenewsTokensThatExpiredMeanwhileWithTheStoredPassword) {
    KillGetAndExpireTokens();
    const Result resume = Run({"resume"});
    ASSERT_EQ(resume.exit, 0) << resume.out << resume.err;
    ExpectDocsComplete(Save() + "/Docs");
    // Resume authenticated exactly once, and the service decrypted the password the first get
    // stored.
    EXPECT_EQ(Authentications("Fold1"), 1u);
    EXPECT_EQ(m_server->LastDecryptedPassword("Fold1"), std::optional<std::string>("pw word"));
}

// The link's task is found although its folder already exists: no second copy beside it.
TEST_F(CliTest, GetOfALinkWhoseTokenExpiredGoesOnInItsUnfinishedTask) {
    KillGetAndExpireTokens();
    const Result get = Run({"get", Link("Fold1"), "--password", "pw word", "--to", Save()});
    ASSERT_EQ(get.exit, 0) << get.out << get.err;
    EXPECT_THAT(get.out, HasSubstr("Added: /Docs → " + Save() + "/Docs\n"));
    ExpectDocsComplete(Save() + "/Docs");
    EXPECT_FALSE(fs::exists(Save() + "/Docs (1)"));
    EXPECT_EQ(Run({"status"}).out, "No tasks\n");
}

TEST_F(CliTest, PausedTasksWaitForTheirIdAndRemovedOnesLeaveNoTemporaryFile) {
    StartAndKillSlowGet();
    const std::string id = FirstTaskId();
    ASSERT_FALSE(id.empty());

    // A paused task is skipped by a plain resume but is still listed by status.
    const Result pause = Run({"pause", id});
    ASSERT_EQ(pause.exit, 0) << pause.err;
    EXPECT_EQ(pause.out, "Paused: " + id + "\n");
    EXPECT_EQ(Run({"resume"}).out, "No tasks\n");
    EXPECT_THAT(Run({"status"}).out, HasSubstr(id + "  Docs  "));

    const Result remove = Run({"remove", id});
    ASSERT_EQ(remove.exit, 0) << remove.err;
    EXPECT_EQ(remove.out, "Removed: " + id + "\n");
    // Removing the task deletes the partly written big file.
    EXPECT_FALSE(fs::exists(Save() + "/Docs/big.bin.tovutmp"));
    EXPECT_EQ(Run({"status"}).out, "No tasks\n");

    // A second removal finds no task and exits with 2.
    const Result again = Run({"remove", id});
    EXPECT_EQ(again.exit, 2);
    EXPECT_EQ(again.err.rfind("No task with the id " + id + "\n", 0), 0u) << again.err;
}

TEST_F(CliTest, ASecondRunOnTheSameDataFolderSaysSo) {
    StartAndKillSlowGet();
    // The resume holds the data folder. Waiting for its first output or its end makes sure it has
    // started before the second run.
    auto first = Start({"resume"});
    ASSERT_TRUE(WaitUntil([&] { return !first->Out().empty() || first->Ended(); }));
    const Result second = Run({"status"});
    EXPECT_EQ(second.exit, 1);
    EXPECT_EQ(second.err, "Another copy of the program is already using this data folder(20110)\n");
    // The interrupted run exits with 130 and tells how to continue.
    first->Signal(SIGINT);
    EXPECT_EQ(first->Exit(), 130) << first->Err();
    EXPECT_THAT(first->Err(), HasSubstr("Interrupted. Run parvex-cli resume to continue."));
}

// parvex-cli on a pseudo-terminal: it asks for the missing password without echoing it and
// redraws its progress lines in place.
TEST_F(CliTest, OnATerminalItAsksForThePasswordAndRedrawsItsLines) {
    // Everything the child needs is made before the fork: it may only exec.
    const std::string dataDir = m_dir.File("data");
    const std::string link = Link("Pw1");
    const std::string save = Save();
    int master = -1;
    // The child gets a pseudo-terminal as its terminal, and master is the parent's end of it.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(PARVEX_CLI, PARVEX_CLI, "--data-dir", dataDir.c_str(), "--lang", "en", "get",
              link.c_str(), "--to", save.c_str(), nullptr);
        // Reached only if execl fails. _exit skips the parent process's exit handlers, which the
        // forked child shares.
        _exit(127);
    }
    // The terminal's whole output; reading stops at the end of the child's side.
    std::string output;
    bool answered = false;
    // Returns true when read gives 0 or an error, meaning the child's side has closed. The 100 ms
    // poll lets the loop check for the prompt between reads.
    const auto readSome = [&] {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                return true;
            }
            output.append(buffer, static_cast<std::size_t>(got));
        }
        return false;
    };
    const bool ended = WaitUntil(
        [&] {
            if (readSome()) {
                return true;
            }
            // The prompt ends with a full-width colon. The password is typed only once.
            if (!answered && output.find("Send Link Password：") != std::string::npos) {
                const std::string typed = "pw word\n";
                EXPECT_EQ(write(master, typed.data(), typed.size()),
                          static_cast<ssize_t>(typed.size()));
                answered = true;
            }
            return false;
        },
        12 * testing_support::kWaitDeadline);
    // On timeout, the child is killed so that waitpid cannot block.
    if (!ended) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(ended) << output;
    EXPECT_TRUE(answered) << output;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // The typed password must not appear in the terminal's output, so echo was off while it was
    // read.
    EXPECT_EQ(output.find("pw word"), std::string::npos) << "the password was echoed:\n" << output;
    // ESC [K clears to the end of the line, which shows progress lines being redrawn in place.
    EXPECT_THAT(output, HasSubstr("\x1b[K"));
    EXPECT_THAT(output, HasSubstr("secret.txt  100%"));
    EXPECT_TRUE(FileMatches("Pw1", "/secret.txt", 2000, Save() + "/secret.txt"));
}

} // namespace
