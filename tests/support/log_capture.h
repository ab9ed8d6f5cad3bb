/*
 * Routes engine log lines through a static hook into a function-local static vector guarded by a
 * static mutex. Because that store is shared, only one capture can be live at a time. The
 * constructor empties the store and installs the hook, and the destructor removes the hook.
 * Readers work on a copy taken under the lock.
 */
#pragma once

#include "base/engine_log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Collects the engine's log lines for the life of the object (one at a time).
class LogCapture {
public:
    struct Line {
        int level;
        std::string text;
    };

    LogCapture() {
        // Clearing first keeps lines left by an earlier capture out of this one.
        Clear();
        SetEngineLogHook(&Hook);
    }
    ~LogCapture() { SetEngineLogHook(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const {
        std::lock_guard<std::mutex> lock(Mutex());
        return Store();
    }
    std::vector<std::string> Texts(int level) const {
        std::vector<std::string> texts;
        for (const Line& line : Lines()) {
            if (line.level == level) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }
    std::vector<std::string> Errors() const { return Texts(kEngineLogError); }
    // Lines of any level that contain the text.
    std::size_t Count(std::string_view part) const {
        const std::vector<Line> lines = Lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const Line& l) { return l.text.find(part) != std::string::npos; }));
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Store().clear();
    }

private:
    static std::mutex& Mutex() {
        // These statics are created on first use, so the hook and the readers always share one
        // mutex and one store.
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Line>& Store() {
        static std::vector<Line> lines;
        return lines;
    }
    static void Hook(int level, const char* text) {
        std::lock_guard<std::mutex> lock(Mutex());
        // The text is copied into a std::string, so the caller's pointer need not outlive the
        // call.
        Store().push_back({level, text});
    }
};
