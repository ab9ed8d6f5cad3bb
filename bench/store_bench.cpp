// The task stores with a folder task of 10,000 files: writing the whole sub-task table, reading
// it back into the task's collections, and flushing 10,000 staged changes. The peer is SQLite
// itself doing the same rows with one reused prepared statement in one transaction: the floor
// that any store on this library pays.
#include "bench_ratio.h"

#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "engine/task_mgr.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kSubTasks = 10000;
constexpr std::uint64_t kFileSize = 64ull << 20; // 64 parts each

// Incremented by CountCommits while BM_FlushStaged holds the log hook, and reset to zero just
// before that benchmark's loop.
std::atomic<int> g_commits{0};

// Each log line whose text begins with the DoSave tag adds one. BM_FlushStaged divides the total
// by its iteration count.
void CountCommits(int, const char* text) {
    if (std::string_view(text).starts_with("CSubTaskDB::DoSave:")) {
        g_commits.fetch_add(1);
    }
}

// Spreads the rows over 100 folders by i % 100, so i = 4321 gives "/Docs/folder21/file4321.bin".
// Each i yields a distinct path, which keeps the primary keys unique.
std::string Path(int i) {
    return "/Docs/folder" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin";
}

// One data folder for the run, removed at exit.
class BenchFolder {
public:
    // mkdtemp replaces the XXXXXX in the array itself. The data folder option is set here so that
    // every store and database created afterwards writes under this folder.
    BenchFolder() {
        char pattern[] = "/tmp/parvex-bench-XXXXXX";
        m_path = mkdtemp(pattern);
        GetEngineContext().settings.SetOption(kOptionDataFolder, m_path);
    }
    ~BenchFolder() { std::filesystem::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The function-local static is built on the first call and destroyed after main returns, which is
// when the folder is removed.
BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

CTaskInfo FolderTask(const std::string& id) {
    CTaskInfo task;
    task.task_id = id;
    task.state = kStateWorking;
    task.add_time = 1;
    task.is_folder = true;
    task.box_file.path = "/Docs";
    task.local_file.path = Folder().Path() + "/save/Docs";
    return task;
}

// A task of 10,000 files: 4,000 done, 3,000 under way with their part bitmaps, 3,000 waiting.
struct LoadedTask {
    std::unique_ptr<CTaskMgr> mgr = std::make_unique<CTaskMgr>();
    std::shared_ptr<CTaskEntry> entry;

    // The order matters: all rows are added, committed and flushed first, and only then are 7,000
    // of them read back, changed and flushed a second time.
    explicit LoadedTask(const std::string& id) {
        SetEngineClockForTesting(1'700'000'000'000); // no flush on its own while staging
        entry = mgr->AddTask(FolderTask(id), false, true);
        for (int i = 0; i < kSubTasks; ++i) {
            entry->AddSubTask(Path(i), kFileSize, false, "fingerprint-" + std::to_string(i));
        }
        entry->CommitSubTasks();
        entry->FlushSubTasks();
        // Rows 0 to 3,999 become completed, 4,000 to 6,999 working, and 7,000 to 9,999 keep the
        // state they were added with.
        for (int i = 0; i < 7000; ++i) {
            CSubTaskInfo sub;
            entry->GetSubTask(Path(i), sub);
            // Stepping by two marks parts 0, 2, …, 62, which is 32 of the 64 parts.
            for (std::size_t part = 0; part < 64; part += 2) {
                sub.trans_bitmap.Set(part);
            }
            sub.state = i < 4000 ? kStateCompleted : kStateWorking;
            entry->StoreSubTask(sub);
        }
        entry->FlushSubTasks();
    }
};

// Each iteration writes the whole 10,000-row table again. BM_SqliteInsert is its peer.
void BM_SaveAll(benchmark::State& state) {
    LoadedTask task("SAVEALL");
    for (auto _ : state) {
        task.entry->CommitSubTasks();
    }
}

void BM_LoadSubTasks(benchmark::State& state) {
    LoadedTask task("LOAD");
    for (auto _ : state) {
        task.entry->LoadSubTasks();
    }
    // Shifting right by 20 turns bytes into whole MiB, dropping any remainder.
    state.counters["complete_MiB"] = static_cast<double>(task.entry->Info().complete_bytes >> 20);
}

void BM_FlushStaged(benchmark::State& state) {
    LoadedTask task("FLUSH");
    // SubTaskStore returns a const reference, but Save and DoSave are called on the store
    // directly.
    CSubTaskDB& store = const_cast<CSubTaskDB&>(task.entry->SubTaskStore());
    SetEngineLogHook(&CountCommits);
    g_commits.store(0);
    int round = 0;
    for (auto _ : state) {
        // Staging is left out of the timing, so only DoSave is measured.
        state.PauseTiming();
        // This covers rows 4,000 to 9,999, the same 6,000 rows that BM_SqliteUpdate rewrites.
        for (int i = 4000; i < kSubTasks; ++i) {
            SubTaskSummary summary;
            summary.path = Path(i);
            summary.state = kStateWorking;
            summary.size = kFileSize;
            // The round number changes on every iteration, so each staged JSON differs from the
            // one already stored.
            summary.json = "{\"round\":" + std::to_string(round) + "}";
            store.Save(summary);
        }
        ++round;
        state.ResumeTiming();
        store.DoSave();
    }
    // The hook is removed before the counter is read, so later log lines do not add to it.
    SetEngineLogHook(nullptr);
    state.counters["commits_per_flush"] =
        static_cast<double>(g_commits.load()) / static_cast<double>(state.iterations());
}

// The peer: plain SQLite on an identical table.
class RawDb {
public:
    // Each peer opens its own file name, so the insert, select and update benchmarks never share a
    // table.
    explicit RawDb(const std::string& name) {
        const std::string path = Folder().Path() + "/" + name + ".db";
        sqlite3_open(path.c_str(), &m_db);
        Exec("PRAGMA synchronous = OFF; ");
        Exec(" CREATE TABLE IF NOT EXISTS [subtask_v1](   [path] text PRIMARY KEY, [state] "
             "integer, [size] bigint, [is_folder] smallint, [sub_task_info] text, [finger_mark] "
             "text, [reserved1] text, [reserved2] text ); ");
    }
    ~RawDb() { sqlite3_close(m_db); }
    void Exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        return statement;
    }

    // Every row as the store writes it after a preparation.
    void WriteAll() {
        // Everything runs in one transaction. The DELETE empties the table first, so repeated
        // iterations insert fresh rows instead of colliding on the path primary key.
        Exec("BEGIN");
        Exec("DELETE FROM subtask_v1 ;");
        sqlite3_stmt* insert = Prepare("insert into subtask_v1 values(?, ?, ?, ?, ?, ?, '', '')");
        for (int i = 0; i < kSubTasks; ++i) {
            const std::string path = Path(i);
            const std::string finger = "fingerprint-" + std::to_string(i);
            // SQLITE_TRANSIENT makes SQLite copy the text, because path and finger are destroyed
            // at the end of each loop. The literal "" can stay SQLITE_STATIC.
            sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, kStateWaiting);
            sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(kFileSize));
            sqlite3_bind_int(insert, 4, 0);
            sqlite3_bind_text(insert, 5, "", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, finger.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // Resetting lets the one prepared statement be bound and stepped again for the next
            // row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }

private:
    sqlite3* m_db = nullptr;
};

void BM_SqliteInsert(benchmark::State& state) {
    RawDb db("insert");
    for (auto _ : state) {
        db.WriteAll();
    }
}

void BM_SqliteSelect(benchmark::State& state) {
    RawDb db("select");
    db.WriteAll();
    for (auto _ : state) {
        // The statement is prepared on every iteration. Each text column is copied into a
        // std::string, the copies a store makes when filling its collections.
        sqlite3_stmt* select = db.Prepare("select * from subtask_v1 ;");
        std::uint64_t total = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            std::string path(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
            std::string info(reinterpret_cast<const char*>(sqlite3_column_text(select, 4)));
            std::string finger(reinterpret_cast<const char*>(sqlite3_column_text(select, 5)));
            total += static_cast<std::uint64_t>(sqlite3_column_int64(select, 2)) + path.size() +
                     info.size() + finger.size();
        }
        sqlite3_finalize(select);
        // Folding every value into total and passing it here keeps the reads from being optimised
        // away.
        benchmark::DoNotOptimize(total);
    }
}

void BM_SqliteUpdate(benchmark::State& state) {
    RawDb db("update");
    db.WriteAll();
    int round = 0;
    for (auto _ : state) {
        db.Exec("BEGIN");
        // The placeholders follow the SET order, with the path last, so index 6 binds the WHERE
        // key.
        sqlite3_stmt* update = db.Prepare("update subtask_v1 set state=?, size=?, is_folder=?, "
                                          "sub_task_info=?, finger_mark=? where path=?");
        for (int i = 4000; i < kSubTasks; ++i) {
            const std::string path = Path(i);
            const std::string json = "{\"round\":" + std::to_string(round) + "}";
            sqlite3_bind_int(update, 1, kStateWorking);
            sqlite3_bind_int64(update, 2, static_cast<sqlite3_int64>(kFileSize));
            sqlite3_bind_int(update, 3, 0);
            sqlite3_bind_text(update, 4, json.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 5, "", -1, SQLITE_STATIC);
            sqlite3_bind_text(update, 6, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        db.Exec("COMMIT");
        ++round;
    }
}

// The registrations place each store benchmark next to its SQLite peer.
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSubTasks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushStaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteUpdate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Called first so the data folder option is set before any benchmark creates a store. Each
    // pair below puts a store benchmark with its SQLite peer.
    Folder();
    return RunWithRatios(argc, argv,
                         {{"BM_SaveAll", "BM_SqliteInsert"},
                          {"BM_LoadSubTasks", "BM_SqliteSelect"},
                          {"BM_FlushStaged", "BM_SqliteUpdate"}});
}
