#include "widgets/progress_column.h"

#include "bridge/language.h"
#include "tracking/task_texts.h"
#include "widgets/x_list_painter.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstdint>

namespace {

// The fastest speed still shown in MB (1 GiB less a byte), and the longest remaining time
// below a day in seconds.
constexpr std::uint64_t kWidestSpeed = 1073741823;
constexpr std::uint64_t kLongestSeconds = 86399;

} // namespace

int ProgressColumnMinimum(const QFontMetrics& metrics) {
    const QString speed = SpeedText(kWidestSpeed);
    int widest = 0;
    for (int language : {kLanguageEnglish, kLanguageChinese}) {
        // At 0 bytes per second the text says more than a day.
        for (std::uint64_t bytesPerSecond : {0, 1}) {
            const QString remaining = RemainingText(kLongestSeconds, 0, bytesPerSecond, language);
            widest = std::max(widest, ProgressTextsWidth(metrics, speed, remaining));
        }
    }
    return widest;
}
