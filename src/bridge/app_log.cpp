/*
 * Keeps one log object for the whole process. OpenAppLog builds it under a lock, and GetAppLog
 * reads it without locking through an atomic pointer. CloseAppLog only stops the writer thread and
 * never deletes the object, so every pointer handed out earlier stays usable.
 */
#include "bridge/app_log.h"

#include "bridge/data_folders.h"
#include "log/sync_my_log.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace {

// Stored only after the log is fully configured and its writer has started, so any reader that
// sees a non-null pointer gets a ready log.
std::atomic<CSyncMyLog*> g_appLog{nullptr};
std::mutex g_openLock;

} // namespace

int LogLevelForFolder(const std::string& logFolder) {
    std::error_code ec;
    // A failed existence check counts the same as an absent marker and gives the error-only level.
    return std::filesystem::exists(std::filesystem::path(logFolder) / "Information", ec)
               ? kLogLevelInfo
               : kLogLevelError;
}

CSyncMyLog* OpenAppLog() {
    // Serialises creation, so two first callers cannot each build a log; a second caller waits
    // here and then returns the first one's object.
    std::lock_guard lock(g_openLock);
    if (CSyncMyLog* existing = g_appLog.load()) {
        return existing;
    }
    // Lives until the process ends: other threads may still write while it shuts down.
    auto* log = new CSyncMyLog;
    log->SetLogFile(GetLogFilePath()); // creates the data folders
    log->SetLevel(LogLevelForFolder(GetLogFolder()));
    log->SetName("Parvex");
    log->Init();
    log->StartWriteThread();
    g_appLog.store(log);
    return log;
}

CSyncMyLog* GetAppLog() {
    return g_appLog.load();
}

void CloseAppLog() {
    if (CSyncMyLog* log = g_appLog.load()) {
        // Before OpenAppLog this does nothing; the pointer stays set afterwards, so GetAppLog
        // keeps returning the stopped log.
        log->StopWriteThread();
    }
}
