#pragma once

#include "intake/link_offer.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class CAddDlg;
class CDesktopNotices;
class CTrayIcon;
class CEngineBridge;
class CParvexTaskMgr;
class CSubDlgTaskList;
class CTaskStatusBar;
class QComboBox;
class QMenu;
class QPushButton;

// The program's one top-level window: Add, Start, Pause, Remove and Detail acting on the rows
// of the task list below them, and the language selector at the top right.
class CParvexDlg : public QDialog {
    Q_OBJECT
public:
    // The selector's items, never translated; an item's index is its language index.
    static constexpr const char* kLanguageItems[] = {"English(US)", "中文（简体）"};
    static constexpr int kPanelTop = 50;
    static constexpr int kStatusBarHeight = 24;
    static constexpr int kMinimumWidth = 650;
    static constexpr int kMinimumHeight = 350;

    // Without a tracker the list stays empty and Add creates nothing; a null bridge stands for
    // the process's bridge.
    explicit CParvexDlg(CParvexTaskMgr* tracker, CEngineBridge* bridge, QWidget* parent = nullptr);
    ~CParvexDlg() override;

    // Shows the window and returns once it is closed. The window is modeless, unlike a dialog
    // run with exec(): the detail windows it opens have no owner and must take input beside it.
    int Run();

    // Texts of this window, its list and every detail dialog in the current language; every
    // refresh retries the failed tasks.
    void RefreshTexts();

    void OnAdd();

    // A second start of the program asked for this window: shown, no longer minimised, raised
    // and active (with the dialog of ours that is open on top of it, if any).
    void BringForward();
    // A link handed over on purpose (a second start, a drop, Ctrl+V): Add opens with it as soon
    // as no dialog of ours is open, or an open, idle Add takes it at once. Ignored when it is
    // not a link address (link_offer's HandedLink). Returns whether it was taken.
    bool OfferLink(const QString& link);

    void OnStart();
    void OnPause();
    void OnRemove();
    void OnDetail();
    void OnSettings();
    // The tray menu's: every task in the list.
    void StartAll();
    void PauseAll();
    // Quit from the tray: asks as closing does while downloads run.
    void QuitFromTray();
    void OnLanguageSelected(int item);
    void ShowAbout();
    // The task list's context menu for the selected rows, at `globalPos`.
    void ShowTaskMenu(const QPoint& globalPos);
    // That menu, not yet shown; null when no row is selected.
    std::unique_ptr<QMenu> NewTaskMenu();

    CSubDlgTaskList& TaskList() { return *m_panel; }
    QComboBox& LanguageSelector() { return *m_language; }
    CTaskStatusBar& StatusBar() { return *m_status; }
    CTrayIcon& Tray() { return *m_tray; }
    CDesktopNotices& Notices() { return *m_notices; }
    // Whether a system tray exists (tests replace the platform's answer; null restores it).
    void SetTrayCheck(std::function<bool()> check) { m_trayCheck = std::move(check); }

    // The links offered so far (each clipboard link is offered once).
    const CLinkOffers& LinkOffers() const { return m_offers; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Closing by the user (the close button, Escape) asks first while downloads run.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StartEveryTask();
    void StartTasks(const QStringList& ids);
    void PauseTasks(const QStringList& ids);
    // Tasks that download or wait: they would go on.
    int ActiveTaskCount() const;
    // True when nothing runs or the user agrees to quit.
    bool MayQuit();
    // The user closes the window: true to quit; false when it stays, or went to the tray.
    bool CloseByUser();
    bool TrayAvailable() const;
    // The tray's tooltip and menu for the list and the window's visibility.
    void UpdateTray();
    CEngineBridge* Bridge() const;
    // Once per burst of list changes: the tracker posts a record per changed task.
    void ScheduleStatusUpdate();
    // Add, opened with `link` in its address box, or with the stored one when it is empty.
    void RunAdd(const QString& link);
    void PasteLink();
    // Once the event loop is free: a pending link, else (after the window gained the focus) a
    // new link on the clipboard, opens Add, unless a dialog of ours is open.
    void ScheduleLinkCheck();
    void CheckForLinks();

    CParvexTaskMgr* m_tracker;
    CEngineBridge* m_bridge;
    QPushButton* m_add;
    QPushButton* m_start;
    QPushButton* m_pause;
    QPushButton* m_remove;
    QPushButton* m_detail;
    QPushButton* m_settings;
    QComboBox* m_language;
    CSubDlgTaskList* m_panel;
    CTaskStatusBar* m_status;
    bool m_statusUpdatePending = false;
    CLinkOffers m_offers;
    QString m_pendingLink;
    bool m_adding = false;
    bool m_focusGained = false;
    bool m_checkScheduled = false;
    QPointer<CAddDlg> m_openAdd;
    CTrayIcon* m_tray;
    CDesktopNotices* m_notices;
    std::function<bool()> m_trayCheck;
};
