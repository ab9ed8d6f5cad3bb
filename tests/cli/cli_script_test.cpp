// parvex-cli as scripts use it, run as a process against an in-process service: the engine's
// retries followed to the end, the password from sources that stay out of the process list,
// the locale's language, JSON lines, and SIGTERM handled as Ctrl-C.
#include "service_server.h"
#include "support/child_process.h"
#include "support/downloaded_files.h"
#include "support/file_contents.h"
#include "support/json_lines.h"
#include "support/scenario_server.h"
#include "support/temp_dir.h"
#include "support/test_deadline.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using parvex_service::Fault;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildOptions;
using testing_support::ChildProcess;
using testing_support::JsonLines;
using testing_support::LinkFileMatches;
using testing_support::TempDir;
using testing_support::TemporaryFilesBelow;
using testing_support::WaitUntil;
using testing_support::WriteFile;

// How soon a signalled run has ended; the instrumented builds are slower.
constexpr std::chrono::seconds kSignalDeadline{testing_support::kSanitizedBuild ? 3 : 1};

constexpr const char* kScenario = R"({"links": [
  {"code": "Cut4", "item": {"name": "Docs", "children": [
    {"name": "a.txt", "size": 3000},
    {"name": "b.txt", "size": 4000}]}},
  {"code": "Pw1", "password": "pw word", "item": {"name": "secret.txt", "size": 2000}},
  {"code": "Big1", "item": {"name": "Big", "children": [
    {"name": "big.bin", "size": 30000000}]}}
]})";

class CliScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = testing_support::StartScenarioServer(kScenario);
        ASSERT_NE(m_server, nullptr);
    }
    void TearDown() override { m_server->Stop(); }

    std::string Link(const std::string& code) const {
        return m_server->BaseUrl() + "/link/view/" + code;
    }
    std::string Save() const { return m_dir.File("save"); }

    // A run on the test's data folder; the engine's retries come after a second.
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> args,
                                        ChildOptions options = ChildOptions()) {
        const std::string name = m_dir.File("run" + std::to_string(++m_runs));
        args.insert(args.begin(), {"--data-dir", m_dir.File("data")});
        options.environment.push_back("PARVEX_TEST_RETRY_SECONDS=1");
        return std::make_unique<ChildProcess>(PARVEX_CLI, args, name + ".out", name + ".err",
                                              options);
    }
    struct Result {
        int exit;
        std::string out;
        std::string err;
    };
    Result Run(std::vector<std::string> args, ChildOptions options = ChildOptions()) {
        auto run = Start(std::move(args), std::move(options));
        const int exit = run->Exit();
        return {exit, run->Out(), run->Err()};
    }
    std::size_t Requests(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : m_server->Requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    TempDir m_dir;
    std::unique_ptr<parvex_service::ServiceServer> m_server;
    int m_runs = 0;
};

std::vector<QJsonObject> Events(const std::vector<QJsonObject>& lines, const char* event) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& line : lines) {
        if (line["event"].toString() == QLatin1String(event)) {
            found.push_back(line);
        }
    }
    return found;
}

// A file cut four times in a row exhausts the part's three retry copies and fails the task;
// the engine retries the task and it completes. get follows that retry, and only --retries 0
// ends at the failure.
TEST_F(CliScriptTest, GetFollowsTheEnginesRetryOfAFailedTask) {
    m_server->AddFault(Fault::CutAfter("/v2/delivery/download/Cut4/b.txt", 100, 4));
    const Result get = Run({"--lang", "en", "get", Link("Cut4"), "--to", Save()});
    EXPECT_EQ(get.exit, 0) << get.out << get.err;
    EXPECT_THAT(get.out, HasSubstr("retry 1/5 in"));
    EXPECT_THAT(get.out, HasSubstr("Docs  100%"));
    EXPECT_TRUE(LinkFileMatches("Cut4", "/Docs/a.txt", 3000, Save() + "/Docs/a.txt"));
    EXPECT_TRUE(LinkFileMatches("Cut4", "/Docs/b.txt", 4000, Save() + "/Docs/b.txt"));
    EXPECT_TRUE(TemporaryFilesBelow(Save()).empty());
    EXPECT_EQ(Requests("/v2/delivery/download/Cut4/b.txt"), 5u);

    m_server->AddFault(Fault::CutAfter("/v2/delivery/download/Cut4/b.txt", 100, 4));
    const Result once =
        Run({"--lang", "en", "get", Link("Cut4"), "--to", m_dir.File("once"), "--retries", "0"});
    EXPECT_EQ(once.exit, 1) << once.out << once.err;
    EXPECT_THAT(once.err, HasSubstr("Docs: failed（12030）"));
    EXPECT_THAT(once.out, Not(HasSubstr("retry")));
}

// JSON lines: every line parses; the added task, its states and the final summary are there,
// and the summary matches the files on disk. Messages for people go to standard error.
TEST_F(CliScriptTest, JsonLinesDescribeTheListingAndTheDownload) {
    const Result list = Run({"--lang", "cn", "list", Link("Cut4"), "--json"});
    ASSERT_EQ(list.exit, 0) << list.err;
    const std::vector<QJsonObject> items = Events(JsonLines(list.out), "item");
    ASSERT_EQ(items.size(), 3u) << list.out;
    EXPECT_EQ(items[0]["path"].toString(), "/Docs");
    EXPECT_EQ(items[0]["type"].toString(), "folder");
    EXPECT_EQ(items[2]["size"].toInteger(), 4000);

    m_server->AddFault(Fault::CutAfter("/v2/delivery/download/Cut4/a.txt", 100, 4));
    const Result get = Run({"--lang", "cn", "get", Link("Cut4"), "--to", Save(), "--json"});
    ASSERT_EQ(get.exit, 0) << get.out << get.err;
    const std::vector<QJsonObject> lines = JsonLines(get.out);
    const std::vector<QJsonObject> added = Events(lines, "added");
    ASSERT_EQ(added.size(), 1u) << get.out;
    EXPECT_EQ(added[0]["path"].toString().toStdString(), Save() + "/Docs");
    EXPECT_EQ(Events(lines, "retry").size(), 1u) << get.out;
    const std::vector<QJsonObject> summary = Events(lines, "summary");
    ASSERT_EQ(summary.size(), 1u) << get.out;
    EXPECT_EQ(lines.back(), summary[0]);
    EXPECT_EQ(summary[0]["completed"].toInt(), 1);
    EXPECT_EQ(summary[0]["failed"].toInt(), 0);
    const QJsonObject task = summary[0]["tasks"].toArray().at(0).toObject();
    EXPECT_EQ(task["state"].toString(), "completed");
    EXPECT_EQ(task["id"], added[0]["id"]);
    EXPECT_EQ(task["files"].toInt(), 2);
    EXPECT_EQ(task["files_done"].toInt(), 2);
    EXPECT_EQ(task["size"].toInteger(), 7000);
    std::uintmax_t onDisk = 0;
    for (const auto& entry :
         fs::recursive_directory_iterator(task["path"].toString().toStdString())) {
        onDisk += entry.is_regular_file() ? entry.file_size() : 0;
    }
    EXPECT_EQ(onDisk, 7000u);
    EXPECT_THAT(get.err, HasSubstr("已添加"));

    const Result status = Run({"status", "--json"});
    EXPECT_EQ(status.exit, 0) << status.err;
    EXPECT_EQ(status.out, "");
}

// The password reaches the service from a file, the environment or standard input, and never
// stands in the arguments.
TEST_F(CliScriptTest, ThePasswordComesFromAFileTheEnvironmentOrStandardInput) {
    WriteFile(m_dir.File("pw"), "pw word\n");
    WriteFile(m_dir.File("stdin"), "pw word\r\nignored\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ChildOptions options;
    } const cases[] = {
        {"file", {"--password-file", m_dir.File("pw")}, {}},
        {"environment", {}, {"/dev/null", {"PARVEX_PASSWORD=pw word"}}},
        {"standard input", {"--password", "-"}, {m_dir.File("stdin"), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--lang",    "en",   "get",
                                         Link("Pw1"), "--to", m_dir.File(c.name)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (const std::string& arg : args) {
            EXPECT_THAT(arg, Not(HasSubstr("pw word")));
        }
        const Result get = Run(args, c.options);
        EXPECT_EQ(get.exit, 0) << get.out << get.err;
        EXPECT_TRUE(
            LinkFileMatches("Pw1", "/secret.txt", 2000, m_dir.File(c.name) + "/secret.txt"));
    }
    const Result wrong =
        Run({"--lang", "en", "list", Link("Pw1"), "--password-file", m_dir.File("missing")});
    EXPECT_EQ(wrong.exit, 2);
    EXPECT_THAT(wrong.err, HasSubstr("Could not read the password file"));
}

// Without --lang and a stored setting, the locale decides.
TEST_F(CliScriptTest, TheLocaleChoosesTheLanguage) {
    const Result english =
        Run({"--help"}, {"/dev/null", {"LC_ALL", "LC_MESSAGES", "LANG=en_US.UTF-8"}});
    EXPECT_THAT(english.out, HasSubstr("Usage: parvex-cli"));
    const Result chinese =
        Run({"status"}, {"/dev/null", {"LC_ALL", "LC_MESSAGES", "LANG=zh_CN.UTF-8"}});
    EXPECT_EQ(chinese.out, "没有任务\n");
}

// SIGTERM is Ctrl-C: the run stops within a second, says it was interrupted (a listing, which
// started nothing, never mentions resume), and resume continues the download.
TEST_F(CliScriptTest, SigtermEndsListAndGetLikeCtrlC) {
    // While the link is opened, and while it is listed.
    for (const std::string path : {"/v2/delivery/auth/Big1", "/v2/delivery/metadata/Big1"}) {
        SCOPED_TRACE(path);
        m_server->AddFault(Fault::Make(path, parvex_service::FaultKind::Hang));
        auto list = Start({"--lang", "en", "list", Link("Big1")});
        ASSERT_TRUE(
            WaitUntil([&] { return Requests(path) > 0; }, 6 * testing_support::kWaitDeadline));
        list->Signal(SIGTERM);
        EXPECT_EQ(list->Exit(kSignalDeadline), 130) << list->Err();
        EXPECT_EQ(list->Err(), "Interrupted.\n");
        m_server->ClearFaults();
    }

    m_server->AddFault(Fault::SlowBody("/v2/delivery/download/Big1/big.bin", 100));
    auto get = Start({"--lang", "en", "get", Link("Big1"), "--to", Save()});
    ASSERT_TRUE(WaitUntil([&] { return get->Out().find("Big  ") != std::string::npos; },
                          6 * testing_support::kWaitDeadline))
        << get->Err();
    get->Signal(SIGTERM);
    EXPECT_EQ(get->Exit(kSignalDeadline), 130) << get->Err();
    EXPECT_THAT(get->Err(), HasSubstr("Run parvex-cli resume to continue."));
    m_server->ClearFaults();
    const Result resume = Run({"--lang", "en", "resume"});
    EXPECT_EQ(resume.exit, 0) << resume.out << resume.err;
    EXPECT_TRUE(LinkFileMatches("Big1", "/Big/big.bin", 30000000, Save() + "/Big/big.bin"));
}

} // namespace
