#pragma once

#include <string>
#include <vector>

namespace testing_support {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Lines of a text file without their line feeds.
std::vector<std::string> ReadLines(const std::string& path);

} // namespace testing_support
