/*
 * Lowers ASCII letters, compares texts without regard to ASCII case and trims blanks; any byte
 * outside A to Z, including each byte of a multi-byte UTF-8 character, passes unchanged.
 */
#include "base/ascii_text.h"

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

// Lengths are compared first, so texts of different length return false without building two
// lowered copies.
bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view other) {
    return text.size() == other.size() && AsciiLower(text) == AsciiLower(other);
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}
