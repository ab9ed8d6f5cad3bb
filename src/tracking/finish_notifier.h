#pragma once

#include "bridge/task_view_info.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Tells the user that downloads completed or failed: at most one notice a second, the
// downloads that finish meanwhile summed up in the next one.

enum class FinishKind { kNone, kCompleted, kFailed };

// What a task's new record says beside its earlier state (`previousState` < 0: the task's first
// record, e.g. from the start-up snapshot, which is no news). A failure the engine will retry
// counts only the first time, so a link that keeps failing is not announced every retry.
FinishKind FinishOf(int previousState, const CTaskViewInfo& record);

struct Notice {
    QString title;
    QString body;
    CTaskViewInfo task; // the last task it tells of: a click opens its folder
};

// Shows notices: the desktop's notification service, or the tray as a fall-back.
class INoticeSender {
public:
    virtual ~INoticeSender() = default;
    virtual void Send(const Notice& notice) = 0;
};

class CFinishNotifier {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kGap{1000};

    // `clock` null: the steady clock.
    explicit CFinishNotifier(INoticeSender& sender, Clock clock = nullptr);

    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }

    // A notice at once, or held for the next one when the last went out less than a second ago.
    void TaskFinished(FinishKind kind, const CTaskViewInfo& record);
    // Sends the held notice once its second has come.
    void Flush();
    // How long until Flush has something to send; nullopt when nothing is held.
    std::optional<std::chrono::milliseconds> DueIn() const;

    // The notice of `completed` and `failed` downloads, `last` being the latest (current
    // language).
    static Notice NoticeOf(int completed, int failed, const CTaskViewInfo& last);

private:
    void SendHeld();

    INoticeSender& m_sender;
    Clock m_clock;
    bool m_enabled = true;
    std::optional<std::chrono::steady_clock::time_point> m_lastSent;
    int m_completed = 0;
    int m_failed = 0;
    CTaskViewInfo m_last;
};
