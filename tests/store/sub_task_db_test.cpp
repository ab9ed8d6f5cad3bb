/*
 * Tests CSubTaskDB, the per-task SQLite store of sub-task summaries kept in TASK/subtasks.db under
 * the data folder. SaveAll rewrites the whole table from the waiting, completed and active
 * collections, and Load sorts rows back into those three. Save stages a change to an existing row
 * and flushes as well once more than a second has passed; DoSave flushes what is staged. The
 * fixture reads rows directly with db_rows and scans /proc/self/fd to see when the store holds its
 * file open.
 */
#include "store/sub_task_db.h"

#include "support/db_rows.h"
#include "support/record_print.h"
#include "support/store_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Builds a summary whose finger_mark holds a quote, which exercises quoting in the SQL text. Its
// transmethod and add_time differ from the values that reading back yields.
SubTaskSummary Summary(std::string path, std::uint32_t state, std::string json,
                       std::uint64_t size = 7) {
    SubTaskSummary summary;
    summary.path = std::move(path);
    summary.state = state;
    summary.size = size;
    summary.json = std::move(json);
    summary.finger_mark = "fp'" + summary.path;
    summary.transmethod = 2; // not stored: reads back as 1
    summary.add_time = 99;   // not stored: reads back as 0
    return summary;
}

// Handles this process holds on the file at path, also once it is deleted.
std::size_t OpenHandles(const std::string& path) {
    std::size_t count = 0;
    // Linux exposes each open descriptor as a symlink to its file, with " (deleted)" appended once
    // the file is unlinked.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor that closes during the scan fails read_symlink and is skipped through
        // error.
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        count += !error && (target == path || target == path + " (deleted)") ? 1 : 0;
    }
    return count;
}

class SubTaskDbTest : public StoreTest {
protected:
    // With the fixture's default data folder, Init("TASK1") puts the store here.
    std::string DbPath() const { return m_dir.File("TASK1/subtasks.db"); }
    db_rows::Rows Rows() const {
        return db_rows::Query(DbPath(), "select path, state, size, is_folder, sub_task_info, "
                                        "finger_mark from subtask_v1 order by path");
    }

    CSubTaskDB m_db;
    SubTaskMap m_waiting;
    SubTaskMap m_completed;
    SubTaskMap m_active;
};

TEST_F(SubTaskDbTest, InitCreatesTheTaskFolderAndTheTable) {
    // This folder does not exist yet, so Init must create the missing levels.
    Settings().SetOption(kOptionDataFolder, m_dir.File("deeper/data"));
    m_db.Init("TASK1");
    EXPECT_EQ(m_db.DatabasePath(), m_dir.File("deeper/data/TASK1/subtasks.db"));
    EXPECT_THAT(db_rows::Query(m_db.DatabasePath(),
                               "select sql from sqlite_master where name='subtask_v1'"),
                ElementsAre(ElementsAre(
                    "CREATE TABLE [subtask_v1](   [path] text PRIMARY KEY, [state] integer, "
                    "[size] bigint, [is_folder] smallint, [sub_task_info] text, "
                    "[finger_mark] text, [reserved1] text, [reserved2] text )")));

    CSubTaskDB none;
    // With no data folder, Init sets no path and creates nothing on disk.
    Settings().SetOption(kOptionDataFolder, "");
    none.Init("TASK2");
    EXPECT_EQ(none.DatabasePath(), "");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("TASK2")));
}

// Which collection each stored row comes back in, and with which state and JSON text.
TEST_F(SubTaskDbTest, LoadSortsRowsIntoTheThreeCollections) {
    m_db.Init("TASK1");
    SubTaskMap waiting{{"w'1", Summary("w'1", kStateWaiting, "")}};
    SubTaskMap completed{{"c1", Summary("c1", kStateCompleted, "{\"kept\":0}")}};
    SubTaskMap active{
        {"a-wait", Summary("a-wait", kStateWaiting, "{\"x\":'q'}")},
        {"a-work", Summary("a-work", kStateWorking, "{\"w\":1}")},
        {"a-err", Summary("a-err", kStateError, "")},
        {"a-pause", Summary("a-pause", kStatePaused, "{\"p\":1}")},
    };
    active["a-work"].is_folder = true;
    ASSERT_TRUE(m_db.SaveAll(waiting, completed, active));
    // SaveAll logs one line naming the database path.
    EXPECT_THAT(m_log.Count("CSubTaskDB::SaveAll:" + DbPath()), 1u);

    ASSERT_TRUE(m_db.Load(m_waiting, m_completed, m_active));
    // Builds what a row reads back as: the given state and JSON, transmethod 1 and add_time 0,
    // with every other field as saved.
    const auto stored = [](SubTaskSummary s, std::uint32_t state, std::string json) {
        s.state = state;
        s.json = std::move(json);
        s.transmethod = 1;
        s.add_time = 0;
        return s;
    };
    // Waiting and completed rows come back in their own collections, and a completed summary comes
    // back with empty JSON.
    EXPECT_THAT(m_waiting, ElementsAre(Pair("w'1", stored(waiting["w'1"], kStateWaiting, ""))));
    EXPECT_THAT(m_completed, ElementsAre(Pair("c1", stored(completed["c1"], kStateCompleted, ""))));
    // Every active summary loads as Waiting, whatever state it was saved with. Each one keeps its
    // JSON, and the error one keeps its empty JSON.
    EXPECT_THAT(m_active,
                ElementsAre(Pair("a-err", stored(active["a-err"], kStateWaiting, "")),
                            Pair("a-pause", stored(active["a-pause"], kStateWaiting, "{\"p\":1}")),
                            Pair("a-wait", stored(active["a-wait"], kStateWaiting, "{\"x\":'q'}")),
                            Pair("a-work", stored(active["a-work"], kStateWaiting, "{\"w\":1}"))));
    // The stored state stays what it was; only the loaded summary is Waiting.
    EXPECT_EQ(Rows()[3],
              (std::vector<std::string>{"a-work", "4", "7", "1", "{\"w\":1}", "fp'a-work"}));

    // A second SaveAll replaces the whole table.
    ASSERT_TRUE(m_db.SaveAll({}, completed, {}));
    // Only the completed row remains; the others are gone.
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(SubTaskDbTest, SavedChangesUpdateExistingRowsAtMostOnceASecond) {
    m_db.Init("TASK1");
    ASSERT_TRUE(m_db.SaveAll({{"a", Summary("a", kStateWaiting, "")}}, {}, {}));
    // An explicit flush with nothing staged sets the time the next Save compares against.
    m_db.DoSave(); // the last flush is now

    m_db.Save(Summary("a", kStateWorking, "{\"v\":1}", 8));
    // Both changes are staged, but a flush only updates existing rows, so "new" adds nothing.
    m_db.Save(Summary("new", kStateWorking, "{}")); // no row: updates change nothing
    EXPECT_EQ(m_db.StagedCount(), 2u);
    // Exactly 1000 ms have passed, which is not more than a second, so this Save only stages and
    // the row still holds what SaveAll wrote.
    AdvanceEngineClockForTesting(1000);
    m_db.Save(Summary("a", kStateWorking, "{\"v\":'2'}", 8));
    EXPECT_EQ(Rows()[0][1], "16");

    // Now 1001 ms have passed, so the next Save flushes every staged change, and its later change
    // to "a" replaces the earlier ones.
    AdvanceEngineClockForTesting(1);
    m_db.Save(Summary("a", kStateWorking, "{\"v\":'3'}", 8));
    EXPECT_EQ(m_db.StagedCount(), 0u);
    EXPECT_THAT(Rows(), ElementsAre(ElementsAre("a", "4", "8", "0", "{\"v\":'3'}", "fp'a")));
    EXPECT_EQ(m_log.Count("CSubTaskDB::DoSave:" + DbPath()), 1u);
}

TEST_F(SubTaskDbTest, AFailedFlushKeepsItsChangesForTheNextOne) {
    // A 50 ms busy timeout makes writes against the lock fail quickly.
    SetStoreBusyTimeoutForTesting(50);
    m_db.Init("TASK1");
    ASSERT_TRUE(m_db.SaveAll({{"a", Summary("a", kStateWaiting, "")}}, {}, {}));
    {
        // A write lock from a second connection makes the flush and SaveAll meet SQLITE_BUSY.
        db_rows::WriteLock lock(DbPath());
        m_db.Save(Summary("a", kStateWorking, "{\"v\":1}"));
        m_db.DoSave();
        // The failed flush keeps its change staged.
        EXPECT_EQ(m_db.StagedCount(), 1u);
        EXPECT_FALSE(m_db.SaveAll({}, {}, {}));
        EXPECT_THAT(m_log.Errors(), Contains(HasSubstr("Sql error: error:[SQLITE_BUSY[5]")));
    }
    // Once the lock is released, the kept change is written.
    m_db.DoSave();
    EXPECT_EQ(m_db.StagedCount(), 0u);
    EXPECT_EQ(Rows()[0][4], "{\"v\":1}");

    // A whole table written after a failed flush supersedes what that flush kept.
    {
        db_rows::WriteLock lock(DbPath());
        m_db.Save(Summary("a", kStateWorking, "{\"v\":2}"));
        m_db.DoSave();
    }
    // A successful SaveAll drops staged changes, so what the failed flush kept is not written over
    // the new table.
    ASSERT_TRUE(m_db.SaveAll({{"a", Summary("a", kStateWaiting, "")}}, {}, {}));
    EXPECT_EQ(m_db.StagedCount(), 0u);
    m_db.DoSave();
    // The row shows SaveAll's empty JSON, not the {"v":2} the failed flush kept.
    EXPECT_EQ(Rows()[0][4], "");
}

// A download flushes several times a second: its flushes share one connection, held until the
// engine lets go of it, and never past the task's deletion.
TEST_F(SubTaskDbTest, FlushesShareOneConnectionUntilLetGo) {
    m_db.Init("TASK1");
    ASSERT_TRUE(m_db.SaveAll({{"a", Summary("a", kStateWaiting, "")}}, {}, {}));
    // SaveAll holds no handle on the file after it returns.
    EXPECT_EQ(OpenHandles(DbPath()), 0u);
    for (const char* json : {"{\"v\":1}", "{\"v\":2}", "{\"v\":3}"}) {
        m_db.Save(Summary("a", kStateWorking, json));
        m_db.DoSave();
        EXPECT_EQ(Rows()[0][4], json);
    }
    // More than one when SQLite keeps another connection's handle while this one holds a lock.
    EXPECT_GT(OpenHandles(DbPath()), 0u);
    m_db.CloseConnection();
    // CloseConnection releases every handle on the file.
    EXPECT_EQ(OpenHandles(DbPath()), 0u);

    m_db.Save(Summary("a", kStateWorking, "{}"));
    m_db.DoSave();
    // The next flush opens a connection again.
    EXPECT_GT(OpenHandles(DbPath()), 0u);
    m_db.DeleteFolder();
    // DeleteFolder closes it as well; the " (deleted)" match in OpenHandles would catch a handle
    // left on the removed file.
    EXPECT_EQ(OpenHandles(DbPath()), 0u);
    EXPECT_THAT(m_log.Errors(), IsEmpty());
}

TEST_F(SubTaskDbTest, DeleteFolderRemovesTheStoreForGood) {
    m_db.Init("TASK1");
    ASSERT_TRUE(m_db.SaveAll({{"a", Summary("a", kStateWaiting, "")}}, {}, {}));
    m_db.Save(Summary("a", kStateWorking, "{}"));
    m_db.DeleteFolder();
    // DeleteFolder removes the whole task folder even with a change still staged.
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("TASK1")));

    m_db.Save(Summary("a", kStateWorking, "{}"));
    m_db.DoSave();
    // After deletion, Save, DoSave and SaveAll do not recreate the store; SaveAll still reports
    // success and nothing is logged as an error.
    EXPECT_TRUE(m_db.SaveAll({{"a", Summary("a", kStateWaiting, "")}}, {}, {}));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("TASK1")));
    EXPECT_THAT(m_log.Errors(), IsEmpty());
}

} // namespace
