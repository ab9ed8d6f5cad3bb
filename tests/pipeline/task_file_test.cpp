/*
 * Tests the temporary files of sub-tasks against a fixture with one working folder task T1 holding
 * sub-tasks of 10 MiB, 5 bytes and 0 bytes. CTaskFile objects attach to a sub-task's temporary
 * file, write parts at offsets, sync, and release. The file stays open while any attachment
 * remains, and a deletion asked for meanwhile waits for the last release. Finishing moves the
 * temporary file to its final name, either directly through FinishTaskFile or on a worker through
 * FinishDownload. Sub-task state changes are queued on the dispatcher and appear only after Apply.
 */
#include "support/pipeline_fixture.h"

#include "base/message_texts.h"
#include "base/platform_error.h"
#include "pipeline/finish_files_worker.h"
#include "pipeline/folder_syncs.h"
#include "pipeline/tovu_file.h"
#include "support/file_contents.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

using testing_support::ReadFile;
using testing_support::WriteFile;

std::int64_t SizeOf(const std::string& path) {
    struct stat info {};
    // Returns -1 when stat fails, so a missing file never matches an expected size of 0.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Names a finished file at once, its folder synced.
int FinishNow(const CSubTaskInfo& sub) {
    CFolderSyncs folders;
    const int code = FinishTaskFile(sub, folders);
    // FinishTaskFile only gathers the folders that need syncing; SyncAll flushes them before the
    // caller reads the result.
    EXPECT_TRUE(folders.SyncAll());
    return code;
}

// Temporary files of link sub-tasks, without a service: nothing is downloaded here.
class TaskFileTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        SetTransferWorkers(&m_pipeline);
        AddFolderTask("T1", kStateWorking);
        AddSubTasks("T1", {{"big.bin", 10 * kMiB}, {"small.txt", 5}, {"empty.txt", 0}});
    }
    std::string Local(const std::string& name) const {
        return SubTaskOf("T1", name).local_file.path;
    }
    std::string Temp(const std::string& name) const { return TempFilePath(Local(name)); }
    // A file in the task's folder that belongs to no sub-task.
    std::string Beside(const std::string& name) const {
        // Every sub-task of T1 lives in one folder, so Beside("small (2).txt") names a sibling of
        // small.txt.
        return (std::filesystem::path(Local("small.txt")).parent_path() / name).string();
    }

    // Captures log lines so a test can look for error text such as "saved as".
    LogCapture m_log;
};

// Leaving the inner block releases the file, so the later Attach calls reopen existing files.
// big.bin keeps "part" at 3 MiB. The 10-byte small.txt is cut to its 5-byte size, leaving "abcde".
TEST_F(TaskFileTest, FileTakesItsFullSizeAtOnceAndKeepsWhatAnEarlierRunWrote) {
    {
        CTaskFile file;
        ASSERT_TRUE(file.Attach("T1", SubPath("big.bin")));
        EXPECT_EQ(SizeOf(Temp("big.bin")), static_cast<std::int64_t>(10 * kMiB))
            << "sized before any part arrives";
        EXPECT_EQ(file.WriteAt("part", 4, 3 * kMiB).bytes, 4);
    }
    // A stale file longer than the sub-task (an older, bigger version) loses its tail.
    WriteFile(Temp("small.txt"), "abcdefghij");
    CTaskFile big;
    CTaskFile small;
    ASSERT_TRUE(big.Attach("T1", SubPath("big.bin")));
    ASSERT_TRUE(small.Attach("T1", SubPath("small.txt")));
    EXPECT_EQ(ReadFile(Temp("big.bin")).substr(3 * kMiB, 4), "part");
    EXPECT_EQ(ReadFile(Temp("small.txt")), "abcde");
}

TEST_F(TaskFileTest, WorkersOfOneSubTaskShareTheFile) {
    CTaskFile first;
    CTaskFile second;
    ASSERT_TRUE(first.Attach("T1", SubPath("small.txt")));
    ASSERT_TRUE(second.Attach("T1", SubPath("small.txt")));
    EXPECT_EQ(first.WriteAt("ab", 2, 0).bytes, 2);
    EXPECT_EQ(second.WriteAt("cde", 3, 2).bytes, 3);
    first.Release();
    EXPECT_TRUE(second.IsOpen()) << "open while a user is attached";
    second.Release();
    EXPECT_EQ(ReadFile(Temp("small.txt")), "abcde");
    EXPECT_EQ(CTaskFile::OpenFileCount(), 0u);
}

TEST_F(TaskFileTest, SyncCoversEveryWriteBeforeIt) {
    CTaskFile::SetSyncIntervalForTesting(3'600'000); // only the bytes gathered make it due
    CTaskFile first;
    CTaskFile second;
    ASSERT_TRUE(first.Attach("T1", SubPath("big.bin")));
    ASSERT_TRUE(second.Attach("T1", SubPath("big.bin")));
    // The two attachments share one file, so their write sequences are ordered together. Syncing
    // through b's sequence therefore also covers a's earlier one.
    const WrittenPart a = first.WriteAt("a", 1, 0);
    const WrittenPart b = second.WriteAt("b", 1, kMiB);
    EXPECT_FALSE(first.IsSynced(a.sequence));
    EXPECT_TRUE(first.SyncDue()) << "never synced";
    ASSERT_TRUE(second.SyncThrough(b.sequence));
    EXPECT_TRUE(first.IsSynced(a.sequence)) << "the other worker's sync covered it";
    EXPECT_FALSE(first.SyncDue()) << "not again within the interval";
    const WrittenPart c = first.WriteAt("c", 1, 2 * kMiB);
    EXPECT_FALSE(first.IsSynced(c.sequence));
    // A few MiB gathered make a sync due before the interval ends.
    const std::string part(kMiB, 'p');
    // Writes kSyncBytes in 1 MiB parts and checks before each that no sync is due yet. Rewriting
    // offset 0 each time still counts toward the total. Only after the last write does the total
    // reach kSyncBytes and make SyncDue true.
    for (std::uint64_t written = 0; written < CTaskFile::kSyncBytes; written += kMiB) {
        EXPECT_FALSE(first.SyncDue());
        first.WriteAt(part.data(), part.size(), 0);
    }
    EXPECT_TRUE(first.SyncDue());
    // A writer asks the sync thread and goes on; the sync covers what was written before it.
    const WrittenPart d = second.WriteAt("d", 1, 3 * kMiB);
    // RequestSync returns at once; WaitUntil polls until the sync thread's sync covers d, which
    // was written earlier.
    first.RequestSync();
    EXPECT_TRUE(testing_support::WaitUntil([&] { return second.IsSynced(d.sequence); }));
    EXPECT_FALSE(first.SyncFailedFor(d.sequence));
    // Puts the interval back to 0 so later tests do not keep the long one.
    CTaskFile::SetSyncIntervalForTesting(0);
}

TEST_F(TaskFileTest, DeletingWaitsForTheLastUser) {
    CTaskFile file;
    ASSERT_TRUE(file.Attach("T1", SubPath("big.bin")));
    CSubTaskInfo big = SubTaskOf("T1", "big.bin");
    // While big.bin is attached, the deletion is only recorded; the file goes when Release drops
    // the last user.
    CTaskFile::DeleteTempFile(big);
    EXPECT_TRUE(std::filesystem::exists(Temp("big.bin"))) << "a worker still writes it";
    file.Release();
    EXPECT_FALSE(std::filesystem::exists(Temp("big.bin")));

    WriteFile(Temp("small.txt"), "left over");
    CTaskFile::DeleteTempFile(SubTaskOf("T1", "small.txt"));
    EXPECT_FALSE(std::filesystem::exists(Temp("small.txt"))) << "no user: removed at once";
}

TEST_F(TaskFileTest, FinishingNeverReplacesAFileAndNeverMakesOneOfZeros) {
    {
        CTaskFile file;
        ASSERT_TRUE(file.Attach("T1", SubPath("small.txt")));
        file.WriteAt("fresh", 5, 0);
    }
    // Someone else's file at the final name (and at the first numbered one's temporary name).
    WriteFile(Local("small.txt"), "an older copy");
    WriteFile(Beside("small (1).txt.tovutmp"), "not ours");
    // The final name and the temporary name of "small (1).txt" are both taken, so finishing picks
    // "small (2).txt". It leaves both other files untouched, logs an error and still returns 0.
    EXPECT_EQ(FinishNow(SubTaskOf("T1", "small.txt")), 0);
    EXPECT_EQ(ReadFile(Local("small.txt")), "an older copy");
    EXPECT_EQ(ReadFile(Beside("small (1).txt.tovutmp")), "not ours");
    EXPECT_EQ(ReadFile(Beside("small (2).txt")), "fresh");
    EXPECT_FALSE(std::filesystem::exists(Temp("small.txt")));
    EXPECT_THAT(m_log.Errors(), Contains(HasSubstr("saved as")));

    // Its temporary file is gone (removed by hand): nothing to finish.
    EXPECT_EQ(FinishNow(SubTaskOf("T1", "big.bin")), platform_error::kFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(Local("big.bin")));
    EXPECT_FALSE(std::filesystem::exists(Temp("big.bin")));

    // An empty file has nothing to lose: finishing makes it.
    EXPECT_EQ(FinishNow(SubTaskOf("T1", "empty.txt")), 0);
    EXPECT_EQ(SizeOf(Local("empty.txt")), 0);
}

TEST_F(TaskFileTest, FinishedFilesAreNamedOffTheCallersThreadAndReportedOnceEach) {
    {
        CTaskFile file;
        ASSERT_TRUE(file.Attach("T1", SubPath("small.txt")));
        file.WriteAt("fresh", 5, 0);
    }
    const std::shared_ptr<CTaskEntry> entry = m_tasks->FindTask("T1");
    CSubTaskInfo small = SubTaskOf("T1", "small.txt");
    // The stored copy gets a transfer bitmap of "1" before FinishDownload is called.
    small.trans_bitmap.FromText("1");
    entry->StoreSubTask(small);

    m_pipeline.FinishDownload(small);
    m_pipeline.FinishDownload(SubTaskOf("T1", "empty.txt"));
    // FinishDownload returns before the files are named. A PendingCount of 0 shows the worker has
    // handled both files.
    ASSERT_TRUE(testing_support::WaitUntil([] { return CFinishFilesWorker::PendingCount() == 0; }));
    EXPECT_EQ(ReadFile(Local("small.txt")), "fresh");
    EXPECT_EQ(SizeOf(Local("empty.txt")), 0);
    EXPECT_FALSE(std::filesystem::exists(Temp("small.txt")));
    // One queued change per finished file; applying them marks both sub-tasks completed.
    EXPECT_EQ(m_dispatcher->QueuedChangeCount(), 2u) << "one report per file";
    Apply();
    EXPECT_EQ(SubTaskOf("T1", "small.txt").state, kStateCompleted);
    EXPECT_EQ(SubTaskOf("T1", "empty.txt").state, kStateCompleted);
}

TEST_F(TaskFileTest, ATooLongNameFailsTheSubTaskWithItsMessage) {
    // 300 characters is more than the 255-byte name limit of common Linux file systems, which
    // gives kNameTooLong.
    const std::string name(300, 'n');
    AddSubTasks("T1", {{name, 10}});
    CTaskFile first;
    CTaskFile second;
    EXPECT_FALSE(first.Attach("T1", SubPath(name)));
    // The second failing Attach queues no further change, so the dispatcher holds exactly one.
    EXPECT_FALSE(second.Attach("T1", SubPath(name))) << "a second worker meets the same failure";
    EXPECT_EQ(m_dispatcher->QueuedChangeCount(), 1u) << "reported once";
    Apply();
    const CSubTaskInfo sub = SubTaskOf("T1", name);
    EXPECT_EQ(sub.state, kStateError);
    EXPECT_EQ(sub.error_code, platform_error::kNameTooLong);
    EXPECT_EQ(sub.error_info, "Filename is too long!");
}

TEST_F(TaskFileTest, AFolderInTheWayFailsWithThePlatformCode) {
    // A directory at the temporary path makes Attach fail with a nonzero InitError, and
    // DeleteTempFile leaves the directory in place.
    std::filesystem::create_directories(Temp("small.txt"));
    CTaskFile file;
    EXPECT_FALSE(file.Attach("T1", SubPath("small.txt")));
    EXPECT_NE(file.InitError(), 0);
    CTaskFile::DeleteTempFile(SubTaskOf("T1", "small.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(Temp("small.txt"))) << "a folder is not removed";
}

} // namespace
