// The program started twice on one data folder, as two real processes on the offscreen
// platform: the second hands its link to the first and ends; the first brings Add up with it.
// Each process is killed when its test ends, also on a failed assertion; the socket folder is
// the test's own temporary one, so nothing is left behind.
#include "program/single_instance.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_deadline.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::ChildProcess;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;

constexpr auto kStartDeadline = 3 * testing_support::kWaitDeadline;
// A second start that finds the first running ends this fast.
constexpr auto kHandOverDeadline = testing_support::kWaitDeadline;

class SecondStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
        // Information lines in the log tell what the first process did.
        ASSERT_TRUE(fs::create_directories(LogFolder()));
        testing_support::WriteFile(LogFolder() + "/Information", "");
    }

    void TearDown() override {
        m_processes.clear(); // killed, whatever the test's outcome
    }

    std::string AppFolder() const { return m_home.File("home") + "/Varnok/VarnokData3/Parvex"; }
    std::string LogFolder() const { return AppFolder() + "/Log"; }
    std::string Log() const { return testing_support::ReadFile(LogFolder() + "/parvex.log"); }
    std::string SocketPath(const std::string& appFolder) const {
        return m_runtime + "/" +
               CSingleInstance::ServerName(QString::fromStdString(appFolder)).toStdString();
    }
    std::string SocketPath() const { return SocketPath(AppFolder()); }

    ChildProcess& Start(std::vector<std::string> args = {}) {
        const std::string name = m_home.File("run" + std::to_string(m_processes.size()));
        m_processes.push_back(
            std::make_unique<ChildProcess>(PARVEX_APP, args, name + ".out", name + ".err"));
        EXPECT_TRUE(m_processes.back()->Started());
        return *m_processes.back();
    }

    // A start is up once its socket answers.
    bool Listening(const std::string& appFolder) const {
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(SocketPath(appFolder)));
        return probe.waitForConnected(1000);
    }
    bool Listening() const { return Listening(AppFolder()); }
    ::testing::AssertionResult StartFirst(std::vector<std::string> args = {}) {
        ChildProcess& first = Start(std::move(args));
        if (!WaitUntil([&] { return Listening() || first.Ended(); }, kStartDeadline) ||
            first.Ended()) {
            return ::testing::AssertionFailure()
                   << "the first start is not listening; its errors: " << first.Err();
        }
        return ::testing::AssertionSuccess();
    }
    bool LogSays(const std::string& text,
                 std::chrono::milliseconds deadline = 2 * testing_support::kWaitDeadline) const {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; }, deadline);
    }

    TempDir m_home;
    std::string m_runtime = m_home.File("run");
    ScopedEnv m_homeEnv{"PARVEX_HOME", m_home.File("home")};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime};
    ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
    ScopedEnv m_language{"LANG", "C.UTF-8"};
    // Another data folder; it outlives the processes, which go first.
    TempDir m_otherHome;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
};

TEST_F(SecondStartTest, SecondStartHandsItsLinkToTheFirstAndEnds) {
    ASSERT_TRUE(StartFirst());
    ChildProcess& first = *m_processes.front();
    const std::string link = "https://box.example.com/link/view/Hand0ver";
    ChildProcess& second = Start({link, "--ignored-option"});
    EXPECT_EQ(second.Exit(kHandOverDeadline), 0) << second.Err();
    EXPECT_TRUE(LogSays("handed over: link " + link)) << Log();
    EXPECT_TRUE(LogSays("Add opened with a link that arrived")) << Log();
    EXPECT_THAT(Log(), HasSubstr("argument 2 ignored: not a link address"));
    EXPECT_FALSE(first.Ended()) << first.Err();
    // The second never opened the data folder's log or engine: only the first's lines.
    EXPECT_THAT(Log(), ::testing::Not(HasSubstr("data folder")));
}

TEST_F(SecondStartTest, FirstStartWithALinkOpensAddOnceTheWindowIsUp) {
    const std::string link = "https://box.example.com/link/view/F1rst";
    ASSERT_TRUE(StartFirst({link}));
    EXPECT_TRUE(LogSays("command line: link " + link)) << Log();
    EXPECT_TRUE(LogSays("Add opened with a link that arrived")) << Log();
    // A second start without arguments only brings the window forward.
    ChildProcess& second = Start();
    EXPECT_EQ(second.Exit(kHandOverDeadline), 0) << second.Err();
    EXPECT_TRUE(LogSays("another start asked for the window")) << Log();
}

TEST_F(SecondStartTest, OtherDataFolderIsAnotherInstance) {
    ASSERT_TRUE(StartFirst());
    ScopedEnv home("PARVEX_HOME", m_otherHome.Path());
    const std::string otherApp = m_otherHome.Path() + "/Varnok/VarnokData3/Parvex";
    ChildProcess& second = Start();
    // It listens on a socket of its own instead of handing over.
    EXPECT_TRUE(WaitUntil([&] { return Listening(otherApp) || second.Ended(); }, kStartDeadline));
    EXPECT_FALSE(second.Ended()) << second.Err();
    EXPECT_TRUE(Listening(AppFolder()));
}

TEST_F(SecondStartTest, TwoStartsAtOnceLeaveOneRunning) {
    ChildProcess& a = Start({"https://h.example/link/view/A"});
    ChildProcess& b = Start({"https://h.example/link/view/B"});
    ASSERT_TRUE(WaitUntil([&] { return a.Ended() || b.Ended(); }, kStartDeadline))
        << a.Err() << b.Err();
    ChildProcess& ended = a.Ended() ? a : b;
    ChildProcess& running = a.Ended() ? b : a;
    EXPECT_EQ(ended.Exit(0ms), 0) << ended.Err();
    EXPECT_FALSE(running.Ended()) << running.Err();
    EXPECT_TRUE(LogSays("another start asked for the window")) << Log();
    EXPECT_TRUE(LogSays(std::string("handed over: link https://h.example/link/view/") +
                        (&ended == &a ? "A" : "B")))
        << Log();
}

TEST_F(SecondStartTest, StaleSocketOfAKilledFirstDoesNotStopTheNext) {
    ASSERT_TRUE(StartFirst());
    m_processes.front()->Kill(); // SIGKILL: its socket stays behind
    ASSERT_TRUE(fs::exists(SocketPath()));
    ASSERT_FALSE(Listening());
    ASSERT_TRUE(StartFirst());
    ChildProcess& third = Start({"https://h.example/link/view/After"});
    EXPECT_EQ(third.Exit(kHandOverDeadline), 0) << third.Err();
    EXPECT_TRUE(LogSays("handed over: link https://h.example/link/view/After")) << Log();
}

TEST_F(SecondStartTest, StrangersOnTheSocketAreRefusedAndLogged) {
    ASSERT_TRUE(StartFirst());
    {
        QLocalSocket stranger;
        stranger.connectToServer(QString::fromStdString(SocketPath()));
        ASSERT_TRUE(stranger.waitForConnected(5000));
        stranger.write("GET / HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(stranger.waitForBytesWritten(5000));
        // Dropped without an answer.
        EXPECT_FALSE(stranger.waitForReadyRead(5000) && stranger.bytesAvailable() > 0);
    }
    EXPECT_TRUE(LogSays("hand-over refused: not a hand-over message")) << Log();
    {
        // One that says nothing is dropped after the read timeout.
        QLocalSocket silent;
        silent.connectToServer(QString::fromStdString(SocketPath()));
        ASSERT_TRUE(silent.waitForConnected(5000));
        EXPECT_TRUE(WaitUntil(
            [&] {
                silent.waitForReadyRead(100);
                return silent.state() == QLocalSocket::UnconnectedState;
            },
            10s));
    }
    EXPECT_TRUE(LogSays("hand-over refused: message timed out")) << Log();
    // The first still serves real hand-overs.
    ChildProcess& second = Start({"https://h.example/link/view/Still"});
    EXPECT_EQ(second.Exit(kHandOverDeadline), 0) << second.Err();
    EXPECT_TRUE(LogSays("handed over: link https://h.example/link/view/Still")) << Log();
}

} // namespace
