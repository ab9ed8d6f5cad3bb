/*
 * Shows the sub-tasks of one folder task on three tabs, each tab a CSubDlgTaskList in its own
 * mode. A CParvexSubTaskMgr polls the task through the bridge at the given interval and feeds all
 * three panels. The panels post a count-changed event back to this dialog, which then renames the
 * tabs with their row counts. Closing the dialog or destroying it stops the tracker with a bounded
 * wait and removes the dialog from CDetailDlgManager's registry.
 */
#include "widgets/detail_dlg.h"

#include "bridge/front_events.h"
#include "bridge/lang_text.h"
#include "tracking/parvex_sub_task_mgr.h"
#include "widgets/detail_dlg_manager.h"
#include "widgets/sub_dlg_task_list.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The smallest size the dialog may be resized to, in pixels.
constexpr int kMinimumWidth = 650;
constexpr int kMinimumHeight = 350;

} // namespace

// The dialog has a null parent, so it is its own top-level window and not a child of the main
// window.
CDetailDlg::CDetailDlg(const CTaskViewInfo& task, CEngineBridge* bridge,
                       std::chrono::milliseconds pollInterval)
    : QDialog(nullptr), m_task(task), m_tabs(new QTabWidget(this)),
      m_tracker(std::make_unique<CParvexSubTaskMgr>(task.taskId, bridge, pollInterval)) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("任务详情"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(722, 411); // 481 × 253 dialog units
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    // These modes are indexed by the tab constants, so their order must follow kFailedTab,
    // kCompletedTab and kInProgressTab.
    constexpr int kModes[] = {task_row::kModeFailed, task_row::kModeCompleted,
                              task_row::kModeInProgress};
    for (int tab = kFailedTab; tab <= kInProgressTab; ++tab) {
        auto* panel = new CSubDlgTaskList(m_tabs);
        panel->SetMode(kModes[tab]);
        // Each panel reports changes in its row count to this dialog as the event handled in
        // event().
        panel->SetNotifyWindow(this);
        m_panels[static_cast<std::size_t>(tab)] = panel;
        m_tabs->addTab(panel, QString());
        // Every panel is registered with the tracker, so all three receive the same polled
        // sub-task data.
        m_tracker->AddWindow(panel);
    }
    m_tabs->setCurrentIndex(kFailedTab);
    // The tracker starts only after all three panels are registered.
    m_tracker->Start(0);
    // Sets the title to the translated caption plus the task's target path, and fills the tab
    // texts that were left empty above.
    Retranslate();
}

CDetailDlg::~CDetailDlg() {
    // Safe after closeEvent has already run, because StopTracker returns at once once m_tracker is
    // null.
    StopTracker();
    CDetailDlgManager::Instance().Unregister(this);
}

void CDetailDlg::Retranslate() {
    setWindowTitle(GetLangText(lang_text::kDetailTitle) + QStringLiteral(" - ") +
                   m_task.targetPath);
    UpdateTabTitles();
    for (CSubDlgTaskList* panel : m_panels) {
        panel->Retranslate();
    }
}

void CDetailDlg::UpdateTabTitles() {
    // Updates are off while all three titles change, so the tab bar repaints once.
    m_tabs->setUpdatesEnabled(false);
    for (int tab = kFailedTab; tab <= kInProgressTab; ++tab) {
        // Each tab's text id is kDetailErrorTab plus the tab index, so the three ids are
        // consecutive; each is formatted with that panel's row count.
        m_tabs->setTabText(tab,
                           LangFormat(lang_text::kDetailErrorTab + tab, Panel(tab).RowCount()));
    }
    m_tabs->setUpdatesEnabled(true);
}

bool CDetailDlg::event(QEvent* event) {
    // The count-changed event from a panel is consumed here and not passed on to QDialog.
    if (event->type() == FrontEventType(kMsgItemCountChanged)) {
        UpdateTabTitles();
        return true;
    }
    return QDialog::event(event);
}

void CDetailDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Hidden, not closed: the tracker keeps the rows current for the next opening.
        hide();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDetailDlg::closeEvent(QCloseEvent* event) {
    StopTracker();
    CDetailDlgManager::Instance().Unregister(this);
    event->accept();
}

void CDetailDlg::StopTracker() {
    if (!m_tracker) {
        return;
    }
    // Waits at most kStopBound (2000 ms) for the tracker's thread to stop.
    if (!m_tracker->StopAndWait(kStopBound)) {
        // Still inside a request: it keeps its object until it ends with the process.
        CParvexThread::KeepAliveForever(std::move(m_tracker));
    }
    // A moved-from unique_ptr is already null, so m_tracker ends null on both paths and a second
    // call does nothing.
    m_tracker.reset();
}
