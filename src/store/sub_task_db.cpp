/*
 * Keeps one task's sub-task summaries in an SQLite table inside the task's own folder. Init fixes
 * the folder and path and makes the table, Load sorts the stored rows into three collections, and
 * SaveAll rewrites the table from them. Save stages single summaries, and DoSave later writes them
 * as updates over a connection it keeps open. Each method that touches the database or the paths
 * takes m_dbMutex before m_mutex, which guards only the staging map, so staging never waits for a
 * write. An empty m_path, before a usable Init or after DeleteFolder, turns loads and writes into
 * no-ops.
 */
#include "store/sub_task_db.h"

#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/path_text.h"
#include "base/private_paths.h"
#include "store/sqlite_db.h"
#include "store/store_connection.h"

#include <filesystem>
#include <system_error>

namespace {

SqlStatement InsertSubTask(const SubTaskSummary& summary) {
    // The values follow the column order of kSubTaskTableSql; the two empty strings at the end
    // fill reserved1 and reserved2.
    SqlStatement statement("insert into subtask_v1 values( ");
    statement.Text("  '%s'", summary.path, true)
        .Int(", %d", summary.state)
        .Uint64(", %llu", summary.size)
        .Int(", %d", summary.is_folder ? 1 : 0)
        .Text(", '%s'", summary.json, true)
        .Text(", '%s'", summary.finger_mark)
        .Raw(", '', '' );");
    return statement;
}

SqlStatement UpdateSubTask(const SubTaskSummary& summary) {
    // The row is matched by path, the primary key. A summary with no stored row updates nothing,
    // so only rows that SaveAll wrote change.
    SqlStatement statement("update subtask_v1 set");
    statement.Int("  state=%d", summary.state)
        .Uint64(", size=%llu", summary.size)
        .Int(", is_folder=%d", summary.is_folder ? 1 : 0)
        .Text(", sub_task_info='%s'", summary.json, true)
        .Text(", finger_mark='%s'", summary.finger_mark)
        .Text("  where path='%s'", summary.path, true)
        .Raw(";");
    return statement;
}

// The collection a stored row belongs to, and the state it is given.
SubTaskMap& Place(SubTaskSummary& summary, SubTaskMap& waiting, SubTaskMap& completed,
                  SubTaskMap& active) {
    // For example, a Completed row goes to completed as it is. A row in another non-Waiting state
    // with no JSON goes to active, reset to Waiting. A Waiting row with empty JSON goes to
    // waiting.
    if (summary.state == kStateCompleted) {
        return completed;
    }
    const bool withDetails = !summary.json.empty() || summary.state != kStateWaiting;
    summary.state = kStateWaiting;
    return withDetails ? active : waiting;
}

} // namespace

CSubTaskDB::CSubTaskDB() = default;

CSubTaskDB::~CSubTaskDB() = default;

void CSubTaskDB::Init(const std::string& taskId) {
    // The kept connection is closed first, so no later flush writes into the database of a task
    // this object served before.
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    CloseConnectionLocked();
    const std::string dataFolder = GetEngineContext().settings.DataFolder();
    // The id becomes a folder name: one plain segment only.
    if (dataFolder.empty() || taskId.empty() || taskId == "." || taskId == ".." ||
        taskId.find_first_of("/\\") != std::string::npos ||
        taskId.find('\0') != std::string::npos) {
        // The paths stay as they were. On a fresh object, each later call then finds an empty path
        // and stores nothing.
        return;
    }
    m_folder = PathText(dataFolder).Append(taskId).Text();
    m_path = PathText(m_folder).Append("subtasks.db").Text();
    // A new path needs its folder and table checked again by Open.
    m_tableReady = false;
    std::string current;
    try {
        CppSQLite3DB db;
        // This connection is opened only to make the folder and the table, and it closes at the
        // end of the block. If it fails, m_tableReady stays false and the next Open tries again.
        Open(db, current);
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, current);
    }
}

// Opens the database; a table that could not be made before is made now, with its folder.
void CSubTaskDB::Open(CppSQLite3DB& db, std::string& current) {
    // A failure while making the folder, opening the database or creating the table is logged with
    // the table's create text.
    current = kSubTaskTableSql;
    if (!m_tableReady) {
        // The folder is made only until the table has been made once; after that it is taken to
        // exist.
        EnsurePrivateFolder(m_folder);
    }
    OpenStoreDb(db, m_path);
    if (!m_tableReady) {
        EnsureStoreTable(db, "subtask_v1", kSubTaskTableSql);
        m_tableReady = true;
    }
}

bool CSubTaskDB::Load(SubTaskMap& waiting, SubTaskMap& completed, SubTaskMap& active) {
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    if (m_path.empty()) {
        return true;
    }
    const SqlStatement select("select * from subtask_v1 ;");
    std::string current;
    try {
        CppSQLite3DB db;
        Open(db, current);
        current = select.LogText();
        // Rows are added to the caller's maps; the maps are not cleared first.
        for (CppSQLite3Query query = db.ExecQuery(select); !query.Eof(); query.NextRow()) {
            SubTaskSummary summary;
            summary.path = query.GetStringField("path");
            summary.state = static_cast<std::uint32_t>(query.GetIntField("state"));
            summary.size = static_cast<std::uint64_t>(query.GetInt64Field("size"));
            summary.is_folder = query.GetIntField("is_folder") != 0;
            summary.finger_mark = query.GetStringField("finger_mark");
            if (summary.state != kStateCompleted) {
                summary.json = query.GetStringField("sub_task_info");
            }
            SubTaskMap& collection = Place(summary, waiting, completed, active);
            // A path already present in the chosen map is replaced by the stored row.
            collection.insert_or_assign(summary.path, std::move(summary));
        }
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, current);
        return false;
    }
    return true;
}

void CSubTaskDB::Save(const SubTaskSummary& summary) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A later save of the same path replaces the earlier staged copy.
        m_staging.insert_or_assign(summary.path, summary);
    }
    if (StoreFlushDue(m_lastFlush)) {
        DoSave();
    }
}

void CSubTaskDB::DoSave() {
    // The time is stamped before waiting for the lock, so Save calls made meanwhile do not also
    // start a flush.
    m_lastFlush.store(EngineNow());
    // The database lock comes first, so two flushes cannot write their batches out of order;
    // staging goes on meanwhile.
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    SubTaskMap batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap leaves staging empty, so summaries staged while this batch is written go to the
        // next flush.
        batch.swap(m_staging);
    }
    if (batch.empty() || m_path.empty()) {
        return; // nothing staged, no data folder, or the task's store was deleted
    }
    std::string current;
    try {
        // A connection is made on the first flush after Init, after a failure or after
        // CloseConnection, and is then kept for later flushes.
        if (m_saveDb == nullptr) {
            auto db = std::make_unique<CppSQLite3DB>();
            Open(*db, current);
            m_saveDb = std::move(db);
        }
        CppSQLite3DB& db = *m_saveDb;
        InStoreTransaction(db, current, [&] {
            for (const auto& [path, summary] : batch) {
                ExecNoted(db, UpdateSubTask(summary), current);
            }
        });
        LogStoreLine("CSubTaskDB::DoSave:" + m_path);
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, current);
        // A connection in a failed state is not used again.
        CloseConnectionLocked();
        // Kept for the next flush, unless a newer copy was staged meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        // std::map::merge moves only the paths not already staged, so a newer copy staged during
        // the write wins; the rest of the batch is dropped.
        m_staging.merge(batch);
    }
}

void CSubTaskDB::CloseConnection() {
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    CloseConnectionLocked();
}

void CSubTaskDB::CloseConnectionLocked() {
    // Callers must hold m_dbMutex.
    m_saveDb.reset(); // closing ends a transaction a failure left open
}

bool CSubTaskDB::SaveAll(const SubTaskMap& waiting, const SubTaskMap& completed,
                         const SubTaskMap& active) {
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    if (m_path.empty()) {
        return true;
    }
    std::string current;
    try {
        CppSQLite3DB db;
        Open(db, current);
        InStoreTransaction(db, current, [&] {
            // Rows of sub-tasks that are missing from all three collections are removed by this
            // delete.
            ExecNoted(db, SqlStatement("DELETE FROM subtask_v1 ;"), current);
            for (const SubTaskMap* collection : {&completed, &active, &waiting}) {
                for (const auto& [path, summary] : *collection) {
                    ExecNoted(db, InsertSubTask(summary), current);
                }
            }
        });
        LogStoreLine("CSubTaskDB::SaveAll:" + m_path);
        // The collections written hold every change staged before them.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Staging is cleared only after a successful write; if the write fails, the staged changes
        // stay for DoSave.
        m_staging.clear();
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, current);
        return false;
    }
    return true;
}

void CSubTaskDB::DeleteFolder() {
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    if (m_folder.empty()) {
        return;
    }
    // The kept connection is closed before its file is removed.
    CloseConnectionLocked();
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
    if (error) {
        EngineLogF(kEngineLogError, "CSubTaskDB::DeleteFolder:%s:%s", m_folder.c_str(),
                   error.message().c_str());
    }
    // With the paths empty, Load and SaveAll return at once, and DoSave drops whatever it takes
    // from staging.
    m_folder.clear();
    m_path.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_staging.clear();
}

std::string CSubTaskDB::DatabasePath() const {
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    return m_path;
}

std::string CSubTaskDB::FolderPath() const {
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    return m_folder;
}

std::size_t CSubTaskDB::StagedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_staging.size();
}
