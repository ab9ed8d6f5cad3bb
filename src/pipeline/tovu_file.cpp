/*
 * Wraps one regular file behind a descriptor, opened either by path or by name inside a folder
 * handle, and adds free functions that walk, create and rename inside such folder handles without
 * following links. Every failure stores its errno in a per-thread slot that LastFileError reads,
 * so callers check a bool or -1 and then ask why. Open must succeed before the size, time, read,
 * write, seek and duplicate calls act. SetPath or SetLocation chooses how Exists and Open find the
 * file. WriteAt sends large aligned writes through a second O_DIRECT handle, opened lazily; Close
 * discards that handle and its counter.
 */
#include "pipeline/tovu_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Per thread, so concurrent file calls on other threads never overwrite the reason a call on this
// one failed.
thread_local int t_lastFileError = 0;

// Used as the creation mode for new files and as the mode a writer forces on an existing file; the
// umask can only narrow it further.
constexpr mode_t kPrivateMode = 0600;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600LL;

// Records errno and returns false, so a call can read as `ok || Fail()`.
bool Fail() {
    t_lastFileError = errno;
    return false;
}

// The process's file-creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t UserMask() {
    // Computed once per process and cached. A line such as "Umask:\t0022" is parsed from the text
    // after the colon in base 8 (strtoul skips the tab), giving 022. If the file cannot be read or
    // lacks the field, 022 is used.
    static const mode_t mask = [] {
        const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        char text[4096] = {};
        const ssize_t length = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0) {
            ::close(fd);
        }
        const char* field = length > 0 ? std::strstr(text, "Umask:") : nullptr;
        return field != nullptr ? static_cast<mode_t>(std::strtoul(field + 6, nullptr, 8))
                                : static_cast<mode_t>(022);
    }();
    return mask;
}

// kReadShared, or any mode other than kReadWrite, opens read-only. kOpenExisting and unknown
// dispositions add no creation flag, so a missing file fails with ENOENT.
int OpenFlags(int mode, int disposition) {
    int flags = O_CLOEXEC | (mode == CTovuFile::kReadWrite ? O_RDWR : O_RDONLY);
    switch (disposition) {
    case CTovuFile::kCreateNew:
        return flags | O_CREAT | O_EXCL;
    case CTovuFile::kCreateAlways:
        return flags | O_CREAT | O_TRUNC;
    case CTovuFile::kOpenAlways:
        return flags | O_CREAT;
    case CTovuFile::kTruncateExisting:
        return flags | O_TRUNC;
    default:
        return flags;
    }
}

} // namespace

// 0 until a file call on this thread fails; success does not reset it.
int LastFileError() {
    return t_lastFileError;
}

void SetLastFileError(int err) {
    t_lastFileError = err;
}

CTovuFile::~CTovuFile() {
    Close();
    CloseFolder();
}

bool CTovuFile::Exists() const {
    // Without a folder handle the path is checked with lstat, so a link counts as existing; ENOENT
    // is recorded as the last error as well.
    struct stat info {};
    const int done = m_folderFd >= 0
                         ? ::fstatat(m_folderFd, m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                         : ::lstat(m_path.c_str(), &info);
    return done == 0 || Fail();
}

std::int64_t CTovuFile::GetSize() const {
    struct stat info {};
    if (m_fd < 0) {
        t_lastFileError = EBADF;
        return -1;
    }
    if (::fstat(m_fd, &info) != 0) {
        Fail();
        return -1;
    }
    return info.st_size;
}

bool CTovuFile::SetSize(std::int64_t size) {
    // A negative size reports EINVAL and a closed file reports EBADF, and both are checked before
    // any system call.
    if (m_fd < 0 || size < 0) {
        t_lastFileError = m_fd < 0 ? EBADF : EINVAL;
        return false;
    }
    if (::ftruncate(m_fd, size) != 0) {
        return Fail();
    }
    // Nothing to reserve for an empty file.
    if (size == 0) {
        return true;
    }
    // The raw call, never an emulation that writes zeros over existing bytes. A file system
    // that cannot reserve blocks still has the right size.
    if (::fallocate(m_fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        return Fail();
    }
    return true;
}

std::int64_t CTovuFile::GetModifiedTime() const {
    struct stat info {};
    // Example: an mtime of 1970-01-01 00:00:00.5 gives (0 + 11644473600) * 10^7 + 5000000 =
    // 116444736005000000.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        t_lastFileError = m_fd < 0 ? EBADF : errno;
        return -1;
    }
    return (static_cast<std::int64_t>(info.st_mtim.tv_sec) + kFileTimeEpochOffset) * 10000000LL +
           info.st_mtim.tv_nsec / 100;
}

// The descriptor is stored only after every check passes, so a failed Open leaves the object
// closed.
bool CTovuFile::Open(int mode, int disposition) {
    Close();
    // Non-blocking only for the open itself: a FIFO in the way must not hang it.
    const int flags = OpenFlags(mode, disposition) | O_NOFOLLOW | O_NONBLOCK;
    const int fd = m_folderFd >= 0 ? ::openat(m_folderFd, m_name.c_str(), flags, kPrivateMode)
                                   : ::open(m_path.c_str(), flags, kPrivateMode);
    if (fd < 0) {
        // O_NOFOLLOW makes a link fail with ELOOP, which is already kNotPlainFileError. EISDIR and
        // ENXIO (a folder, or a special file that cannot be opened) are reported the same way.
        if (errno == EISDIR || errno == ENXIO) {
            errno = kNotPlainFileError;
        }
        return Fail();
    }
    struct stat info {};
    // Checked on the open descriptor, not the name, so what is checked is what was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int err = S_ISREG(info.st_mode) ? errno : kNotPlainFileError;
        ::close(fd);
        t_lastFileError = err;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A file left by an older version may be readable by others.
    if (mode == kReadWrite && (info.st_mode & 0777) != kPrivateMode) {
        ::fchmod(fd, kPrivateMode);
    }
    // A writer keeps other writers (another engine on another data folder) out of the file.
    if (mode == kReadWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another descriptor holds the lock; callers see EBUSY.
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        t_lastFileError = err;
        return false;
    }
    m_fd = fd;
    return true;
}

bool CTovuFile::IsOpen() const {
    return m_fd >= 0;
}

std::int64_t CTovuFile::Read(void* buffer, std::size_t length) {
    // A single read, which may return fewer bytes than asked and returns 0 at end of file; the
    // position advances by what was read.
    const ssize_t done = m_fd < 0 ? (errno = EBADF, -1) : ::read(m_fd, buffer, length);
    if (done < 0) {
        Fail();
    }
    return done;
}

std::int64_t CTovuFile::Write(const void* buffer, std::size_t length) {
    // A single write; a short count is returned as is, with no retry.
    const ssize_t done = m_fd < 0 ? (errno = EBADF, -1) : ::write(m_fd, buffer, length);
    if (done < 0) {
        Fail();
    }
    return done;
}

std::int64_t CTovuFile::WriteAt(const void* buffer, std::size_t length, std::uint64_t offset) {
    if (m_fd < 0) {
        t_lastFileError = EBADF;
        return -1;
    }
    const char* data = static_cast<const char*>(buffer);
    // Example: 1 MiB at offset 8192 from a 4096-aligned buffer qualifies. 1 MiB plus 1 byte,
    // offset 100, or any write under 1 MiB goes through the page cache.
    const bool blocks = length >= kDirectWriteMinimum && length % kDirectAlignment == 0 &&
                        offset % kDirectAlignment == 0 &&
                        reinterpret_cast<std::uintptr_t>(data) % kDirectAlignment == 0;
    if (blocks && DirectHandle() >= 0) {
        const std::int64_t done = WriteAll(m_directFd, data, length, offset);
        if (done >= 0) {
            ++m_directWrites;
            return done;
        }
        // Only EINVAL is taken as a refusal of direct writes; any other error is a real failure of
        // this write.
        if (t_lastFileError != EINVAL) {
            return -1;
        }
        // Refused after all (a file system that accepts the flag but not the write): the page
        // cache from now on.
        ::close(m_directFd);
        // m_directTried stays set, so this file keeps using the page cache until it is closed. The
        // whole buffer is then rewritten from its start, which also covers any part the direct
        // handle did write.
        m_directFd = -1;
    }
    return WriteAll(m_fd, data, length, offset);
}

int CTovuFile::DirectHandle() {
    // Tried once per open file; after a refusal each later call returns -1 without a new system
    // call.
    if (!m_directTried) {
        m_directTried = true;
        // The open file itself, not its name again: nothing can have been put in its place.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        m_directFd = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    }
    return m_directFd;
}

std::int64_t CTovuFile::WriteAll(int handle, const char* data, std::size_t length,
                                 std::uint64_t offset) {
    std::size_t written = 0;
    // Example: a 1 MiB write that pwrite takes as 600000 and then 448576 bytes returns 1048576; an
    // interrupted call is simply repeated.
    while (written < length) {
        const ssize_t done = ::pwrite(handle, data + written, length - written,
                                      static_cast<off_t>(offset + written));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            // A write that makes no progress is reported as a full disk so the loop cannot spin.
            if (done == 0) {
                errno = ENOSPC;
            }
            Fail();
            return -1;
        }
        written += static_cast<std::size_t>(done);
    }
    return static_cast<std::int64_t>(written);
}

int CTovuFile::DuplicateHandle() const {
    // The new descriptor is the lowest free one and closes on exec; it shares the file offset with
    // this object's descriptor.
    const int fd = m_fd < 0 ? (errno = EBADF, -1) : ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        Fail();
    }
    return fd;
}

void CTovuFile::Close() {
    if (m_directFd >= 0) {
        ::close(m_directFd);
        m_directFd = -1;
    }
    // Cleared so the next Open tries direct writes again and DirectWrites counts from zero.
    m_directTried = false;
    m_directWrites = 0;
    if (m_fd >= 0) {
        ::close(m_fd); // also drops the writer's lock
        m_fd = -1;
    }
}

void CTovuFile::CloseFolder() {
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
        m_folderFd = -1;
    }
}

// Takes ownership of folderHandle even when it is -1; the previous folder handle is closed first.
// Refused while a file is open, so the open descriptor always matches the location.
bool CTovuFile::SetLocation(int folderHandle, const std::string& name, const std::string& path) {
    if (IsOpen()) {
        return false;
    }
    CloseFolder();
    m_folderFd = folderHandle;
    m_name = name;
    m_path = path;
    return true;
}

bool CTovuFile::ApplyUserMask() {
    if (m_fd < 0) {
        t_lastFileError = EBADF;
        return false;
    }
    // Example: with umask 022 the file becomes 0666 & ~022 = 0644.
    return ::fchmod(m_fd, 0666 & ~UserMask()) == 0 || Fail();
}

std::int64_t CTovuFile::Seek(std::int64_t offset, int origin) {
    const off_t position = m_fd < 0 ? (errno = EBADF, -1) : ::lseek(m_fd, offset, origin);
    if (position < 0) {
        Fail();
    }
    return position;
}

bool CTovuFile::SeekToBegin() {
    // True only when the position really is 0, not merely when the seek succeeded.
    return Seek(0, SEEK_SET) == 0;
}

bool CTovuFile::SeekToEnd() {
    return Seek(0, SEEK_END) >= 0;
}

// Dropping the folder handle and name makes Exists and Open fall back to the plain path.
bool CTovuFile::SetPath(const std::string& path) {
    if (IsOpen()) {
        return false;
    }
    CloseFolder();
    m_name.clear();
    m_path = path;
    return true;
}

std::string CTovuFile::GetPath() const {
    return m_path;
}

bool IsNotPlainFileError(int err) {
    // ENOTDIR comes from a file standing where a folder of the path belongs, and EISDIR from a
    // folder where a file belongs.
    return err == kNotPlainFileError || err == ENOTDIR || err == EISDIR;
}

// Each step opens the next folder relative to the last handle and then closes the parent, so at
// most two handles are open at once. Example: "a//b/" yields the segments "a" and "b"; an empty
// relative returns the root's own handle.
int OpenFolderBelow(const std::string& root, const std::string& relative, bool create) {
    if (create && !CreateDirectories(root)) {
        return -1;
    }
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        Fail();
        return -1;
    }
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string segment = relative.substr(start, end - start);
        start = end + 1;
        if (segment.empty()) {
            continue;
        }
        // Made with 0777 so the process umask decides the final rights; an existing entry is
        // accepted here, and the openat below then rejects it unless it is a real folder.
        if (create && ::mkdirat(folder, segment.c_str(), 0777) != 0 && errno != EEXIST) {
            Fail();
            ::close(folder);
            return -1;
        }
        const int next =
            ::openat(folder, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which could change errno.
        const int err = errno;
        ::close(folder);
        if (next < 0) {
            // A link or a file where a folder belongs.
            t_lastFileError = err == ENOTDIR ? kNotPlainFileError : err;
            return -1;
        }
        folder = next;
    }
    return folder;
}

bool MoveNoReplace(int folderHandle, const std::string& from, const std::string& to) {
    if (::renameat2(folderHandle, from.c_str(), folderHandle, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE. Any other error,
    // EEXIST included, ends the move here.
    if (errno != EINVAL && errno != ENOSYS) {
        return Fail();
    }
    // A file system without the flag: a hard link is made only where nothing is.
    if (::linkat(folderHandle, from.c_str(), folderHandle, to.c_str(), 0) == 0) {
        ::unlinkat(folderHandle, from.c_str(), 0);
        return true;
    }
    // EEXIST is final; only EPERM or EOPNOTSUPP (no hard links here) lead on to the
    // check-then-rename fallback.
    if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP)) {
        return Fail();
    }
    // Neither: look, then move. Only a race with another writer could still replace.
    if (EntryExistsAt(folderHandle, to)) {
        t_lastFileError = EEXIST;
        return false;
    }
    return ::renameat(folderHandle, from.c_str(), folderHandle, to.c_str()) == 0 || Fail();
}

bool SyncFolder(int folderHandle) {
    // The handle must refer to a folder; this flushes its entry list, not the files in it.
    return ::fsync(folderHandle) == 0 || Fail();
}

bool EntryExistsAt(int folderHandle, const std::string& name) {
    struct stat info {};
    // Any error other than ENOENT (a denied lookup, for instance) also counts as present, so
    // callers treat an unknown name as taken.
    return ::fstatat(folderHandle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

bool CreateDirectories(const std::string& folder) {
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    std::error_code checked;
    // An error from create_directories is ignored when the folder exists anyway, for instance
    // because it already did.
    if (std::filesystem::is_directory(folder, checked)) {
        return true;
    }
    // A file in the way of a folder: the OS says "exists".
    t_lastFileError = created ? created.value() : EEXIST;
    return false;
}
