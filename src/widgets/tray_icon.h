#pragma once

#include "tracking/task_totals.h"

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the system tray: the total speed and counts in its tooltip, and a menu
// to show or hide the window, pause or start every task, and quit. The icon is shown only where
// a tray exists; the menu exists regardless.
class CTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Shows the icon when a tray is available.
    void ShowIfAvailable();
    // The tooltip and menu texts in the current language, for `totals` and whether the window
    // is visible.
    void Update(const TaskTotals& totals, bool windowVisible);
    // Which of "pause all" and "start all" have tasks to act on.
    void EnableActions(bool pauseAll, bool startAll);

    QSystemTrayIcon& Icon() { return *m_icon; }
    QMenu& Menu() { return *m_menu; }
    QString ToolTip() const;

signals:
    void toggleWindowRequested();
    void pauseAllRequested();
    void startAllRequested();
    void quitRequested();

private:
    std::unique_ptr<QMenu> m_menu; // the icon does not own its menu
    QSystemTrayIcon* m_icon;
    QAction* m_toggle;
    QAction* m_pauseAll;
    QAction* m_startAll;
    QAction* m_quit;
};
