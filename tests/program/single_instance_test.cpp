// One running window per data folder, within this process: the lock and the socket of two
// CSingleInstance objects, a stale socket, hand-overs and what the running side makes of
// strangers on its socket. Two real processes of the program: tests/gui/second_start_test.cpp.
#include "program/single_instance.h"
#include "support/gui_wait.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_deadline.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui_testing::WaitPumping;
using Role = CSingleInstance::Role;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
        ASSERT_TRUE(fs::create_directories(m_data));
    }
    void TearDown() override {
        // Nothing is left in the socket folder once every instance is gone.
        EXPECT_TRUE(fs::is_empty(m_runtime));
    }

    // A second start's hand-over, on a thread of its own as in another process: it blocks
    // until answered while this thread's event loop serves the first.
    Role StartAside(CSingleInstance& instance, const QStringList& arguments,
                    std::chrono::milliseconds deadline = 5s) {
        std::atomic<bool> done{false};
        Role role = Role::kAlone;
        std::thread aside([&] {
            role = instance.Start(Data(), arguments, deadline);
            done = true;
        });
        WaitPumping([&] { return done.load(); }, deadline + testing_support::kWaitDeadline);
        aside.join();
        return role;
    }

    QString Data() const { return QString::fromStdString(m_data); }

    TempDir m_home;
    std::string m_runtime = m_home.File("run");
    std::string m_data = m_home.File("data");
    ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime};
};

TEST_F(SingleInstanceTest, NameHangsOnTheApplicationIdAndTheFolder) {
    const QString name = CSingleInstance::ServerName(Data());
    EXPECT_TRUE(name.startsWith("org.parvex.Parvex-")) << name.toStdString();
    EXPECT_EQ(name.size(), QString("org.parvex.Parvex-").size() + 16);
    EXPECT_EQ(CSingleInstance::ServerName(Data() + "/"), name);
    EXPECT_EQ(CSingleInstance::ServerName(Data() + "/../data"), name);
    EXPECT_NE(CSingleInstance::ServerName(Data() + "2"), name);
    EXPECT_EQ(CSingleInstance::SocketFolder().toStdString(), m_runtime);
}

TEST_F(SingleInstanceTest, SocketFolderMustBeTheUsersAlone) {
    ASSERT_EQ(::chmod(m_runtime.c_str(), 0755), 0);
    ScopedEnv tmp("TMPDIR", m_home.Path());
    // A runtime folder others may enter is not used; the private one below TMPDIR is made.
    const std::string fallback = m_home.File("org.parvex.Parvex-" + std::to_string(::getuid()));
    EXPECT_EQ(CSingleInstance::SocketFolder().toStdString(), fallback);
    struct stat info {};
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // One that exists with looser rights is tightened.
    ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
    EXPECT_EQ(CSingleInstance::SocketFolder().toStdString(), fallback);
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::remove(fallback);
    // A link in its place is not followed.
    fs::create_symlink(m_runtime, fallback);
    EXPECT_EQ(CSingleInstance::SocketFolder(), QString());
    fs::remove(fallback);
    ASSERT_EQ(::chmod(m_runtime.c_str(), 0700), 0);
}

TEST_F(SingleInstanceTest, SecondStartHandsItsArgumentsToTheFirst) {
    CSingleInstance first;
    ASSERT_EQ(first.Start(Data(), {}), Role::kPrimary) << first.Problem().toStdString();
    EXPECT_TRUE(first.Problem().isEmpty()) << first.Problem().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(first.SocketPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    QList<QStringList> received;
    QObject::connect(&first, &CSingleInstance::argumentsReceived,
                     [&](const QStringList& arguments) { received << arguments; });

    CSingleInstance second;
    EXPECT_EQ(StartAside(second, {"https://h/link/view/C", "x"}), Role::kHandedOver)
        << second.Problem().toStdString();
    ASSERT_TRUE(WaitPumping([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], QStringList({"https://h/link/view/C", "x"}));

    // Without arguments the running window still hears of it.
    CSingleInstance third;
    EXPECT_EQ(StartAside(third, {}), Role::kHandedOver);
    ASSERT_TRUE(WaitPumping([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1].isEmpty());
}

TEST_F(SingleInstanceTest, OtherDataFoldersAreOtherInstances) {
    const std::string other = m_home.File("other");
    ASSERT_TRUE(fs::create_directory(other));
    CSingleInstance first;
    CSingleInstance second;
    ASSERT_EQ(first.Start(Data(), {}), Role::kPrimary);
    EXPECT_EQ(second.Start(QString::fromStdString(other), {}), Role::kPrimary);
    EXPECT_NE(first.SocketPath(), second.SocketPath());
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedFirstIsReplaced) {
    const QString path =
        CSingleInstance::SocketFolder() + "/" + CSingleInstance::ServerName(Data());
    // A socket bound and never removed, like a killed process leaves it: nobody listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray local = path.toLocal8Bit();
    std::memcpy(address.sun_path, local.constData(), local.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));

    CSingleInstance first;
    ASSERT_EQ(first.Start(Data(), {}), Role::kPrimary);
    EXPECT_TRUE(first.Problem().isEmpty()) << first.Problem().toStdString();
    int count = 0;
    QObject::connect(&first, &CSingleInstance::argumentsReceived, [&] { ++count; });
    CSingleInstance second;
    EXPECT_EQ(StartAside(second, {"a"}), Role::kHandedOver);
    EXPECT_TRUE(WaitPumping([&] { return count == 1; }));
}

TEST_F(SingleInstanceTest, AFirstThatNeverAnswersLeavesTheSecondAlone) {
    CSingleInstance first;
    ASSERT_EQ(first.Start(Data(), {}), Role::kPrimary);
    // This thread never runs the first one's event loop: nothing answers.
    CSingleInstance second;
    EXPECT_EQ(second.Start(Data(), {"a"}, 600ms), Role::kAlone);
    EXPECT_TRUE(second.Problem().contains("did not answer")) << second.Problem().toStdString();
}

TEST_F(SingleInstanceTest, TwoStartsAtOnceMakeOneInstance) {
    // Each start on a thread of its own, released together; nobody serves the winner's socket
    // here, so the loser ends alone after its short deadline: the point is that exactly one
    // takes the part of the first (two processes hand over in second_start_test).
    for (int round = 0; round < 10; ++round) {
        std::atomic<int> ready{0};
        std::atomic<int> done{0};
        Role roles[2] = {Role::kAlone, Role::kAlone};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 2; ++i) {
            // QThreads: the winner's server wants an event dispatcher of its own thread.
            threads.emplace_back(QThread::create([&, i] {
                CSingleInstance instance;
                ++ready;
                while (ready < 2) {
                    std::this_thread::yield();
                }
                roles[i] = instance.Start(Data(), {"x"}, 200ms);
                ++done;
                // The lock is kept until both have decided.
                while (done < 2) {
                    std::this_thread::yield();
                }
            }));
            threads.back()->start();
        }
        for (const auto& thread : threads) {
            thread->wait();
        }
        EXPECT_EQ((roles[0] == Role::kPrimary) + (roles[1] == Role::kPrimary), 1) << round;
    }
}

} // namespace
