/*
 * Tests MakeOsDescription, which builds "<kernel name> Ver<major>.<minor>" plus a width suffix
 * from uname-style fields and the process's pointer width, checks GetOsDescription against the
 * running kernel, and checks GetFileVersionText's four-part version text.
 */
#include "base/os_description.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

TEST(OsDescription, FormatsKernelNameVersionAndProcessWidth) {
    struct Case {
        const char* sysname;
        const char* release;
        const char* machine;
        unsigned pointerBits;
        const char* expected;
    };
    // "6.1.0-18-amd64" gives "6.1", keeping only major and minor; in these cases "_64" appears
    // only for a 32-bit process on a 64-bit machine name (x86_64, ppc64le), and every other
    // pairing gives "_32".
    const Case cases[] = {
        {"Linux", "6.1.0-18-amd64", "x86_64", 64, "Linux Ver6.1_32"},
        {"Linux", "5.10", "aarch64", 64, "Linux Ver5.10_32"},
        {"Linux", "6.1.0", "x86_64", 32, "Linux Ver6.1_64"},
        {"Linux", "4.19.0", "ppc64le", 32, "Linux Ver4.19_64"},
        {"Linux", "6.1.0", "i686", 32, "Linux Ver6.1_32"},
        {"", "6.1.0", "x86_64", 64, " Ver6.1_32"},
        // No readable "major.minor" prefix: only the width is left.
        {"Linux", "abc", "x86_64", 64, "_32"},
        {"Linux", "", "x86_64", 32, "_64"},
        {"Linux", "6", "x86_64", 64, "_32"},
        {"Linux", "6.", "x86_64", 64, "_32"},
        {"Linux", "-6.1", "x86_64", 64, "_32"},
        {"Linux", "99999999999.1", "x86_64", 64, "_32"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeOsDescription(c.sysname, c.release, c.machine, c.pointerBits), c.expected)
            << c.sysname << " / " << c.release << " / " << c.machine << " / " << c.pointerBits;
    }
}

TEST(OsDescription, ThisProcessDescribesTheRunningKernel) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const std::string description = GetOsDescription();
    EXPECT_EQ(description.rfind(std::string(names.sysname) + " Ver", 0), 0u) << description;
    // Only a 64-bit process has a suffix that does not depend on the machine name, so only that
    // one is asserted.
    if (sizeof(void*) == 8) {
        EXPECT_EQ(description.substr(description.size() - 3), "_32") << description;
    }
}

TEST(FileVersionText, SplitsBothHalvesIntoSixteenBitParts) {
    // Each 32-bit half is split high part first: 0x00010002 gives "1.2" and 0x00030004 gives
    // "3.4".
    EXPECT_EQ(GetFileVersionText(0x00010002, 0x00030004), "1.2.3.4");
    EXPECT_EQ(GetFileVersionText(0, 0), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(0xFFFFFFFF, 0x0000FFFF), "65535.65535.0.65535");
}
