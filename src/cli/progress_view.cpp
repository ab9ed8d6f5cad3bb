/*
 * Turns the records of the followed tasks into parvex-cli's live display in one of three modes,
 * chosen once at construction. Update feeds each record into the CTaskFollow with the current
 * time. Render then dispatches on the mode. The terminal mode redraws the whole block on every
 * call. The plain and JSON modes compare each task with the Shown entry kept for it in m_shown,
 * and print only changes or throttled progress.
 */
#include "cli/progress_view.h"

#include "bridge/lang_text.h"
#include "cli/json_lines.h"
#include "cli/terminal.h"
#include "tracking/task_texts.h"

#include <algorithm>

namespace {

// Plain output repeats a running task's line at most this often.
constexpr auto kPlainRepeat = std::chrono::seconds(3);
// JSON progress lines of one task come at most this often.
constexpr auto kJsonRepeat = std::chrono::milliseconds(500);

// When the target path yields no display name, the task id stands in for it.
QString NameOf(const CTaskViewInfo& record) {
    const QString name = DisplayName(record.targetPath);
    return name.isEmpty() ? record.taskId : name;
}

} // namespace

bool IsEndState(int viewState) {
    return viewState == view_state::kCompleted || viewState == view_state::kError ||
           viewState == view_state::kPaused;
}

QString TaskLine(const CTaskViewInfo& record) {
    const QString name = NameOf(record);
    // With size 0 only the done bytes are shown; otherwise done and total are joined with a slash.
    const QString bytes = record.size == 0
                              ? SizeText(record.completedBytes)
                              : SizeText(record.completedBytes) + u'/' + SizeText(record.size);
    switch (record.viewState) {
    case view_state::kWorking:
        // Joined, not formatted: a name may hold "%1".
        return name + QStringLiteral("  ") +
               QString::number(ProgressPercent(record.size, record.completedBytes)) +
               QStringLiteral("%  ") + bytes + QStringLiteral("  ") + SpeedText(record.speed) +
               QStringLiteral("  ") +
               RemainingText(record.size, record.completedBytes, record.speed);
    case view_state::kPreparing:
        return name + QStringLiteral("  ") + GetLangText(lang_text::kPreparing);
    case view_state::kPaused:
        return name + QStringLiteral("  ") + bytes + QStringLiteral("  ") +
               GetLangText(lang_text::kStatePaused);
    case view_state::kCompleted:
        return name + QStringLiteral("  100%  ") + SizeText(record.size) + QStringLiteral("  ") +
               GetLangText(lang_text::kStateComplete);
    case view_state::kError:
        return name + QStringLiteral("  ") + GetLangText(lang_text::kStateError) +
               QStringLiteral("：") + record.errorText;
    default:
        return name + QStringLiteral("  ") + GetLangText(lang_text::kStateWaiting);
    }
}

QString FollowedLine(const FollowedTask& task, int retries, FollowedTask::Clock::time_point now) {
    // A task not waiting for a retry shows its plain line. A retrying one shows its failure text,
    // the attempt number, the configured retries and the seconds left.
    if (!task.retrying) {
        return TaskLine(task.record);
    }
    return NameOf(task.record) + QStringLiteral("  ") +
           LangFormat(
               lang_text::kCliRetryWait,
               ErrorMessageText(task.record.errorText, task.record.errorCode).toUtf8().constData(),
               task.failures, retries, task.SecondsToRetry(now));
}

CProgressView::CProgressView(std::FILE* out, Mode mode, int retries)
    : m_out(out), m_mode(mode), m_tasks(retries) {}

void CProgressView::Follow(const QString& taskId) {
    m_tasks.Follow(taskId);
}

void CProgressView::Update(const QString& taskId, const CTaskViewInfo& record) {
    m_tasks.Update(taskId, record, Clock::now());
}

QString CProgressView::LineFor(const QString& taskId, Clock::time_point now) const {
    const FollowedTask* task = m_tasks.Find(taskId);
    // When Find yields nothing, the id stands in for the name and the line reads as waiting.
    return task != nullptr ? FollowedLine(*task, m_tasks.Retries(), now)
                           : taskId + QStringLiteral("  ") + GetLangText(lang_text::kStateWaiting);
}

void CProgressView::Render() {
    const Clock::time_point now = Clock::now();
    switch (m_mode) {
    case Mode::kTerminal:
        RenderTerminal(now);
        break;
    case Mode::kPlain:
        RenderPlain(now);
        break;
    case Mode::kJson:
        RenderJson(now);
        break;
    }
}

void CProgressView::RenderTerminal(Clock::time_point now) {
    // Lines are cut to the width so none wraps and the block can be redrawn in place.
    const int columns = std::max(10, TerminalColumns() - 1);
    QString block;
    if (m_linesDrawn > 0) {
        // Moves the cursor up over the block drawn last time. The first call has nothing to move
        // over. Each line then starts with \r and an erase, so a shorter new line leaves no
        // remains of the old one.
        block += QStringLiteral("\x1b[%1A").arg(m_linesDrawn);
    }
    for (const QString& id : m_tasks.Order()) {
        block += QStringLiteral("\r\x1b[K") + FitToColumns(LineFor(id, now), columns) + u'\n';
    }
    std::fputs(block.toUtf8().constData(), m_out);
    std::fflush(m_out);
    // The next call moves up over exactly this many lines. Tasks added since then are drawn below
    // the old block.
    m_linesDrawn = static_cast<int>(m_tasks.Order().size());
}

void CProgressView::RenderPlain(Clock::time_point now) {
    for (const QString& id : m_tasks.Order()) {
        const FollowedTask* task = m_tasks.Find(id);
        if (task == nullptr) {
            continue;
        }
        const CTaskViewInfo& record = task->record;
        const int percent = ProgressPercent(record.size, record.completedBytes);
        const QString word = StateWord(record, task->retrying);
        // A task seen for the first time gets a default entry with an empty word, so its first
        // line is always printed.
        Shown& shown = m_shown[id];
        const bool changed = shown.word != word || shown.failures != task->failures;
        // While working, a line is repeated only when the percent changed and 3 seconds have
        // passed: 10% at 0 s and 14% at 2 s print nothing more, while 14% at 3 s prints.
        const bool progressed = record.viewState == view_state::kWorking &&
                                percent != shown.percent && now - shown.at >= kPlainRepeat;
        if (changed || progressed) {
            std::fprintf(m_out, "%s\n",
                         FollowedLine(*task, m_tasks.Retries(), now).toUtf8().constData());
            shown = {word, percent, task->failures, record.completedBytes, now};
        }
    }
    std::fflush(m_out);
}

void CProgressView::RenderJson(Clock::time_point now) {
    for (const QString& id : m_tasks.Order()) {
        const FollowedTask* task = m_tasks.Find(id);
        if (task == nullptr) {
            continue;
        }
        const CTaskViewInfo& record = task->record;
        const QString word = StateWord(record, task->retrying);
        Shown& shown = m_shown[id];
        // The first render prints a "state" event for each task, because its stored word starts
        // empty.
        if (shown.word != word) {
            PrintJsonLine(m_out, EventJson("state", TaskJson(id, record, task->retrying)));
        }
        // One "retry" event is printed per new failure count while the task waits for the engine's
        // retry.
        if (task->retrying && shown.failures != task->failures) {
            PrintJsonLine(m_out, EventJson("retry", {{"id", id},
                                                     {"attempt", task->failures},
                                                     {"retries", m_tasks.Retries()},
                                                     {"in_seconds", task->SecondsToRetry(now)},
                                                     {"code", record.errorCode},
                                                     {"message", record.errorText}}));
        }
        const bool progressed = record.viewState == view_state::kWorking && !record.queued &&
                                record.completedBytes != shown.bytes &&
                                now - shown.at >= kJsonRepeat;
        if (progressed) {
            QJsonObject progress = TaskJson(id, record, false);
            progress.insert("speed", static_cast<qint64>(record.speed));
            // Integer division truncates: size 1000, done 400 and speed 200 give 3 seconds. A zero
            // speed or a done count above the size gives no estimate.
            if (record.speed > 0 && record.size >= record.completedBytes) {
                progress.insert(
                    "remaining_seconds",
                    static_cast<qint64>((record.size - record.completedBytes) / record.speed));
            }
            PrintJsonLine(m_out, EventJson("progress", progress));
            shown.bytes = record.completedBytes;
            shown.at = now;
        }
        // The word and failure count are stored on every render. The bytes and time are stored
        // only when a progress line is printed, so the 500 ms throttle counts from the last
        // progress line.
        shown.word = word;
        shown.failures = task->failures;
    }
}
