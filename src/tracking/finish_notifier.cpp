/*
 * Decides which task state changes deserve a notice and batches them. FinishOf classifies a
 * change, TaskFinished counts it and keeps the record, and Flush sends one notice summing the
 * counts once kGap has passed since the last notice. Finishes that arrive inside the gap wait for
 * a later Flush; DueIn says how long until one can send.
 */
#include "tracking/finish_notifier.h"

#include "bridge/lang_text.h"

#include <QFileInfo>

FinishKind FinishOf(int previousState, const CTaskViewInfo& record) {
    // A negative earlier state means none is known, so a task first seen already finished gives no
    // notice.
    if (previousState < 0 || previousState == record.viewState) {
        return FinishKind::kNone;
    }
    if (record.viewState == view_state::kCompleted) {
        return FinishKind::kCompleted;
    }
    if (record.viewState != view_state::kError) {
        return FinishKind::kNone;
    }
    // A retry counts as scheduled when retrySeconds lies in [0, kNoRetrySeconds).
    const bool retried = record.retrySeconds >= 0 &&
                         static_cast<std::uint64_t>(record.retrySeconds) < kNoRetrySeconds;
    // Example: a failure with a retry scheduled and failCount 3 gives kNone. A first failure, or
    // one with no retry coming, gives kFailed.
    return !retried || record.failCount <= 1 ? FinishKind::kFailed : FinishKind::kNone;
}

CFinishNotifier::CFinishNotifier(INoticeSender& sender, Clock clock)
    : m_sender(sender),
      m_clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

void CFinishNotifier::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        // Disabling drops the held counts, so enabling again does not report old finishes.
        m_completed = 0;
        m_failed = 0;
    }
}

void CFinishNotifier::TaskFinished(FinishKind kind, const CTaskViewInfo& record) {
    if (!m_enabled || kind == FinishKind::kNone) {
        return;
    }
    (kind == FinishKind::kCompleted ? m_completed : m_failed) += 1;
    // Only the latest record is kept; it names the task when the notice covers a single finish.
    m_last = record;
    Flush();
}

void CFinishNotifier::Flush() {
    if (m_completed + m_failed > 0 && DueIn() == std::chrono::milliseconds::zero()) {
        SendHeld();
    }
}

std::optional<std::chrono::milliseconds> CFinishNotifier::DueIn() const {
    if (m_completed + m_failed == 0) {
        return std::nullopt;
    }
    if (!m_lastSent) {
        return std::chrono::milliseconds::zero();
    }
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - *m_lastSent);
    // Example: 300 ms after the last notice, this returns kGap minus 300 ms.
    return since >= kGap ? std::chrono::milliseconds::zero() : kGap - since;
}

void CFinishNotifier::SendHeld() {
    const Notice notice = NoticeOf(m_completed, m_failed, m_last);
    // The counts are cleared before Send, so the same finishes are not counted into the next
    // notice.
    m_completed = 0;
    m_failed = 0;
    m_lastSent = m_clock();
    m_sender.Send(notice);
}

Notice CFinishNotifier::NoticeOf(int completed, int failed, const CTaskViewInfo& last) {
    Notice notice;
    notice.task = last;
    // A single finish names its file; several finishes give only counts.
    if (completed + failed == 1) {
        const QString name = QFileInfo(last.targetPath).fileName();
        if (completed == 1) {
            notice.title = GetLangText(lang_text::kNoticeCompleted);
            notice.body = name;
        } else {
            notice.title = GetLangText(lang_text::kNoticeFailed);
            notice.body = name + u'\n' + ErrorMessageText(last.errorText, last.errorCode);
        }
        return notice;
    }
    notice.title = QStringLiteral("Parvex");
    if (failed == 0) {
        notice.body = LangFormat(lang_text::kNoticeManyCompleted, completed);
    } else if (completed == 0) {
        notice.body = LangFormat(lang_text::kNoticeManyFailed, failed);
    } else {
        notice.body = LangFormat(lang_text::kNoticeMixed, completed, failed);
    }
    return notice;
}
