#pragma once

#include <atomic>

class CTaskMgr;
class CDispatchTaskWorker;
class CSendActionRecordWorker;
class ITaskMgrEvents;

// The running engine's objects, for the workers and changers that report to them. Filled when
// the engine starts and cleared when it shuts down (the statistics worker and the events
// receiver live as long as the process once set).
struct RuntimeContext {
    std::atomic<CSendActionRecordWorker*> statisticsWorker{nullptr};
    std::atomic<CTaskMgr*> taskMgr{nullptr};
    std::atomic<CDispatchTaskWorker*> dispatcher{nullptr};
    std::atomic<ITaskMgrEvents*> taskEvents{nullptr};
};

RuntimeContext& GetRuntimeContext();
