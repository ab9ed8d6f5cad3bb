#include "pipeline/part_buffer.h"
#include "pipeline/tovu_file.h"

#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMiB = 1 << 20;

// A folder on tmpfs, which refuses direct writes; empty when the machine has none.
class TmpfsFolder {
public:
    TmpfsFolder() {
        struct statfs info {};
        if (::statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC) {
            return;
        }
        std::string pattern = "/dev/shm/parvex-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TmpfsFolder() {
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Whether the folder's file system takes direct writes at all.
bool TakesDirectWrites(const std::string& folder) {
    const std::string probe = folder + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
    ::unlink(probe.c_str());
    return fd >= 0;
}

std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 31 + i / 4093);
    }
    return bytes;
}

// Writes the file of an unaligned size the way part workers do, whole parts from an aligned
// buffer (around the page cache where allowed) and others through it: a part from an address
// off the alignment, the tail, and two parts written twice, once each way, the later write
// winning. Returns the bytes the file must hold.
std::string WriteParts(CTovuFile& file) {
    const std::size_t size = 4 * kMiB + 1234;
    std::string expected = Pattern(size, 'a');
    EXPECT_TRUE(file.SetSize(static_cast<std::int64_t>(size)));
    CPartBuffer buffer(kMiB + 1);
    const auto put = [&](const std::string& bytes, std::size_t length, std::uint64_t offset,
                         bool aligned) {
        char* data = aligned ? buffer.Data() : buffer.Data() + 1;
        std::memcpy(data, bytes.data() + offset, length);
        EXPECT_EQ(file.WriteAt(data, length, offset), static_cast<std::int64_t>(length))
            << "at " << offset;
    };
    const std::string other = Pattern(size, 'z');
    put(other, kMiB, 1 * kMiB, false);
    put(expected, kMiB, 0, true);
    put(expected, kMiB, 1 * kMiB, true);
    put(expected, kMiB, 2 * kMiB, false);
    put(other, kMiB, 3 * kMiB, true);
    put(expected, kMiB, 3 * kMiB, false);
    put(expected, 1234, 4 * kMiB, true);
    return expected;
}

} // namespace

TEST(TovuFileTest, WholeAlignedPartsGoAroundThePageCacheWhereAllowedAndReadBackExactly) {
    testing_support::TempDir disk;
    TmpfsFolder tmpfs;
    struct Case {
        const char* what;
        std::string folder;
    };
    const Case cases[] = {{"temporary folder", disk.Path()}, {"tmpfs", tmpfs.Path()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder.empty()) {
            continue; // no tmpfs here
        }
        const std::string path = c.folder + "/file.bin";
        CTovuFile file;
        ASSERT_TRUE(file.SetPath(path));
        ASSERT_TRUE(file.Open(CTovuFile::kReadWrite, CTovuFile::kCreateNew));
        const std::string expected = WriteParts(file);
        const std::uint64_t direct = file.DirectWrites();
        file.Close();
        EXPECT_TRUE(testing_support::ReadFile(path) == expected) << "the bytes differ";
        // Parts 0, 1 and the first write of 3 whole from the aligned buffer; tmpfs takes none.
        EXPECT_EQ(direct, TakesDirectWrites(c.folder) ? 3u : 0u);
    }
}
