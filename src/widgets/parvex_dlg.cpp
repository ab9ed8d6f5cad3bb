/*
 * Runs the main window, which holds six buttons, a language combo, the task list fed by
 * CParvexTaskMgr, a status bar, a tray icon and desktop notices. Links come in from paste, drop,
 * the clipboard when the window is activated, and OfferLink. Each is queued through
 * ScheduleLinkCheck and CheckForLinks into RunAdd, which runs the modal Add and Select dialogs and
 * hands the chosen items to the tracker. Every close the user makes goes through CloseByUser,
 * which quits, hides the window to the tray or asks. Run shows the window and spins its own loop
 * until the dialog finishes.
 */
#include "widgets/parvex_dlg.h"

#include "bridge/app_log.h"
#include "bridge/engine_bridge.h"
#include "bridge/lang_text.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "log/sync_my_log.h"
#include "tracking/add_failure_text.h"
#include "tracking/close_decision.h"
#include "tracking/finish_notifier.h"
#include "tracking/parvex_task_mgr.h"
#include "tracking/task_actions.h"
#include "widgets/about_dlg.h"
#include "widgets/add_dlg.h"
#include "widgets/app_icon.h"
#include "widgets/confirm_box.h"
#include "widgets/desktop_notices.h"
#include "widgets/detail_dlg_manager.h"
#include "widgets/message_box.h"
#include "widgets/select_file.h"
#include "widgets/settings_dlg.h"
#include "widgets/sub_dlg_task_list.h"
#include "widgets/task_open.h"
#include "widgets/task_status_bar.h"
#include "widgets/tray_icon.h"
#include "widgets/x_list_ctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

namespace {

// The program's name, the same in every language, so the window is found by it.
constexpr char kWindowTitle[] = "Parvex";
// Alt+letter on the buttons, in their order, and on Settings after them.
constexpr char kButtonMnemonics[] = "ASPRD";
constexpr char kSettingsMnemonic = 'T';

// A drag is welcome when it carries a link address, which is returned.
QString AcceptLinkDrag(QDropEvent* event) {
    QString link = LinkFromMimeData(event->mimeData());
    if (link.isEmpty()) {
        // Ignoring the event refuses the drag, so there is no drop cursor and no dropEvent.
        event->ignore();
    } else {
        // With a copy action the drag source keeps its data.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    return link;
}

// Dialog units of the window's layout turned into pixels (the system font's averages).
constexpr int Dx(int units) {
    // Dx(495) = 742 and Dx(37) = 55, using integer division.
    return units * 3 / 2;
}
constexpr int Dy(int units) {
    // Dy(314) = 510 and Dy(17) = 27, using integer division.
    return units * 13 / 8;
}

} // namespace

// A null tracker is allowed, and the window then never fills its list or adds tasks. A null bridge
// falls back to CEngineBridge::Instance() through Bridge().
CParvexDlg::CParvexDlg(CParvexTaskMgr* tracker, CEngineBridge* bridge, QWidget* parent)
    : QDialog(parent), m_tracker(tracker), m_bridge(bridge) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(Dx(495), Dy(314));

    // Pointers to the members let one loop create and store all five buttons. Their order must
    // match names, kButtonMnemonics and the text ids kAdd + i in RefreshTexts.
    QPushButton** buttons[] = {&m_add, &m_start, &m_pause, &m_remove, &m_detail};
    const char* names[] = {"add", "start", "pause", "remove", "detail"};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(names[i]));
        // With autoDefault off, no button takes over Enter when it gets the focus, so Enter stays
        // on Add.
        button->setAutoDefault(false);
        // Buttons sit 45 units apart: button 1 starts at Dx(48) = 72 px, button 2 at Dx(93) = 139
        // px.
        button->setGeometry(Dx(3 + 45 * i), Dy(3), Dx(37), Dy(17));
        *buttons[i] = button;
    }
    // Enter adds, wherever the focus is.
    m_add->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, &CParvexDlg::OnAdd);
    connect(m_start, &QPushButton::clicked, this, &CParvexDlg::OnStart);
    connect(m_pause, &QPushButton::clicked, this, &CParvexDlg::OnPause);
    connect(m_remove, &QPushButton::clicked, this, &CParvexDlg::OnRemove);
    connect(m_detail, &QPushButton::clicked, this, &CParvexDlg::OnDetail);
    m_settings = new QPushButton(this);
    m_settings->setObjectName(QStringLiteral("settings"));
    m_settings->setAutoDefault(false);
    // Settings fills the sixth slot, at Dx(228) = 342 px.
    m_settings->setGeometry(Dx(3 + 45 * 5), Dy(3), Dx(37), Dy(17));
    connect(m_settings, &QPushButton::clicked, this, &CParvexDlg::OnSettings);

    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    for (const char* item : kLanguageItems) {
        m_language->addItem(QString::fromUtf8(item));
    }
    m_language->setCurrentIndex(GetLanguageIndex());
    // The width is Dx(53) + 24 = 103 px, and the height matches the buttons. The combo is placed
    // in resizeEvent.
    m_language->resize(Dx(53) + 24, m_add->height());
    // activated fires only on a user's choice, not on setCurrentIndex, so OnSettings calls
    // OnLanguageSelected itself.
    connect(m_language, &QComboBox::activated, this, &CParvexDlg::OnLanguageSelected);

    // No system menu to extend here: the about box is on F1 and the window's context menu.
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, &CParvexDlg::ShowAbout);

    // Links arrive by Ctrl+V anywhere in the window, by a drop, and from the clipboard when the
    // window gains the focus. The last link added is no news there.
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, &CParvexDlg::PasteLink);
    setAcceptDrops(true);
    // The saved delivery address counts as already seen, so finding it on the clipboard does not
    // open Add.
    m_offers.Remember(QString::fromStdString(ReadSetting(kSettingDeliveryUrl, "")));

    m_panel = new CSubDlgTaskList(this);
    m_panel->setObjectName(QStringLiteral("taskList"));
    CXListCtrl& list = m_panel->List();
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&list, &QWidget::customContextMenuRequested, this,
            [this, &list](const QPoint& at) { ShowTaskMenu(list.viewport()->mapToGlobal(at)); });
    // The scope is limited to the list and its children, so Delete typed in another widget does
    // not remove tasks.
    auto* remove = new QShortcut(QKeySequence::Delete, &list, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, &CParvexDlg::OnRemove);
    m_panel->SetTaskSource(m_tracker);
    // Tasks left from the last run start once the tracker's snapshot has filled the list.
    connect(m_panel, &CSubDlgTaskList::snapshotApplied, this, &CParvexDlg::StartEveryTask,
            Qt::SingleShotConnection);
    if (m_tracker) {
        m_tracker->AddWindow(m_panel);
    }
    m_status = new CTaskStatusBar(this);
    m_status->setObjectName(QStringLiteral("statusBar"));
    m_status->setFixedHeight(kStatusBarHeight);
    m_status->ShowLimit(ReadDownloadLimit());
    // The list may change rows many times in a row; ScheduleStatusUpdate merges these into one
    // refresh.
    connect(m_panel, &CSubDlgTaskList::rowsChanged, this, &CParvexDlg::ScheduleStatusUpdate);

    m_tray = new CTrayIcon(this);
    // A visible, unminimized window is hidden; a hidden or minimized one is brought back.
    connect(m_tray, &CTrayIcon::toggleWindowRequested, this, [this] {
        if (isVisible() && !isMinimized()) {
            hide();
        } else {
            BringForward();
        }
    });
    connect(m_tray, &CTrayIcon::pauseAllRequested, this, &CParvexDlg::PauseAll);
    connect(m_tray, &CTrayIcon::startAllRequested, this, &CParvexDlg::StartAll);
    connect(m_tray, &CTrayIcon::quitRequested, this, &CParvexDlg::QuitFromTray);
    m_tray->ShowIfAvailable();
    // Built after the tray because it sends its notices through it; the flag setting defaults to
    // on.
    m_notices = new CDesktopNotices(*m_tray, this);
    m_notices->Notifier().SetEnabled(ReadFlagSetting(kSettingNotifications, true));
    // The list learns of every state change from the tracker's records: no polling here.
    connect(m_panel, &CSubDlgTaskList::stateChanged, this,
            [this](int previousState, const CTaskViewInfo& record) {
                // FinishOf classifies the state change from the previous state and the new record,
                // and the notices decide whether anything is shown.
                m_notices->TaskFinished(FinishOf(previousState, record), record);
            });
    // Runs last because it sets texts on the panel, status bar and tray created above.
    RefreshTexts();
}

CParvexDlg::~CParvexDlg() = default;

int CParvexDlg::Run() {
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // DialogExec makes the loop behave like QDialog::exec. It ends when accept, reject or done
    // emits finished, and result() then holds that code.
    loop.exec(QEventLoop::DialogExec);
    return result();
}

void CParvexDlg::RefreshTexts() {
    // The title is the fixed program name, set anew with every other text.
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    QPushButton* buttons[] = {m_add, m_start, m_pause, m_remove, m_detail};
    for (int i = 0; i < 5; ++i) {
        buttons[i]->setText(WithMnemonic(GetLangText(lang_text::kAdd + i), kButtonMnemonics[i]));
    }
    m_settings->setText(WithMnemonic(GetLangText(lang_text::kSettings), kSettingsMnemonic));
    m_panel->Retranslate();
    m_status->Retranslate();
    UpdateTray();
    if (CEngineBridge* bridge = Bridge()) {
        for (const QString& id : m_panel->GetFailedTaskIds()) {
            bridge->StartTask(id);
        }
    }
    // Open detail dialogs are retranslated along with the main window.
    CDetailDlgManager::Instance().RetranslateAll();
}

CEngineBridge* CParvexDlg::Bridge() const {
    // A null bridge at construction means the process's shared bridge is used.
    return m_bridge ? m_bridge : CEngineBridge::Instance();
}

void CParvexDlg::StartEveryTask() {
    StartTasks(m_panel->GetAllTaskIds());
}

void CParvexDlg::StartTasks(const QStringList& ids) {
    if (CEngineBridge* bridge = Bridge()) {
        for (const QString& id : ids) {
            bridge->StartTask(id);
        }
    }
}

void CParvexDlg::PauseTasks(const QStringList& ids) {
    if (CEngineBridge* bridge = Bridge()) {
        for (const QString& id : ids) {
            bridge->PauseTask(id);
        }
    }
}

void CParvexDlg::StartAll() {
    StartEveryTask();
}

void CParvexDlg::PauseAll() {
    PauseTasks(m_panel->GetAllTaskIds());
}

void CParvexDlg::UpdateTray() {
    // Passes the status bar's current text and the window's visibility to the tray.
    m_tray->Update(m_status->Shown(), isVisible());
    // The tray's Pause all and Start all are enabled from the state of every task, not only the
    // selected ones.
    const task_actions::MenuState state = task_actions::MenuStateFor(m_panel->GetAllRecords());
    m_tray->EnableActions(state.pause, state.start);
}

void CParvexDlg::ScheduleStatusUpdate() {
    if (m_statusUpdatePending) {
        return;
    }
    // Ten rowsChanged signals in one pass of the event loop post one lambda and give one refresh.
    m_statusUpdatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the refresh, so a change made during it schedules
            // another.
            m_statusUpdatePending = false;
            m_status->Show(m_panel->Totals());
            UpdateTray();
        },
        Qt::QueuedConnection);
}

void CParvexDlg::OnAdd() {
    RunAdd(QString());
}

void CParvexDlg::RunAdd(const QString& link) {
    // Blocks a second Add, for example from a drop or a tray link, while this one's modal dialogs
    // run.
    if (m_adding) {
        return;
    }
    m_adding = true;
    // The destructor clears the flag and checks for waiting links on every way out of RunAdd,
    // including the early returns.
    struct Done {
        CParvexDlg* window;
        ~Done() {
            window->m_adding = false;
            // A link handed over meanwhile waited for this command to end.
            window->ScheduleLinkCheck();
        }
    } done{this};

    CAddDlg add(this, m_bridge);
    if (!link.isEmpty()) {
        add.SetLinkAddress(link);
        m_offers.Remember(link);
        if (CSyncMyLog* log = GetAppLog()) {
            log->Info("CParvexDlg::RunAdd: Add opened with a link that arrived");
        }
    }
    // Lets OfferLink put a link into this Add while it waits; cleared after exec because add lives
    // on the stack.
    m_openAdd = &add;
    const int result = add.exec();
    m_openAdd = nullptr;
    // Whatever was typed is no news on the clipboard afterwards.
    m_offers.Remember(add.LinkAddressText());
    if (result != QDialog::Accepted) {
        return;
    }
    // The second modal step lists the delivery's items using the address, code and token entered
    // in Add.
    CSelectFile select(add.ServiceAddress(), add.DeliveryCode(), add.AccessToken(), this, m_bridge);
    // Without a tracker the selection is dropped.
    if (select.exec() != QDialog::Accepted || !m_tracker) {
        return;
    }
    QStringList problems;
    for (const AddedTask& added :
         m_tracker->AddDownloadTasks(select.Selection(), select.SaveFolder(), add.AccessToken(),
                                     add.Password(), select.AllItems())) {
        // Either a nonzero error code or an empty task id counts as a failed item.
        if (added.errorCode != 0 || added.taskId.isEmpty()) {
            problems << AddFailureText(added);
        }
    }
    // A picked item that got no task must not vanish without a word.
    if (!problems.isEmpty()) {
        // All failures are shown together, one line each.
        ShowMessage(this, problems.join(QLatin1Char('\n')));
    }
}

void CParvexDlg::BringForward() {
    if (isMinimized()) {
        // Only the minimized flag is cleared; other state bits such as maximized are kept.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    show();
    raise();
    activateWindow();
    // A modal dialog of ours (Add, Select, a message) is raised above the window so it is not left
    // hidden behind it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

bool CParvexDlg::OfferLink(const QString& link) {
    const QString handed = HandedLink(link);
    if (handed.isEmpty()) {
        // HandedLink gives an empty string when it yields no link; nothing is remembered or queued
        // then.
        return false;
    }
    m_offers.Remember(handed);
    // An Add waiting for input takes the link in place of what it holds.
    if (m_openAdd && !m_openAdd->IsBusy() && QApplication::activeModalWidget() == m_openAdd) {
        m_openAdd->SetLinkAddress(handed);
        m_openAdd->raise();
        m_openAdd->activateWindow();
        return true;
    }
    // Only the latest handed link is kept; an earlier one still pending is overwritten.
    m_pendingLink = handed;
    ScheduleLinkCheck();
    return true;
}

void CParvexDlg::PasteLink() {
    const QString link = LinkFromMimeData(QGuiApplication::clipboard()->mimeData());
    if (!link.isEmpty()) {
        OfferLink(link);
    }
}

void CParvexDlg::ScheduleLinkCheck() {
    if (m_checkScheduled) {
        return;
    }
    // Several requests in one pass of the event loop lead to a single check.
    m_checkScheduled = true;
    // Never from inside the event that asked: a drop must end before a modal dialog runs.
    QTimer::singleShot(0, this, &CParvexDlg::CheckForLinks);
}

void CParvexDlg::CheckForLinks() {
    // Cleared first so that a request made during the check, including one from RunAdd's cleanup,
    // schedules a new check.
    m_checkScheduled = false;
    // A dialog of ours is open: the pending link waits for it to close (the window is then
    // activated again, or the Add command ends).
    if (!isVisible() || m_adding || QApplication::activeModalWidget() != nullptr) {
        return;
    }
    // Takes the pending link and clears it at once.
    QString link = std::exchange(m_pendingLink, QString());
    // The clipboard is read only when no link was pending and the window was activated since the
    // last check. m_offers decides whether its text is new enough to open Add.
    if (link.isEmpty() && std::exchange(m_focusGained, false) && isActiveWindow()) {
        link = m_offers.TakeClipboardOffer(QGuiApplication::clipboard()->text());
    }
    if (!link.isEmpty()) {
        RunAdd(link);
    }
}

bool CParvexDlg::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Marks the activation for CheckForLinks to consume; it does not block the activation
        // itself.
        m_focusGained = true;
        ScheduleLinkCheck();
    }
    return QDialog::event(event);
}

void CParvexDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Keeps the tray's state in line with the window being hidden.
    UpdateTray();
}

void CParvexDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateTray();
    if (!m_pendingLink.isEmpty()) {
        // A link that came while the window was hidden waited, because CheckForLinks skips
        // invisible windows; it is checked again now.
        ScheduleLinkCheck();
    }
}

void CParvexDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Each enter and move re-checks the data, so a drag without a link shows no drop cursor.
    AcceptLinkDrag(event);
}

void CParvexDlg::dragMoveEvent(QDragMoveEvent* event) {
    AcceptLinkDrag(event);
}

void CParvexDlg::dropEvent(QDropEvent* event) {
    if (const QString link = AcceptLinkDrag(event); !link.isEmpty()) {
        // The link is queued, so Add does not open while the drop is still being delivered.
        OfferLink(link);
    }
}

void CParvexDlg::OnStart() {
    StartTasks(m_panel->GetSelectedTaskIds());
}

void CParvexDlg::OnPause() {
    PauseTasks(m_panel->GetSelectedTaskIds());
}

void CParvexDlg::OnRemove() {
    const QString question = task_actions::RemoveQuestion(m_panel->GetSelectedRecords());
    bool keepDownloadedPart = false;
    // An empty question means no confirmation is asked and the selection is removed with
    // keepDownloadedPart false.
    if (!question.isEmpty() && !AskToRemove(this, question, keepDownloadedPart)) {
        return;
    }
    m_panel->DeleteSelected(m_bridge, keepDownloadedPart);
}

void CParvexDlg::OnDetail() {
    CDetailDlgManager& details = CDetailDlgManager::Instance();
    bool opened = false;
    // Each selected folder opens or raises its own dialog; selected files are skipped.
    for (const CTaskViewInfo& record : m_panel->GetSelectedRecords()) {
        if (record.isFolder) {
            details.OpenDetails(record);
            opened = true;
        }
    }
    // The message appears only when no selected record is a folder.
    if (!opened) {
        ShowMessage(this, GetLangText(lang_text::kSelectFolderForDetail));
    }
}

void CParvexDlg::OnLanguageSelected(int item) {
    // Maps the chosen item's text to a language: a case-insensitive match of the Chinese item
    // gives Chinese, and any other item gives English.
    const int index =
        m_language->itemText(item).compare(QString::fromUtf8(kLanguageItems[kLanguageChinese]),
                                           Qt::CaseInsensitive) == 0
            ? kLanguageChinese
            : kLanguageEnglish;
    // Choosing the current language again does nothing.
    if (index == GetLanguageIndex()) {
        return;
    }
    // The process switches first, then the engine is told, then every window's text is refreshed
    // in the new language.
    SwitchLanguage(index);
    if (CEngineBridge* bridge = Bridge()) {
        bridge->SetEngineLanguage();
    }
    RefreshTexts();
}

void CParvexDlg::OnSettings() {
    CSettingsDlg settings(this, m_bridge);
    if (settings.exec() != QDialog::Accepted) {
        return;
    }
    // Settings that were accepted take effect at once: notices on or off, and the limit shown in
    // the status bar.
    m_notices->Notifier().SetEnabled(ReadFlagSetting(kSettingNotifications, true));
    m_status->ShowLimit(ReadDownloadLimit());
    if (const int language = settings.Language(); language != GetLanguageIndex()) {
        // setCurrentIndex does not emit activated, so the handler is called directly with the new
        // index as the item.
        m_language->setCurrentIndex(language);
        OnLanguageSelected(language);
    }
}

void CParvexDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CParvexDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Keeps the combo in the top-right corner with a 3 px margin.
    m_language->move(width() - 3 - m_language->width(), 3);
    // The status bar's top never rises above kPanelTop, so a very short window gives the panel
    // zero height, not a negative one.
    const int statusTop = std::max(height() - kStatusBarHeight, kPanelTop);
    m_panel->setGeometry(0, kPanelTop, width(), statusTop - kPanelTop);
    m_status->setGeometry(0, statusTop, width(), kStatusBarHeight);
}

// The window's own menu, outside the task list, offers only the about box.
void CParvexDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(GetLangText(lang_text::kAboutMenu), this, &CParvexDlg::ShowAbout);
    menu.exec(event->globalPos());
}

void CParvexDlg::ShowTaskMenu(const QPoint& globalPos) {
    // A null menu means nothing is selected and no menu is shown.
    if (const std::unique_ptr<QMenu> menu = NewTaskMenu()) {
        menu->exec(globalPos);
    }
}

std::unique_ptr<QMenu> CParvexDlg::NewTaskMenu() {
    const std::vector<CTaskViewInfo> selected = m_panel->GetSelectedRecords();
    if (selected.empty()) {
        return nullptr;
    }
    const task_actions::MenuState state = task_actions::MenuStateFor(selected);
    auto owned = std::make_unique<QMenu>(this);
    QMenu& menu = *owned;
    menu.setObjectName(QStringLiteral("taskMenu"));
    // Each action gets an object name, text, enabled state and handler in one call.
    const auto add = [&menu](const char* name, const QString& text, bool enabled, auto act) {
        QAction* action = menu.addAction(text, act);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
    };
    // Open and Open folder act only on the first selected record, copied into their handlers.
    const CTaskViewInfo& first = selected.front();
    add("open", GetLangText(lang_text::kOpen), state.open,
        [this, first] { OpenTaskTarget(this, first); });
    add("openFolder", GetLangText(lang_text::kOpenContainingFolder), state.openFolder,
        [this, first] { OpenContainingFolder(this, first); });
    menu.addSeparator();
    add("start", GetLangText(lang_text::kStart), state.start, [this] { OnStart(); });
    add("pause", GetLangText(lang_text::kPause), state.pause, [this] { OnPause(); });
    add("remove", GetLangText(lang_text::kRemove), state.remove, [this] { OnRemove(); });
    add("detail", GetLangText(lang_text::kDetail), state.detail, [this] { OnDetail(); });
    menu.addSeparator();
    // The links are gathered while the menu is built, so Copy link copies the selection as it was
    // when the menu opened.
    const QString links = task_actions::LinksOf(selected);
    add("copyLink", GetLangText(lang_text::kCopyLink), state.copyLink,
        [links] { QGuiApplication::clipboard()->setText(links); });
    return owned;
}

int CParvexDlg::ActiveTaskCount() const {
    // Queued tasks count too: they would have run.
    const TaskTotals totals = m_panel->Totals();
    // Without a tracker, no task counts as active.
    return m_tracker ? totals.running + totals.waiting : 0;
}

bool CParvexDlg::MayQuit() {
    const int running = ActiveTaskCount();
    // Asks only when tasks are running or waiting; returns true when the program may quit.
    return running == 0 || AskToQuit(this, task_actions::QuitQuestion(running));
}

bool CParvexDlg::TrayAvailable() const {
    // m_trayCheck, when set, replaces the system's tray check.
    return m_trayCheck ? m_trayCheck() : QSystemTrayIcon::isSystemTrayAvailable();
}

// Returns true when the window should quit. Hiding to the tray and a cancelled question both
// return false.
bool CParvexDlg::CloseByUser() {
    CloseFacts facts;
    facts.trayAvailable = TrayAvailable();
    facts.closeToTray = ReadFlagSetting(kSettingCloseToTray, true);
    facts.askedOnce = ReadFlagSetting(kSettingCloseToTrayAsked, false);
    facts.tasksActive = ActiveTaskCount() > 0;
    switch (DecideClose(facts)) {
    case CloseAction::kQuit:
        return true;
    case CloseAction::kAskToQuit:
        return MayQuit();
    case CloseAction::kHideToTray:
        hide();
        return false;
    // Breaks out of the switch to the first-close question below.
    case CloseAction::kAskFirstClose:
        break;
    }
    bool dontAskAgain = false;
    const FirstCloseAnswer answer = AskFirstClose(this, dontAskAgain);
    if (answer == FirstCloseAnswer::kCancel) {
        return false;
    }
    const bool keepRunning = answer == FirstCloseAnswer::kKeepRunning;
    // The answer is saved only when the user asked not to be asked again: the question is marked
    // as asked and the choice becomes the close-to-tray setting.
    if (dontAskAgain) {
        WriteFlagSetting(kSettingCloseToTrayAsked, true);
        WriteFlagSetting(kSettingCloseToTray, keepRunning);
    }
    if (keepRunning) {
        hide();
    }
    // True means quit, which is the case when the user chose not to keep running.
    return !keepRunning;
}

void CParvexDlg::QuitFromTray() {
    if (MayQuit()) {
        // reject emits finished, which ends the loop in Run.
        reject();
    }
}

void CParvexDlg::closeEvent(QCloseEvent* event) {
    // Only the user's close asks; the program's own (a session's end, the tests) goes on.
    if (event->spontaneous() && !CloseByUser()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CParvexDlg::keyPressEvent(QKeyEvent* event) {
    // Plain Escape goes through the same decision as the close button, not QDialog's immediate
    // reject.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (CloseByUser()) {
            reject();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}
