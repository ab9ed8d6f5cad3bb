/*
 * Holds the process-wide set of transfer workers in an atomic pointer and falls back to a built-in
 * set that starts nothing. That fallback reports no workers, does nothing on stop, and passes a
 * finished download straight to QueueFileFinished.
 */
#include "engine/transfer_workers.h"

#include "engine/file_finishing.h"

#include <atomic>

namespace {

// Without a pipeline nothing is prepared or downloaded, and a finished file has nothing to
// rename.
class CNoTransferWorkers final : public ITransferWorkers {
public:
    // Returns true, though no preparation worker runs.
    bool StartPrepare(const CTaskInfo&) override { return true; }
    bool IsPreparing(const std::string&) const override { return false; }
    void StopPrepare(const std::string&) override {}
    void StartPartWorker(const RangeRequest&) override {}
    std::size_t CountPartWorkers(const std::string&) const override { return 0; }
    void StopPartWorkers(const std::string&) override {}
    IRangeWorker* FindLargestRange() override { return nullptr; }
    std::size_t CountSubTaskWorkers(const std::string&, const std::string&) const override {
        return 0;
    }
    void StopSubTaskWorkers(const std::string&, const std::string&) override {}
    void DeleteTempFile(const CSubTaskInfo&) override {}
    // The file is reported finished at once, with 0 passed to QueueFileFinished and no renaming
    // done.
    void FinishDownload(const CSubTaskInfo& sub) override {
        QueueFileFinished(sub.task_id, sub.sub_task_path, 0);
    }
};

CNoTransferWorkers g_none;
std::atomic<ITransferWorkers*> g_installed{nullptr};

} // namespace

ITransferWorkers& TransferWorkers() {
    // The pointer is loaded once, so a concurrent SetTransferWorkers cannot change it between the
    // test and the use.
    ITransferWorkers* installed = g_installed.load();
    return installed != nullptr ? *installed : g_none;
}

bool HasTransferWorkers() {
    return g_installed.load() != nullptr;
}

void SetTransferWorkers(ITransferWorkers* workers) {
    // The pointer is not owned; storing nullptr brings back the built-in set.
    g_installed.store(workers);
}
