#pragma once

#include "base/engine_context.h"
#include "engine/changed_id_sets.h"
#include "engine/changer_cleanup.h"
#include "engine/dispatch_task_worker.h"
#include "engine/running_engine.h"
#include "engine/runtime_context.h"
#include "engine/task_mgr.h"
#include "engine/task_mgr_events.h"
#include "engine/worker_base.h"
#include "support/fake_transfer_workers.h"
#include "support/store_fixture.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline constexpr std::uint64_t kMiB = 1048576;

// What the container tells the engine, kept as the transfer manager keeps it.
class CTestTaskEvents final : public ITaskMgrEvents {
public:
    void AddChangedTaskId(const std::string& groupId, const std::string& taskId) override {
        m_changed.AddTask(groupId, taskId);
    }
    void AddChangedSubTaskId(const std::string& taskId, const std::string& path) override {
        m_changed.AddSubTask(taskId, path);
    }
    void QueueDeleteTaskDb(const std::string& taskId) override {
        QueueNew<CChangerDeleteTaskDb>(taskId);
    }
    std::set<std::string> TakeTasks(const std::string& groupId) {
        return m_changed.TakeTasks(groupId);
    }

private:
    CChangedIdSets m_changed;
};

// The engine core without its threads: a task container told to the transfer manager, a
// dispatcher that is not started (tests apply its queued changes and run its passes
// themselves), fake transfer workers, and the store fixture's data folder and test clock.
class RuntimeTest : public StoreTest {
protected:
    static constexpr const char* kGroup = "G1";
    static constexpr const char* kBase = "https://svc.test/v2/delivery/download/CODE/Root";

    void SetUp() override {
        StoreTest::SetUp();
        SetTransferWorkers(&m_workers);
        RuntimeContext& context = GetRuntimeContext();
        context.taskEvents.store(&m_events);
        m_tasks = std::make_unique<CTaskMgr>(&m_events);
        context.taskMgr.store(m_tasks.get());
        m_dispatcher = std::make_unique<CDispatchTaskWorker>(*m_tasks);
        context.dispatcher.store(m_dispatcher.get());
    }
    void TearDown() override {
        // A worker that has left its registry may still be waking the dispatcher: join every
        // worker thread before the dispatcher goes, as the engine's shut-down does.
        EXPECT_EQ(TerminateAllWorkers(), 0u);
        ReapFinishedWorkers();
        RuntimeContext& context = GetRuntimeContext();
        context.dispatcher.store(nullptr);
        context.taskMgr.store(nullptr);
        context.taskEvents.store(nullptr);
        m_dispatcher.reset();
        m_tasks.reset();
        SetTransferWorkers(nullptr);
        StoreTest::TearDown();
    }

    // A link folder task saved below the data folder, in the given state, without sub-tasks.
    CTaskInfo AddFolderTask(const std::string& id, std::uint32_t state,
                            std::uint64_t addTime = kStart) {
        CTaskInfo task;
        task.task_id = id;
        task.state = state;
        task.is_folder = true;
        task.add_time = addTime;
        task.priority = 1;
        task.group_id = kGroup;
        task.box_file.path = kBase;
        task.box_file.metaurl = "https://svc.test/v2/delivery/metadata/CODE/Root";
        task.local_file.path = m_dir.File("save/" + id);
        m_tasks->AddTask(task, true, true);
        return task;
    }

    // Adds file sub-tasks (name, size) or folders (size -1) below the task's service path and
    // commits them.
    void AddSubTasks(const std::string& taskId,
                     const std::vector<std::pair<std::string, std::int64_t>>& items,
                     const std::string& base = kBase) {
        const std::shared_ptr<CTaskEntry> entry = m_tasks->FindTask(taskId);
        ASSERT_NE(entry, nullptr);
        for (const auto& [name, size] : items) {
            entry->AddSubTask(base + "/" + name, size < 0 ? 0 : static_cast<std::uint64_t>(size),
                              size < 0, "FP");
        }
        ASSERT_TRUE(entry->CommitSubTasks());
    }

    static std::string SubPath(const std::string& name) { return std::string(kBase) + "/" + name; }

    std::uint32_t StateOf(const std::string& taskId) const {
        CTaskInfo task;
        return m_tasks->GetTask(taskId, task) ? task.state : kStateNone;
    }
    CTaskInfo TaskOf(const std::string& taskId) const {
        CTaskInfo task;
        m_tasks->GetTask(taskId, task);
        return task;
    }
    CSubTaskInfo SubTaskOf(const std::string& taskId, const std::string& name) const {
        CSubTaskInfo sub;
        m_tasks->GetSubTaskOf(taskId, SubPath(name), sub);
        return sub;
    }

    void Apply() { m_dispatcher->ApplyQueuedChanges(); }
    void Pass() { m_dispatcher->RunPass(); }

    CTestTaskEvents m_events;
    FakeTransferWorkers m_workers;
    std::unique_ptr<CTaskMgr> m_tasks;
    std::unique_ptr<CDispatchTaskWorker> m_dispatcher;
};
