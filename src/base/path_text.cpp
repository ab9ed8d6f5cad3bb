/*
 * Holds a path string in a single separator form. Append and Normalize turn the other separator
 * into the chosen one and collapse repeated separators.
 */
#include "base/path_text.h"

#include <algorithm>

PathText::PathText(std::string_view text, bool platformForm)
    : m_text(text), m_separator(platformForm ? '/' : '\\'),
      m_otherSeparator(platformForm ? '\\' : '/') {}

PathText& PathText::Append(std::string_view part) {
    // Examples: appending "" to "a" gives "a/", and appending "/b" to "a/" gives "a///b", which
    // collapses to "a/b".
    m_text.push_back(m_separator);
    m_text.append(part);
    return Normalize();
}

PathText& PathText::Normalize() {
    std::replace(m_text.begin(), m_text.end(), m_otherSeparator, m_separator);
    // Checked after the replacement, so only the "\" form can have this prefix. In the "/" form,
    // "\\srv" has already become "//srv" and collapses to "/srv".
    const bool networkPrefix = m_text.rfind("\\\\", 0) == 0;
    std::string out;
    out.reserve(m_text.size());
    std::size_t pos = 0;
    if (networkPrefix) {
        out = "\\\\";
        pos = 2;
    }
    for (; pos < m_text.size(); ++pos) {
        const char ch = m_text[pos];
        // In the "\" form, "\\srv\\x" keeps its two leading backslashes and becomes "\\srv\x".
        if (ch == m_separator && !out.empty() && out.back() == m_separator &&
            !(networkPrefix && out.size() == 2)) {
            continue;
        }
        out.push_back(ch);
    }
    m_text = std::move(out);
    return *this;
}
