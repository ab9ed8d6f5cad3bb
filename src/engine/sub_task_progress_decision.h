#pragma once

#include <cstdint>

// What a sub-task's progress report found, with the report's parts and fields already applied to
// a copy of the sub-task.
struct SubTaskProgressFacts {
    std::uint32_t reportedState = 0; // the report's state; 0: none
    std::uint32_t taskState = 0;
    std::uint32_t subTaskState = 0; // the sub-task's own, before the report
    bool partsChanged = false;      // the report names done or undone parts
    bool hasAllParts = false;       // every part of the file is done, with the report's parts
    bool syncFinished = false;      // the report moves the sync state to finished
    bool incrementalSync = false;   // the transfer method, with the report's, syncs increments
    bool isUpload = false;
    bool isFolder = false;
    bool fileFinished = false; // the report is the finishing step's: the file has its name
};

// The state a report gives its sub-task and the effects that come with it.
struct SubTaskProgressOutcome {
    std::uint32_t nextState = 0; // 0: the state stays
    bool completes = false;      // nextState is Completed
    // The downloaded file is to be given its final name; the finishing step's report completes
    // the sub-task.
    bool finishDownload = false;
    bool reportSuccess = false; // the completed transfer goes to the action records
};

// A report that a worker started counts only while the task runs and the sub-task waits or
// works; a download with all its parts completes unless its state (the report's, else its own)
// is past working, a file only once named (finishDownload, then the finishing step's report);
// a finished incremental sync completes.
SubTaskProgressOutcome DecideSubTaskProgress(const SubTaskProgressFacts& facts);
