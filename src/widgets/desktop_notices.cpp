/*
 * Tells the user about finished tasks through the desktop notification service on the session
 * D-Bus, or else as a tray balloon. Finished tasks go to m_notifier, which is built over this
 * object and the given clock. A single-shot timer flushes the notifier and arms again while it
 * reports a next due time. Each service-assigned notice id is mapped to its task, so that the
 * notice's default action opens the task's containing folder. The tray keeps only its latest
 * notice's task, for a balloon click.
 */
#include "widgets/desktop_notices.h"

#include "bridge/app_log.h"
#include "bridge/lang_text.h"
#include "log/sync_my_log.h"
#include "widgets/task_open.h"
#include "widgets/tray_icon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kAppId[] = "org.parvex.Parvex";
// The service's ids of notices still shown; old ones go first beyond this.
constexpr std::size_t kMostShown = 64;
constexpr int kTrayMessageMs = 10000;

} // namespace

CDesktopNotices::CDesktopNotices(CTrayIcon& tray, QWidget* owner, CFinishNotifier::Clock clock)
    : QObject(owner), m_tray(tray), m_owner(owner), m_notifier(*this, std::move(clock)) {
    m_flush.setSingleShot(true);
    connect(&m_flush, &QTimer::timeout, this, [this] {
        m_notifier.Flush();
        // Arms again for whatever the notifier still reports as due after this flush.
        ScheduleFlush();
    });
    connect(&m_tray.Icon(), &QSystemTrayIcon::messageClicked, this, [this] {
        // Until a notice has gone to the tray, the path is empty and a balloon click opens
        // nothing.
        if (!m_trayTask.targetPath.isEmpty()) {
            OpenContainingFolder(m_owner, m_trayTask);
        }
    });
}

void CDesktopNotices::TaskFinished(FinishKind kind, const CTaskViewInfo& record) {
    m_notifier.TaskFinished(kind, record);
    ScheduleFlush();
}

void CDesktopNotices::ScheduleFlush() {
    // Starts only when no countdown is running, so a later finish never pushes back a flush
    // already scheduled.
    if (const auto due = m_notifier.DueIn(); due && !m_flush.isActive()) {
        m_flush.start(*due);
    }
}

void CDesktopNotices::Send(const Notice& notice) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With the bus turned off or unreachable, the notice goes straight to the tray.
    if (!m_busEnabled || !bus.isConnected()) {
        ShowInTray(notice);
        return;
    }
    // Subscribes to the service's two signals once, on the first notice sent over the bus.
    if (!m_busConnected) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnNotificationClosed(uint, uint)));
        m_busConnected = true;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId)}};
    // Notify's arguments in order: application name, id to replace (0 for a new notice), icon,
    // summary, body, actions as key and label pairs, hints, and an expiry of -1 that leaves the
    // timeout to the server.
    call << QStringLiteral("Parvex") << uint(0) << QString::fromLatin1(kAppId) << notice.title
         << notice.body
         << QStringList{QStringLiteral("default"), GetLangText(lang_text::kNoticeOpenFolder)}
         << hints << -1;
    // Never waits on the bus: the answer (the notice's id, or that no service runs) comes later.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, notice](QDBusPendingCallWatcher*) {
                // Deferred deletion, since the watcher is still emitting finished.
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    if (CSyncMyLog* log = GetAppLog()) {
                        log->InfoFormat("CDesktopNotices: no notification service: %s",
                                        reply.error().message().toUtf8().constData());
                    }
                    ShowInTray(notice);
                    return;
                }
                // Keeps at most kMostShown ids by erasing the first entry before a new one is
                // added.
                if (m_shown.size() >= kMostShown) {
                    m_shown.erase(m_shown.begin());
                }
                m_shown[reply.value()] = notice.task;
            });
}

void CDesktopNotices::ShowInTray(const Notice& notice) {
    m_trayTask = notice.task;
    // The task is remembered even when the icon is hidden and no balloon appears.
    if (m_tray.Icon().isVisible()) {
        m_tray.Icon().showMessage(notice.title, notice.body, QSystemTrayIcon::Information,
                                  kTrayMessageMs);
    }
}

void CDesktopNotices::OnActionInvoked(uint id, const QString& action) {
    const auto found = m_shown.find(id);
    if (found == m_shown.end() || action != QLatin1String("default")) {
        return;
    }
    const CTaskViewInfo task = found->second;
    OpenContainingFolder(m_owner, task);
}

void CDesktopNotices::OnNotificationClosed(uint id, uint) {
    // The second argument, the close reason, is ignored: however the notice closed, its id no
    // longer leads to a folder.
    m_shown.erase(id);
}
