/*
 * Reads and writes whole files in binary mode, without newline translation. A missing file reads
 * as empty or as no lines, and a failed write goes unreported.
 */
#include "support/file_contents.h"

#include <fstream>
#include <sstream>

namespace testing_support {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    // In binary mode getline strips only the '\n', so a '\r' before it stays at the end of the
    // line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace testing_support
