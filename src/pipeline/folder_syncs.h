#pragma once

#include <cstdint>
#include <map>
#include <utility>

// Folders whose entries changed (files renamed into them), each synced once however many files
// it took: one device round trip per folder and batch instead of one per file.
class CFolderSyncs {
public:
    CFolderSyncs() = default;
    ~CFolderSyncs();
    CFolderSyncs(const CFolderSyncs&) = delete;
    CFolderSyncs& operator=(const CFolderSyncs&) = delete;

    // Keeps a handle of the folder (the caller's stays its own) unless it holds the folder
    // already. False when no handle could be had: the caller syncs the folder itself.
    bool Add(int folderHandle);
    // Syncs every folder held and lets go of them. False when a sync failed (the last file
    // error tells why); the others are synced all the same.
    bool SyncAll();
    std::size_t Count() const { return m_folders.size(); }

private:
    void CloseAll();

    // (device, inode) -> handle
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> m_folders;
};
