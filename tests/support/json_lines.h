#pragma once

// For tests of JSON-lines output (Qt Core): each line of a text as one JSON object.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// Every line of `text` as a JSON object; a line that is not one object, or an unended last
// line, fails the test.
inline std::vector<QJsonObject> JsonLines(const std::string& text) {
    std::vector<QJsonObject> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        QJsonParseError error{};
        const QJsonDocument line = QJsonDocument::fromJson(
            QByteArray::fromStdString(text.substr(start, end - start)), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text.substr(start, end - start);
        EXPECT_TRUE(line.isObject()) << text.substr(start, end - start);
        lines.push_back(line.object());
    }
    EXPECT_EQ(start, text.size()) << "an unended line: " << text;
    return lines;
}

} // namespace testing_support
