#pragma once

#include "engine/worker_base.h"

#include <atomic>
#include <cstddef>

class CFolderSyncs;
class CSubTaskInfo;

// Gives downloaded files their final names off the dispatcher's thread, in batches. For each
// batch, the records of its files (every part done) are written to their tasks' stores first,
// then the files are renamed, then every folder that took one is synced once, and only then is
// each file reported finished (a sub-task report for the dispatcher). A crash after a rename so
// finds the file's parts on record and the file at its name, which the dispatcher takes as
// finished instead of fetching the file again beside itself.
//
// One worker (a thread of its own: it holds no connections worth keeping) runs while files wait
// and ends when none is left. Asked to stop, it ends after its batch; what still waits goes to
// the worker the next file starts.
class CFinishFilesWorker final : public CWorkerBase {
public:
    // Queues the file of a download sub-task whose parts are all done. A file that waits or is
    // being finished already is finished once, with one report.
    static void Post(const CSubTaskInfo& sub);
    // Files waiting or being finished (tests).
    static std::size_t PendingCount();

    ~CFinishFilesWorker() override;
    void RequestStop() override;

protected:
    void DoWork() override;
    void OnDoWorkFailed() override;

private:
    CFinishFilesWorker() = default;

    std::atomic<bool> m_stop{false};
};

// Gives one finished download its final name and adds its folder to `folders`. 0, or the
// platform code of the failure.
int FinishTaskFile(const CSubTaskInfo& sub, CFolderSyncs& folders);
