/*
 * Collects folders by their (device, inode) identity so that a batch syncs each folder once. Add
 * keeps a duplicate of the caller's handle, SyncAll syncs and then closes every handle held, and
 * the destructor closes whatever is still held.
 */
#include "pipeline/folder_syncs.h"

#include "pipeline/tovu_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CFolderSyncs::~CFolderSyncs() {
    CloseAll();
}

bool CFolderSyncs::Add(int folderHandle) {
    struct stat info {};
    if (::fstat(folderHandle, &info) != 0) {
        SetLastFileError(errno);
        return false;
    }
    const auto key = std::make_pair(static_cast<std::uint64_t>(info.st_dev),
                                    static_cast<std::uint64_t>(info.st_ino));
    // The same folder reached through another handle has the same key, so it is held and synced
    // only once.
    if (m_folders.contains(key)) {
        return true;
    }
    // F_DUPFD_CLOEXEC gives a handle of its own, which child processes do not inherit and which
    // CloseAll closes.
    const int handle = ::fcntl(folderHandle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) {
        SetLastFileError(errno);
        return false;
    }
    m_folders.emplace(key, handle);
    return true;
}

bool CFolderSyncs::SyncAll() {
    bool synced = true;
    int failure = 0;
    for (const auto& [key, handle] : m_folders) {
        if (!SyncFolder(handle)) {
            synced = false;
            // The loop goes on after a failure so every folder is still tried; only the last
            // failing folder's error is kept.
            failure = LastFileError();
        }
    }
    CloseAll();
    if (!synced) {
        SetLastFileError(failure);
    }
    return synced;
}

void CFolderSyncs::CloseAll() {
    for (const auto& [key, handle] : m_folders) {
        ::close(handle);
    }
    m_folders.clear();
}
