/*
 * Tests CTaskDB, the SQLite store of task records in the task_v2 table of the shared tasks
 * database. Save stages one record per task, a later save of the same task replacing the earlier
 * one. DoSave flushes the batch, inserting a task not yet written and updating it after that;
 * CheckSave flushes only once more than a second has passed. Delete removes the row and any staged
 * copy. Failures are forced with a corrupt file, a file size limit and a write lock to check that
 * a failed flush keeps its batch.
 */
#include "store/task_db.h"

#include "support/db_rows.h"
#include "support/file_contents.h"
#include "support/record_print.h"
#include "support/store_fixture.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include <sys/resource.h>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Stored ids are read back only when they are task ids: 32 upper-case hexadecimal digits.
constexpr const char* kT1 = "A0000000000000000000000000000001";
constexpr const char* kT2 = "A0000000000000000000000000000002";
constexpr const char* kT3 = "A0000000000000000000000000000003";

// A complete record with fixed values, so comparisons after a round trip are exact; add_time has a
// millisecond part.
CTaskInfo Task(const std::string& id, const std::string& localPath = "/save/a.txt") {
    CTaskInfo task;
    task.task_id = id;
    task.add_time = 1'650'000'000'123;
    task.priority = 3;
    task.state = kStateWaiting;
    task.group_id = "G1";
    task.box_file.path = "https://svc.test/v2/delivery/metadata/CODE/a.txt";
    task.local_file.path = localPath;
    task.size = 10;
    return task;
}

class TaskDbTest : public StoreTest {
protected:
    // Reads every column in id order, the reserved ones included.
    db_rows::Rows Rows() const {
        return db_rows::Query(TasksDb(),
                              "select id, add_time, is_upload, state, group_id, "
                              "task_info, reserved1, reserved2 from task_v2 order by id");
    }
    // Uses a separate CTaskDB, so what comes back is only what reached the file.
    std::vector<CTaskInfo> LoadAll() {
        CTaskDB db;
        db.Init();
        std::vector<CTaskInfo> tasks;
        EXPECT_TRUE(db.Load(tasks));
        return tasks;
    }

    CTaskDB m_db;
};

TEST_F(TaskDbTest, InitCreatesTheTableWithItsStoredStatement) {
    m_db.Init();
    EXPECT_EQ(m_db.DatabasePath(), TasksDb());
    EXPECT_THAT(db_rows::Query(TasksDb(), "select sql from sqlite_master where name='task_v2'"),
                ElementsAre(ElementsAre(
                    "CREATE TABLE [task_v2](   [id] text PRIMARY KEY, [add_time] bigint, "
                    "[is_upload] smallint, [state] integer, [group_id] text, [task_info] text, "
                    "[reserved1] text, [reserved2] text )")));
    // A second Init leaves the existing table and its rows alone.
    m_db.Save(Task(kT1));
    m_db.DoSave();
    m_db.Init();
    // The row written before the second Init is still there.
    EXPECT_THAT(Rows(), SizeIs(1));
    EXPECT_THAT(m_log.Errors(), IsEmpty());
}

TEST_F(TaskDbTest, WithoutDataFolderNothingIsStored) {
    Settings().SetOption(kOptionDataFolder, "");
    // With an empty data folder every call does nothing: nothing is written, Load succeeds with no
    // tasks, and the fixture folder stays empty.
    m_db.Init();
    m_db.Save(Task(kT1));
    m_db.DoSave();
    m_db.Delete(kT1);
    std::vector<CTaskInfo> tasks;
    EXPECT_TRUE(m_db.Load(tasks));
    EXPECT_THAT(tasks, IsEmpty());
    EXPECT_EQ(m_db.DatabasePath(), "");
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
    EXPECT_THAT(m_log.Errors(), IsEmpty());
}

TEST_F(TaskDbTest, TwoSavesThenAFlushWriteOneRowWithTheLaterRecord) {
    m_db.Init();
    CTaskInfo task = Task(kT1);
    m_db.Save(task);
    task.state = kStateWorking;
    task.error_info = "later";
    m_db.Save(task);
    // The second Save replaced the first in the batch, so the flush writes one row holding state
    // Working and the error text.
    m_db.DoSave();

    EXPECT_THAT(Rows(), ElementsAre(ElementsAre(kT1, "1650000000123", "0", "4", "G1", task.ToJson(),
                                                "", "")));
    // The log holds one insert for the task, with its values written inline in the SQL text.
    EXPECT_EQ(m_log.Count("CTaskDB::DoSave:[insert into task_v2 values(   '" + std::string(kT1) +
                          "', "
                          "1650000000123, 0, 4, 'G1', '{"),
              1u);

    // The next flush of the same task updates its row.
    task.state = kStatePaused;
    m_db.Save(task);
    // The row now exists, so this flush issues an update that sets every column, id included.
    m_db.DoSave();
    EXPECT_THAT(Rows(), ElementsAre(ElementsAre(kT1, "1650000000123", "0", "8", "G1", task.ToJson(),
                                                "", "")));
    EXPECT_EQ(m_log.Count("CTaskDB::DoSave:[update task_v2 set  id='" + std::string(kT1) +
                          "', add_time=1650000000123, "
                          "is_upload=0, state=8, group_id='G1', task_info='{"),
              1u);
    EXPECT_EQ(m_log.Count("}'where id='" + std::string(kT1) + "';]"), 1u);
    // A fresh store reads back the record exactly as last saved.
    EXPECT_THAT(LoadAll(), ElementsAre(task));
}

TEST_F(TaskDbTest, CheckSaveFlushesOnlyAfterMoreThanASecond) {
    m_db.Init();
    // The explicit flush marks now as the time of the last flush.
    m_db.DoSave(); // the last flush is now
    m_db.Save(Task(kT1));
    AdvanceEngineClockForTesting(1000);
    m_db.CheckSave();
    // 1000 ms is not more than a second, so nothing is written and the record stays staged.
    EXPECT_THAT(Rows(), IsEmpty());
    EXPECT_EQ(m_db.StagedCount(), 1u);
    AdvanceEngineClockForTesting(1);
    // At 1001 ms the batch is flushed.
    m_db.CheckSave();
    EXPECT_THAT(Rows(), SizeIs(1));
    EXPECT_EQ(m_db.StagedCount(), 0u);
}

TEST_F(TaskDbTest, QuotesInEveryStoredTextRoundTrip) {
    m_db.Init();
    // Quotes appear in the local path, the group and the error text.
    CTaskInfo task = Task(kT1, "/save/o'brien/it's.txt");
    task.group_id = "g'1";
    task.error_info = "'; drop table task_v2; --";
    m_db.Save(task);
    m_db.DoSave();
    m_db.Save(task); // and through the update
    m_db.DoSave();

    EXPECT_THAT(LoadAll(), ElementsAre(task));
    // Each quote in the SQL text is doubled; the path appears once for the insert and once for the
    // update.
    EXPECT_EQ(m_log.Count("/save/o''brien/it''s.txt"), 2u);
    EXPECT_THAT(m_log.Errors(), IsEmpty());
}

TEST_F(TaskDbTest, DeleteRemovesTheRowAndAnyStagedCopy) {
    m_db.Init();
    m_db.Save(Task(kT1));
    m_db.Save(Task(kT2));
    m_db.DoSave();
    m_db.Save(Task(kT3));
    // Removing a staged record means the flush never writes it.
    m_db.Delete(kT3); // staged, never flushed
    m_db.Delete(kT1);
    m_db.DoSave();

    EXPECT_THAT(LoadAll(), ElementsAre(Task(kT2)));
    // Deleting a written row runs and logs its delete at once, without waiting for a flush.
    EXPECT_EQ(
        m_log.Count("CTaskDB::Delete:[delete from task_v2 where id = '" + std::string(kT1) + "';]"),
        1u);
}

TEST_F(TaskDbTest, LoadKeepsTheStoredGroupAndAnUnreadableRowOnlyByIt) {
    m_db.Init();
    CTaskInfo task = Task(kT1);
    m_db.Save(task);
    m_db.DoSave();
    // Changes the stored group directly in the file and adds two rows whose task_info cannot be
    // read and whose ids are not task ids.
    db_rows::Exec(TasksDb(),
                  "update task_v2 set group_id='G9';"
                  "insert into task_v2 values('T2', 0, 0, 16, 'G2', 'not json', '', '');"
                  // Nested deeper than any record: a recursive parse would overflow the stack.
                  "insert into task_v2 values('T3', 0, 0, 16, 'G3', '" +
                      std::string(5 << 20, '[') + "', '', '');");

    std::vector<CTaskInfo> tasks;
    ASSERT_TRUE(m_db.Load(tasks));
    ASSERT_THAT(tasks, SizeIs(3));
    task.group_id = "G9";
    // The group comes from its column and overrides the one in the saved JSON.
    EXPECT_EQ(tasks[0], task);
    // The two unreadable rows come back holding only their group, after kT1 in id order.
    for (const std::string& group : {std::string("G2"), std::string("G3")}) {
        CTaskInfo groupOnly;
        groupOnly.group_id = group;
        EXPECT_EQ(tasks[group == "G2" ? 1 : 2], groupOnly);
    }
}

TEST_F(TaskDbTest, ACorruptDatabaseIsLoggedAndTheBatchKeptForALaterFlush) {
    // 4096 bytes that are not a SQLite file.
    testing_support::WriteFile(TasksDb(), std::string(4096, 'x'));
    m_db.Init();
    std::vector<CTaskInfo> tasks;
    EXPECT_FALSE(m_db.Load(tasks));
    m_db.Save(Task(kT1));
    m_db.DoSave();
    // The flush fails and the record stays staged.
    EXPECT_EQ(m_db.StagedCount(), 1u);
    EXPECT_THAT(m_log.Errors(),
                Contains(HasSubstr("Sql error: error:[SQLITE_NOTADB[26]: file is not a database] "
                                   "sql:[select * from task_v2 ;]")));

    // Once the file is usable again, the next flush writes what was kept.
    std::filesystem::remove(TasksDb());
    m_db.DoSave();
    EXPECT_THAT(LoadAll(), ElementsAre(Task(kT1)));
}

// The file size limit stands in for a full disk: writes past it fail as they would there.
TEST_F(TaskDbTest, AFullDiskFailsTheWholeBatchAndTheNextFlushWritesIt) {
    m_db.Init();
    // 100 records of about 10,000 bytes each, far more than the 64 KiB limit set below.
    for (int i = 0; i < 100; ++i) {
        CTaskInfo task = Task("T" + std::to_string(i));
        task.error_info = std::string(10000, 'e');
        m_db.Save(task);
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_db.DoSave();
    // Restores the limit and the handler before any assertion, so a failed check cannot leave them
    // in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_THAT(m_log.Errors(), Contains(HasSubstr("Sql error: error:[SQLITE_")));
    EXPECT_EQ(m_db.StagedCount(), 100u);
    // No row of the batch is left: the batch fails as a whole and all 100 records stay staged.
    EXPECT_THAT(Rows(), IsEmpty());
    m_db.DoSave();
    // With the limit lifted, the kept batch is written in full.
    EXPECT_THAT(Rows(), SizeIs(100));
}

TEST_F(TaskDbTest, ALockedDatabaseFailsTheFlushWithoutLosingNewerOrDeletedState) {
    // Allows 200 ms of busy waiting before a locked write fails.
    SetStoreBusyTimeoutForTesting(200);
    m_db.Init();
    m_db.Save(Task(kT1));
    m_db.DoSave();

    CTaskInfo older = Task(kT1);
    older.error_info = "older";
    // An older copy of kT1 and a new kT2 are staged together.
    m_db.Save(older);
    m_db.Save(Task(kT2));
    std::future<void> deleted;
    {
        db_rows::WriteLock lock(TasksDb());
        auto flush = std::async(std::launch::async, [this] { m_db.DoSave(); });
        // A staged count of 0 means the flush in the other thread has taken the batch and is
        // waiting on the lock.
        ASSERT_TRUE(testing_support::WaitUntil([this] { return m_db.StagedCount() == 0; }));
        CTaskInfo newer = Task(kT1);
        newer.error_info = "newer";
        // Saved while the flush is in progress; this newer copy must win over the older one the
        // failed flush keeps.
        m_db.Save(newer);
        deleted = std::async(std::launch::async, [this] { m_db.Delete(kT2); });
        flush.get();
        deleted.get(); // the delete also met the lock and is kept for the next flush
        // The older kT1 copy from the failed batch does not come back over the newer one.
        EXPECT_EQ(m_db.StagedCount(), 1u);
        EXPECT_THAT(m_log.Errors(), Contains(HasSubstr("SQLITE_BUSY[5]")));
    }
    m_db.DoSave();
    CTaskInfo newer = Task(kT1);
    newer.error_info = "newer";
    // Only the newer kT1 is stored; kT2 was never written.
    EXPECT_THAT(LoadAll(), ElementsAre(newer));
}

} // namespace
