/*
 * Creates a unique folder under the system temporary folder when constructed and deletes it, with
 * everything in it, when destroyed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "parvex-test-XXXXXX").string();
    // mkdtemp fills in the six X characters of the pattern in place, so the same string then holds
    // the created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal there instead of throwing from the
    // destructor.
    std::filesystem::remove_all(m_path, ec);
}

} // namespace testing_support
