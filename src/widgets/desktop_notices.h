#pragma once

#include "tracking/finish_notifier.h"

#include <QObject>
#include <QTimer>

#include <map>

class CTrayIcon;
class QWidget;

// Finished downloads told to the desktop: the freedesktop notification service over the session
// bus, else the tray icon's message. A click on a notice opens its task's folder. At most one
// notice a second (CFinishNotifier); the window thread only.
class CDesktopNotices : public QObject, public INoticeSender {
    Q_OBJECT
public:
    // `owner` owns the message shown when a folder cannot be opened.
    CDesktopNotices(CTrayIcon& tray, QWidget* owner, CFinishNotifier::Clock clock = nullptr);

    void TaskFinished(FinishKind kind, const CTaskViewInfo& record);
    CFinishNotifier& Notifier() { return m_notifier; }
    // Without the bus every notice goes to the tray (tests; sessions without a bus).
    void SetBusEnabled(bool enabled) { m_busEnabled = enabled; }

    void Send(const Notice& notice) override;

private slots:
    // The service's signals, for every program's notices.
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id, uint reason);

private:
    void ShowInTray(const Notice& notice);
    void ScheduleFlush();

    CTrayIcon& m_tray;
    QWidget* m_owner;
    CFinishNotifier m_notifier;
    QTimer m_flush;
    bool m_busEnabled = true;
    bool m_busConnected = false;
    // The notices the service shows, by its id, until it closes them (bounded).
    std::map<uint, CTaskViewInfo> m_shown;
    CTaskViewInfo m_trayTask;
};
