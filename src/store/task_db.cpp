/*
 * Keeps each task of the engine as one row of tasks.db: the task's JSON plus a few columns copied
 * out of it. Save and Delete change m_staging under m_stagingMutex. DoSave, run when due through
 * CheckSave, takes the staged copies and pending deletes together and writes them in one
 * transaction, deleting first and then updating or inserting each task. When a write fails,
 * Restage puts the batch back unless a newer save or a delete came meanwhile; m_deletedDuringFlush
 * records the deletes made since the current flush began, for that check.
 */
#include "store/task_db.h"

#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/path_text.h"
#include "base/private_paths.h"
#include "base/secret_mask.h"
#include "model/task_id.h"
#include "store/store_connection.h"

#include <filesystem>
#include <system_error>

namespace {

SqlStatement SelectTask(const std::string& id) {
    SqlStatement statement("select * from task_v2 where");
    statement.Text(" id = '%s';", id);
    return statement;
}

SqlStatement InsertTask(const CTaskInfo& task, const std::string& json) {
    SqlStatement statement("insert into task_v2 values( ");
    // The values follow the column order of kTaskTableSql; the two empty strings fill the reserved
    // columns.
    statement.Text("  '%s'", task.task_id)
        .Uint64(", %llu", task.add_time)
        .Int(", %d", task.is_upload ? 1 : 0)
        .Int(", %d", task.state)
        .Text(", '%s'", task.group_id)
        .Text(", '%s'", json, true)
        .Raw(", '', '' );");
    return statement;
}

SqlStatement UpdateTask(const CTaskInfo& task, const std::string& json) {
    SqlStatement statement("update task_v2 set");
    // Rewrites every column of the row with this id, including the id itself.
    statement.Text("  id='%s'", task.task_id)
        .Uint64(", add_time=%llu", task.add_time)
        .Int(", is_upload=%d", task.is_upload ? 1 : 0)
        .Int(", state=%d", task.state)
        .Text(", group_id='%s'", task.group_id)
        .Text(", task_info='%s'", json, true)
        .Text("where id='%s'", task.task_id)
        .Raw(";");
    return statement;
}

SqlStatement DeleteTask(const std::string& id) {
    SqlStatement statement("delete from task_v2 where");
    statement.Text(" id = '%s';", id);
    return statement;
}

} // namespace

bool CTaskDB::PreparePath() {
    // Once set, the path is kept even if the data folder setting changes later.
    if (!m_path.empty()) {
        return true;
    }
    const std::string folder = GetEngineContext().settings.DataFolder();
    if (folder.empty()) {
        return false;
    }
    EnsurePrivateFolder(folder);
    m_path = PathText(folder).Append("tasks.db").Text();
    // A newly set path needs its table checked before the first write.
    m_tableReady = false;
    return true;
}

void CTaskDB::Init() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (!PreparePath()) {
        return;
    }
    try {
        CppSQLite3DB db;
        OpenStoreDb(db, m_path);
        EnsureStoreTable(db, "task_v2", kTaskTableSql);
        // If this fails, the flag stays false and DoSave makes the table later.
        m_tableReady = true;
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, kTaskTableSql);
    }
}

bool CTaskDB::Load(std::vector<CTaskInfo>& tasks) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_path.empty()) {
        return true;
    }
    const SqlStatement select("select * from task_v2 ;");
    try {
        CppSQLite3DB db;
        OpenStoreDb(db, m_path);
        for (CppSQLite3Query query = db.ExecQuery(select); !query.Eof(); query.NextRow()) {
            CTaskInfo task;
            // A record whose JSON does not decode is logged by its stored id, cut to 64
            // characters. It is still appended, after getting its group id below.
            if (!task.FromJson(query.GetStringField("task_info"))) {
                // Kept by its group only: a record without an id is never used.
                EngineLogF(kEngineLogError, "CTaskDB::Load: unreadable task record: %.64s",
                           query.GetStringField("id").c_str());
            } else if (!IsTaskId(task.task_id)) {
                // The id names the task's folder: any other text could lead out of the data
                // folder.
                EngineLogF(kEngineLogError,
                           "CTaskDB::Load: task record with a bad id skipped: %.64s",
                           MaskSecrets(task.task_id).c_str());
                // Only records that decoded can be skipped here; undecodable ones fall through and
                // are appended.
                continue;
            }
            // The group id is taken from its own column, not from the JSON.
            task.group_id = query.GetStringField("group_id");
            tasks.push_back(std::move(task));
        }
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, select.LogText());
        return false;
    }
    return true;
}

void CTaskDB::Save(const CTaskInfo& task) {
    std::lock_guard<std::mutex> lock(m_stagingMutex);
    m_staging.insert_or_assign(task.task_id, task);
    // A save after a failed delete wins, so the row is written, not deleted.
    m_pendingDeletes.erase(task.task_id);
}

void CTaskDB::CheckSave() {
    if (StoreFlushDue(m_lastFlush)) {
        DoSave();
    }
}

void CTaskDB::DoSave() {
    // The time is stamped before the lock, so CheckSave calls made meanwhile do not start another
    // flush.
    m_lastFlush.store(EngineNow());
    // The database lock comes first, so two flushes cannot write their batches out of order.
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    std::map<std::string, CTaskInfo> batch;
    std::set<std::string> deletes;
    {
        std::lock_guard<std::mutex> lock(m_stagingMutex);
        // The deletes recorded during the previous flush no longer matter; from here the set
        // records the deletes made during this one.
        m_deletedDuringFlush.clear();
        if (m_staging.empty() && m_pendingDeletes.empty()) {
            return;
        }
        batch.swap(m_staging);
        deletes.swap(m_pendingDeletes);
    }
    // Staging has already been emptied, so without a data folder the staged tasks are dropped.
    if (!PreparePath()) {
        return; // no data folder: the engine keeps its tasks in memory only
    }
    std::string current;
    try {
        CppSQLite3DB db;
        OpenStoreDb(db, m_path);
        // Makes the table when Init failed or never ran, or when the path was set in this call.
        if (!m_tableReady) {
            current = kTaskTableSql;
            EnsureStoreTable(db, "task_v2", kTaskTableSql);
            m_tableReady = true;
        }
        WriteBatch(db, batch, deletes, current);
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, current);
        Restage(batch, deletes);
    }
}

void CTaskDB::WriteBatch(CppSQLite3DB& db, const std::map<std::string, CTaskInfo>& batch,
                         const std::set<std::string>& deletes, std::string& current) {
    InStoreTransaction(db, current, [&] {
        for (const std::string& id : deletes) {
            const SqlStatement statement = DeleteTask(id);
            ExecNoted(db, statement, current);
            LogStoreLine("CTaskDB::Delete:[" + statement.LogText() + "]");
        }
        for (const auto& [id, task] : batch) {
            const SqlStatement select = SelectTask(id);
            current = select.LogText();
            // Each task is looked up first: an existing row is updated and a new one is inserted.
            const bool exists = !db.ExecQuery(select).Eof();
            const std::string json = task.ToJson();
            const SqlStatement write = exists ? UpdateTask(task, json) : InsertTask(task, json);
            ExecNoted(db, write, current);
            LogStoreLine("CTaskDB::DoSave:[" + write.LogText() + "]");
        }
    });
}

void CTaskDB::Restage(std::map<std::string, CTaskInfo>& batch, std::set<std::string>& deletes) {
    std::lock_guard<std::mutex> lock(m_stagingMutex);
    // Example: a flush takes task A, and Delete(A) adds A to m_deletedDuringFlush while the flush
    // holds the database lock. If the flush then fails, A is left out here, so the failed write
    // cannot bring back a task that the waiting delete removes.
    for (auto& [id, task] : batch) {
        // A newer copy or a delete since the batch was taken wins over the failed write.
        if (!m_staging.contains(id) && !m_deletedDuringFlush.contains(id)) {
            m_staging.emplace(id, std::move(task));
        }
    }
    for (const std::string& id : deletes) {
        if (!m_staging.contains(id)) {
            m_pendingDeletes.insert(id);
        }
    }
}

void CTaskDB::Delete(const std::string& taskId) {
    {
        std::lock_guard<std::mutex> lock(m_stagingMutex);
        // This runs before waiting for the database lock, so a flush running now cannot restage
        // this task if it fails.
        m_staging.erase(taskId);
        m_deletedDuringFlush.insert(taskId);
    }
    std::lock_guard<std::mutex> dbLock(m_dbMutex);
    if (!PreparePath()) {
        return;
    }
    const SqlStatement statement = DeleteTask(taskId);
    try {
        CppSQLite3DB db;
        OpenStoreDb(db, m_path);
        db.ExecDml(statement);
        LogStoreLine("CTaskDB::Delete:[" + statement.LogText() + "]");
    } catch (const CppSQLite3Exception& error) {
        LogSqlError(error, statement.LogText());
        std::lock_guard<std::mutex> lock(m_stagingMutex);
        if (!m_staging.contains(taskId)) {
            // The failed delete is kept for the next flush, unless the task was saved again
            // meanwhile.
            m_pendingDeletes.insert(taskId);
        }
    }
}

std::string CTaskDB::DatabasePath() const {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return m_path;
}

std::size_t CTaskDB::StagedCount() const {
    std::lock_guard<std::mutex> lock(m_stagingMutex);
    return m_staging.size();
}
