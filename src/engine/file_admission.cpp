/*
 * Decides whether a file of a given size may be taken on. Any file above the item limit is
 * rejected, and a file not yet started is also rejected when it is larger than the free space
 * FreeBytesAt measures on the nearest existing ancestor of its path.
 */
#include "engine/file_admission.h"

#include "base/platform_error.h"
#include "model/part_layout.h"
#include "net/service_request.h"

#include <filesystem>
#include <limits>
#include <sys/statvfs.h>

std::uint64_t FreeBytesAt(const std::string& path) {
    std::filesystem::path at(path);
    std::error_code error;
    // Bounded by the path's own segments.
    while (!at.empty() && !std::filesystem::exists(at, error)) {
        const std::filesystem::path parent = at.parent_path();
        // At a root the parent equals the path, so without this the loop would never end.
        if (parent == at) {
            break;
        }
        at = parent;
    }
    struct statvfs info {};
    // When nothing can be measured the free space counts as unlimited, so the disk-full code is
    // never returned for it.
    if (at.empty() || ::statvfs(at.c_str(), &info) != 0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

int FileAdmissionCode(std::uint64_t size, bool started, std::uint64_t freeBytes) {
    if (size > kMaxItemSize) {
        return service_code::kUnusableReply;
    }
    // Only a file not yet started is checked against free space; the size limit applies to every
    // file.
    if (!started && size > freeBytes) {
        return platform_error::kDiskFull;
    }
    return 0;
}
