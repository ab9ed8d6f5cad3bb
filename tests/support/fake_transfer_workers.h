/*
 * Implements ITransferWorkers in memory. It records prepare, stop, delete and finish requests as
 * lists of ids or paths, and it keeps every started part worker as a Range owned by a deque that
 * only grows. Ended and stopped workers stay in the deque, so Ranges shows the full history. One
 * mutex guards all of this state, including the Worker objects, whose methods lock their owner's
 * mutex. SplitAt adds the new copy through AddLocked while it already holds that lock.
 */
#pragma once

#include "engine/file_finishing.h"
#include "engine/transfer_workers.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Stands in for the download pipeline: records what the engine core asks for and keeps "part
// workers" that never move on their own. Tests end them, move their offsets, or script what a
// preparation does. Every member is safe to use from the test thread while the dispatcher runs.
class FakeTransferWorkers final : public ITransferWorkers {
public:
    // A worker covers bytes from current up to end, while start keeps where it began. stopped
    // means a stop was asked for, and ended means it no longer counts as live.
    struct Range {
        std::string taskId;
        std::string path;
        std::uint64_t start = 0;
        std::uint64_t current = 0;
        std::uint64_t end = 0;
        std::uint32_t partSize = 0;
        bool stopped = false;
        bool ended = false;
        std::string validator;
    };

    // Called on the dispatcher thread for every StartPrepare, with the task's record.
    void OnPrepare(std::function<void(const CTaskInfo&)> onPrepare) {
        std::lock_guard lock(m_mutex);
        m_onPrepare = std::move(onPrepare);
    }

    bool StartPrepare(const CTaskInfo& task) override {
        std::function<void(const CTaskInfo&)> onPrepare;
        {
            std::lock_guard lock(m_mutex);
            // The failure flag is checked before recording, so a failed preparation never appears
            // in Prepared.
            if (m_prepareFails) {
                return false;
            }
            m_prepared.push_back(task.task_id);
            onPrepare = m_onPrepare;
        }
        if (onPrepare) {
            // The hook runs outside the lock, so it may call other members of this object; the
            // mutex is not recursive, so calling them under the lock would deadlock.
            onPrepare(task);
        }
        return true;
    }
    bool IsPreparing(const std::string& taskId) const override {
        std::lock_guard lock(m_mutex);
        return m_stillPreparing.contains(taskId);
    }
    void StopPrepare(const std::string& taskId) override {
        std::lock_guard lock(m_mutex);
        m_stoppedPrepare.push_back(taskId);
    }

    void StartPartWorker(const RangeRequest& range) override {
        std::lock_guard lock(m_mutex);
        // A new worker starts with current equal to start, so it has made no progress.
        AddLocked(Range{range.taskId, range.subTaskPath, range.start, range.start, range.end,
                        range.partSize, false, false, range.validator});
    }
    std::size_t CountPartWorkers(const std::string& taskId) const override {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const auto& worker : m_workers) {
            // An empty id counts workers of every task. Stopped workers that have not ended still
            // count.
            if (!worker->range.ended && (taskId.empty() || worker->range.taskId == taskId)) {
                ++count;
            }
        }
        return count;
    }
    void StopPartWorkers(const std::string& taskId) override {
        std::lock_guard lock(m_mutex);
        for (const auto& worker : m_workers) {
            if (worker->range.taskId == taskId) {
                worker->range.stopped = true;
                // A task-wide stop also ends the workers. StopSubTaskWorkers only marks them
                // stopped, so those workers keep counting until EndWorkers.
                worker->range.ended = true;
            }
        }
    }
    std::size_t CountSubTaskWorkers(const std::string& taskId,
                                    const std::string& subTaskPath) const override {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_workers.begin(), m_workers.end(), [&](const auto& worker) {
                return !worker->range.ended && worker->range.taskId == taskId &&
                       worker->range.path == subTaskPath;
            }));
    }
    void StopSubTaskWorkers(const std::string& taskId, const std::string& subTaskPath) override {
        std::lock_guard lock(m_mutex);
        for (const auto& worker : m_workers) {
            if (worker->range.taskId == taskId && worker->range.path == subTaskPath) {
                worker->range.stopped = true;
            }
        }
    }
    IRangeWorker* FindLargestRange() override {
        std::lock_guard lock(m_mutex);
        Worker* largest = nullptr;
        std::uint64_t longest = 0;
        for (const auto& worker : m_workers) {
            const Range& range = worker->range;
            if (range.ended || range.stopped) {
                continue;
            }
            const std::uint64_t remaining =
                range.end > range.current ? range.end - range.current : 0;
            // The strict comparison keeps the earliest of equal candidates. The first live worker
            // is taken even with 0 bytes remaining, and null is returned when no worker is live.
            if (largest == nullptr || remaining > longest) {
                largest = worker.get();
                longest = remaining;
            }
        }
        return largest;
    }

    void DeleteTempFile(const CSubTaskInfo& sub) override {
        std::lock_guard lock(m_mutex);
        m_deletedTemp.push_back(sub.sub_task_path);
    }
    // Names the file at once: the report is queued before this returns.
    void FinishDownload(const CSubTaskInfo& sub) override {
        int code = 0;
        {
            std::lock_guard lock(m_mutex);
            m_finished.push_back(sub.sub_task_path);
            code = m_finishError;
        }
        // The report is queued after the lock is released. Its code is the one set by
        // SetFinishError, 0 until then.
        QueueFileFinished(sub.task_id, sub.sub_task_path, code);
    }

    // Test controls and observations.
    void SetPrepareFails(bool fails) {
        std::lock_guard lock(m_mutex);
        m_prepareFails = fails;
    }
    // An earlier preparation of the task is still registered (stopping).
    void SetStillPreparing(const std::string& taskId, bool preparing) {
        std::lock_guard lock(m_mutex);
        if (preparing) {
            m_stillPreparing.insert(taskId);
        } else {
            m_stillPreparing.erase(taskId);
        }
    }
    void SetFinishError(int code) {
        std::lock_guard lock(m_mutex);
        m_finishError = code;
    }
    // Every worker ever started, in start order (split copies included).
    std::vector<Range> Ranges() const {
        std::lock_guard lock(m_mutex);
        std::vector<Range> ranges;
        for (const auto& worker : m_workers) {
            ranges.push_back(worker->range);
        }
        return ranges;
    }
    std::vector<Range> LiveRanges() const {
        std::vector<Range> live = Ranges();
        // Live means not ended, so workers that are stopped but not ended are included.
        std::erase_if(live, [](const Range& range) { return range.ended; });
        return live;
    }
    // Ends the task's workers (all of them for an empty id) as if their jobs had returned.
    void EndWorkers(const std::string& taskId = std::string()) {
        std::lock_guard lock(m_mutex);
        for (const auto& worker : m_workers) {
            if (taskId.empty() || worker->range.taskId == taskId) {
                worker->range.ended = true;
            }
        }
    }
    std::vector<std::string> Prepared() const { return Copy(m_prepared); }
    std::vector<std::string> StoppedPrepare() const { return Copy(m_stoppedPrepare); }
    std::vector<std::string> DeletedTemp() const { return Copy(m_deletedTemp); }
    std::vector<std::string> Finished() const { return Copy(m_finished); }

private:
    struct Worker final : IRangeWorker {
        Worker(FakeTransferWorkers& owner, Range r) : owner(owner), range(std::move(r)) {}
        // The dispatcher calls these while it holds a pointer from FindLargestRange.
        std::uint64_t CurrentOffset() const override {
            std::lock_guard lock(owner.m_mutex);
            return range.current;
        }
        std::uint64_t EndOffset() const override {
            std::lock_guard lock(owner.m_mutex);
            return range.end;
        }
        std::uint32_t PartSize() const override {
            std::lock_guard lock(owner.m_mutex);
            return range.partSize;
        }
        bool SplitAt(std::uint64_t split) override {
            std::lock_guard lock(owner.m_mutex);
            // The split point must lie strictly between current and end. Example: with current 100
            // and end 400, a split at 250 leaves this worker covering 100..250 and adds a copy
            // covering 250..400 with current 250. A split at 100 or at 400 is refused.
            if (range.stopped || range.ended || split <= range.current || split >= range.end) {
                return false;
            }
            Range copy = range;
            copy.start = split;
            copy.current = split;
            range.end = split;
            // AddLocked takes no lock itself, so calling it here under the held lock is correct.
            // The deque keeps earlier elements in place on push_back, so pointers already handed
            // out stay valid.
            owner.AddLocked(std::move(copy));
            return true;
        }
        FakeTransferWorkers& owner;
        Range range;
    };

    void AddLocked(Range range) {
        m_workers.push_back(std::make_unique<Worker>(*this, std::move(range)));
    }
    std::vector<std::string> Copy(const std::vector<std::string>& values) const {
        // The copy is taken under the lock, so the test thread sees a consistent list while the
        // dispatcher may be appending to it.
        std::lock_guard lock(m_mutex);
        return values;
    }

    mutable std::mutex m_mutex;
    std::function<void(const CTaskInfo&)> m_onPrepare;
    std::deque<std::unique_ptr<Worker>> m_workers; // never shrinks: pointers stay valid
    std::vector<std::string> m_prepared;
    std::vector<std::string> m_stoppedPrepare;
    std::vector<std::string> m_deletedTemp;
    std::vector<std::string> m_finished;
    int m_finishError = 0;
    bool m_prepareFails = false;
    std::set<std::string> m_stillPreparing;
};
