/*
 * Checks CLogWriter's queue and its background thread. Pushed lines go out through WriteBatch in
 * bounded batches, with the file opened again for each batch. Start and Stop run a thread that
 * drains the queue before Stop reports success. A path that cannot be opened keeps the lines
 * queued and is retried after a pause. Some tests call WriteBatch by hand; others start the thread
 * and poll with WaitUntil.
 */
#include "log/log_writer.h"
#include "log/sync_my_log.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WaitUntil;

namespace {

void QueueLines(CLogWriter& writer, int count, const std::string& prefix = "line ") {
    for (int i = 0; i < count; ++i) {
        writer.Push(prefix + std::to_string(i));
    }
}

} // namespace

TEST(LogWriter, QueuedLinesGoOutInBatchesOfAtMost1001WithTheFileReopenedForEach) {
    TempDir dir;
    const std::string path = dir.File("parvex.log");
    CLogWriter writer;
    writer.SetPath(path);
    // 2500 lines split as 1001 + 1001 + 498.
    QueueLines(writer, 2500);

    std::vector<std::size_t> batches;
    for (int i = 0; i < 3; ++i) {
        const auto result = writer.WriteBatch();
        EXPECT_TRUE(result.opened);
        batches.push_back(result.lines);
        // Another program may take the file away between batches: the next one recreates it.
        std::filesystem::rename(path, dir.File("batch" + std::to_string(i)));
    }
    EXPECT_EQ(batches, (std::vector<std::size_t>{1001, 1001, 498}));
    EXPECT_EQ(writer.QueuedLines(), 0u);

    const auto first = ReadLines(dir.File("batch0"));
    const auto last = ReadLines(dir.File("batch2"));
    ASSERT_EQ(first.size(), 1001u);
    ASSERT_EQ(last.size(), 498u);
    EXPECT_EQ(first.front(), "line 0");
    EXPECT_EQ(last.back(), "line 2499");
}

TEST(LogWriter, StoppingDrainsEveryLineFromEveryThreadInOrder) {
    TempDir dir;
    CLogWriter writer;
    writer.SetPath(dir.File("parvex.log"));
    CSyncMyLog log(&writer);
    log.SetName("T");
    ASSERT_TRUE(writer.Start());
    // A second Start while the thread runs must return false.
    EXPECT_FALSE(writer.Start()) << "a second writer must not start";

    constexpr int kThreads = 4, kPerThread = 1500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Lines from the threads interleave freely in the file, but each thread's numbers
                // must appear in order.
                log.ErrorFormat("%d %d", t, i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_TRUE(writer.Stop());
    EXPECT_FALSE(writer.IsRunning());

    const auto lines = ReadLines(dir.File("parvex.log"));
    // 4 × 1500 = 6000 lines, so none may be lost or doubled.
    ASSERT_EQ(lines.size(), std::size_t(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        // The thread number and sequence are read from the text after "]: ". next[t] holds the
        // sequence number expected next from thread t.
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("]: ") + 3, "%d %d", &t, &i), 2) << line;
        EXPECT_EQ(i, next[t]++) << "lines of one thread keep their order";
    }
}

TEST(LogWriter, UnopenableFileKeepsLinesQueuedAndRetriesWithAPause) {
    TempDir dir;
    const std::string folder = dir.File("Log");
    CLogWriter writer;
    writer.SetPath(folder + "/parvex.log"); // the folder does not exist yet
    constexpr auto kPause = 40ms;
    // kPause is the pause after a failed open, and the timing check below measures against it.
    writer.SetWaits(10ms, kPause);
    QueueLines(writer, 3);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writer.Start());
    ASSERT_TRUE(WaitUntil([&] { return writer.FailedOpens() >= 3; }));
    // Three attempts need at least two pauses: the writer does not spin.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * kPause);
    // Failed opens must leave all three lines queued rather than drop them.
    EXPECT_EQ(writer.QueuedLines(), 3u);

    // Once the folder exists, the next retry can open the file and the queue must drain.
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(WaitUntil([&] { return writer.QueuedLines() == 0; }));
    EXPECT_TRUE(writer.Stop());
    EXPECT_EQ(ReadLines(folder + "/parvex.log").size(), 3u);
}

TEST(LogWriter, StopDoesNotHangWhenTheFileCannotBeOpened) {
    CLogWriter writer;
    writer.SetPath("/nonexistent-parvex-folder/parvex.log");
    QueueLines(writer, 5);
    ASSERT_TRUE(writer.Start());
    // Stop must return within the 10-second bound even though the five queued lines can never be
    // written.
    EXPECT_TRUE(writer.Stop(10s));
    EXPECT_FALSE(writer.IsRunning());
    // A writer can be started again after a stop.
    EXPECT_TRUE(writer.Start());
    EXPECT_TRUE(writer.Stop(10s));
}
