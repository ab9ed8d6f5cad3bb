// The task list panel and the detail dialog fed with records, as the trackers would feed them.
#include "bridge/engine_bridge.h"
#include "bridge/front_events.h"
#include "bridge/language.h"
#include "support/gui_wait.h"
#include "widgets/detail_dlg.h"
#include "widgets/detail_dlg_manager.h"
#include "widgets/sub_dlg_task_list.h"
#include "widgets/x_list_ctrl.h"
#include "widgets/x_list_painter.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using gui_testing::WaitPumping;
using namespace std::chrono_literals;

// Column 3 is the one titled Progress, holding each row's bar and state words.
constexpr int kState = 3; // the state column

// Counts the item-count-changed events posted to it and consumes them. Every other event goes to
// QObject as usual.
class CountSpy : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == FrontEventType(kMsgItemCountChanged)) {
            ++count;
            return true;
        }
        return QObject::event(event);
    }
    int count = 0;
};

// Sizes are chosen so the numbers are easy to trace. 4 of 10 MiB done gives 40%, and 6 MiB left at
// 1 MiB/s gives 00:00:06. The target path is set both on the record and on its info.
CTaskViewInfo Record(const QString& taskId, const QString& target, int viewState,
                     bool folder = false) {
    CTaskViewInfo record;
    record.taskId = taskId;
    record.targetPath = target;
    record.info.targetPath = target;
    record.viewState = viewState;
    record.isFolder = folder;
    record.size = 10 * 1048576;
    record.completedBytes = 4 * 1048576;
    record.speed = 1048576;
    record.addTime = 1700000000000;
    record.errorText = "Disk full";
    return record;
}

class TaskViewsTest : public ::testing::Test {
protected:
    // The detail manager is a single shared instance. Each test gives it this bridge, and TearDown
    // closes every detail dialog and waits until all are gone so none leaks into the next test.
    void SetUp() override {
        ApplyLanguage(kLanguageEnglish);
        CDetailDlgManager::Instance().SetBridge(&m_bridge);
    }
    void TearDown() override {
        CDetailDlgManager::Instance().CloseAll();
        WaitPumping([] { return CDetailDlgManager::Instance().OpenCount() == 0; });
    }

    // Built with no engine behind it, so it reports no tasks.
    CEngineBridge m_bridge{nullptr}; // an engine that has no tasks
};

TEST_F(TaskViewsTest, RowsShowNameSizeTimeAndState) {
    CSubDlgTaskList panel;
    CXListCtrl& list = panel.List();
    panel.Apply("t1", Record("t1", "/save/movie.mkv", view_state::kWorking));
    ASSERT_EQ(panel.RowCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 0), "movie.mkv");
    // 10 × 1048576 bytes is shown as 10.00 MB.
    EXPECT_EQ(list.GetItemText(0, 1), "10.00 MB");
    EXPECT_FALSE(list.GetItemText(0, 2).isEmpty());
    const XListCell* state = list.Cell(0, kState);
    EXPECT_TRUE(state->progressShown);
    EXPECT_EQ(state->percent, 40);
    EXPECT_EQ(state->leftText, "1.00 MB/S");
    EXPECT_EQ(state->rightText, "Remain：00:00:06");

    // Paused, the bar stays where the download got to.
    panel.Apply("t1", Record("t1", "/save/movie.mkv", view_state::kPaused));
    EXPECT_EQ(panel.RowCount(), 1);
    // The cell read before is updated in place, so the same pointer now shows the paused state.
    EXPECT_TRUE(state->progressShown);
    EXPECT_EQ(state->percent, 40);
    EXPECT_EQ(state->leftText, "Pause");
    EXPECT_EQ(state->rightText, "");

    const QString longName = QString(66, 'n') + ".docx";
    panel.Apply("t2", Record("t2", "/save/" + longName, view_state::kError, /*folder=*/true));
    EXPECT_EQ(list.GetItemText(1, 0), longName);
    // The tooltip keeps the first 60 characters of the name, then three dots, then the extension
    // with its dot.
    EXPECT_EQ(list.GetItemToolTipText(1, 0), QString(60, 'n') + "....docx");
    EXPECT_EQ(list.GetItemText(1, 1), QString()) << "a folder not yet listed shows no size";
    EXPECT_EQ(list.Cell(1, kState)->leftText, "Error：Disk full");
    // The bar keeps the 40% reached before the error.
    EXPECT_EQ(list.Cell(1, kState)->percent, 40);

    // Listed, a folder shows its size and counts its files in its bar.
    CTaskViewInfo folder = Record("t2", "/save/" + longName, view_state::kWorking, true);
    // Files are sub-tasks minus sub-folders: 3002 − 2 = 3000 in all, and 14 − 2 = 12 done. The
    // percentage still comes from the bytes.
    folder.subTasks = 3002;
    folder.subFolders = 2;
    folder.completedSubTasks = 14;
    folder.completedSubFolders = 2;
    panel.Apply("t2", folder);
    EXPECT_EQ(list.GetItemText(1, 1), "10.00 MB");
    EXPECT_EQ(ProgressBarText(*list.Cell(1, kState)), "40%  12/3000 files");
    folder.viewState = view_state::kError;
    panel.Apply("t2", folder);
    // Ids come in row order; only t2, now in error, counts as failed.
    EXPECT_EQ(panel.GetAllTaskIds(), QStringList({"t1", "t2"}));
    EXPECT_EQ(panel.GetFailedTaskIds(), QStringList({"t2"}));
}

TEST_F(TaskViewsTest, ASubTaskMovesFromTheInProgressPanelToTheCompletedOne) {
    CSubDlgTaskList inProgress, completed;
    CountSpy inProgressSpy, completedSpy;
    inProgress.SetMode(task_row::kModeInProgress);
    completed.SetMode(task_row::kModeCompleted);
    inProgress.SetNotifyWindow(&inProgressSpy);
    completed.SetNotifyWindow(&completedSpy);
    const QString key = "/save/photos/a.jpg";
    // Both panels get every record, as the tracker posts it. Each shows only the rows its mode
    // takes.
    for (CSubDlgTaskList* panel : {&inProgress, &completed}) {
        panel->Apply(key, Record("t1", key, view_state::kWorking));
    }
    // Delivers the posted count events before the counters are read and reset.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(inProgress.RowCount(), 1);
    EXPECT_EQ(completed.RowCount(), 0);
    inProgressSpy.count = completedSpy.count = 0;

    for (CSubDlgTaskList* panel : {&inProgress, &completed}) {
        panel->Apply(key, Record("t1", key, view_state::kCompleted));
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(inProgress.RowCount(), 0);
    ASSERT_EQ(completed.RowCount(), 1);
    EXPECT_EQ(completed.List().GetItemText(0, kState), "Complete");
    EXPECT_EQ(inProgressSpy.count, 1);
    // The move sends one count change to each panel, its removal in one and its addition in the
    // other.
    EXPECT_EQ(completedSpy.count, 1);
}

TEST_F(TaskViewsTest, RetranslationChangesTitlesAndStateWordsOnly) {
    CSubDlgTaskList panel;
    panel.Apply("t1", Record("t1", "/save/a.bin", view_state::kPaused));
    panel.Apply("t2", Record("t2", "/save/b.bin", view_state::kError));
    panel.Apply("t3", Record("t3", "/save/c.bin", view_state::kNone));
    panel.Apply("t4", Record("t4", "/save/d.bin", view_state::kWorking));
    CXListCtrl& list = panel.List();
    ApplyLanguage(kLanguageChinese);
    panel.Retranslate();
    EXPECT_EQ(list.GetColumnTitle(0), QStringLiteral("文件名"));
    EXPECT_EQ(list.GetColumnTitle(2), QStringLiteral("添加时间"));
    EXPECT_EQ(list.Cell(0, kState)->leftText, QStringLiteral("暂停"));
    // The service's error text stays as it came.
    EXPECT_EQ(list.Cell(1, kState)->leftText, QStringLiteral("错误：Disk full"));
    // A task in the none state is shown as plain text, not as a bar.
    EXPECT_EQ(list.GetItemText(2, kState), QStringLiteral("等待"));
    EXPECT_EQ(list.Cell(3, kState)->rightText, QStringLiteral("剩余：00:00:06"));
    ApplyLanguage(kLanguageEnglish);
    panel.Retranslate();
    EXPECT_EQ(list.GetColumnTitle(3), "Progress");
    EXPECT_EQ(list.Cell(0, kState)->leftText, "Pause");
    EXPECT_EQ(list.GetItemText(2, kState), "Wait");
}

TEST_F(TaskViewsTest, DeletingSelectedTasksClosesTheirDetailDialogs) {
    CSubDlgTaskList panel;
    CountSpy spy;
    panel.SetNotifyWindow(&spy);
    const CTaskViewInfo kept = Record("t1", "/save/kept", view_state::kPaused, true);
    const CTaskViewInfo gone = Record("t2", "/save/gone", view_state::kPaused, true);
    panel.Apply("t1", kept);
    panel.Apply("t2", gone);
    panel.Apply("t3", Record("t3", "/save/c.bin", view_state::kCompleted));
    CDetailDlgManager& details = CDetailDlgManager::Instance();
    details.OpenDetails(gone);
    details.OpenDetails(kept);
    QPointer<CDetailDlg> dialog = details.Find(gone);
    ASSERT_TRUE(dialog);
    QCoreApplication::sendPostedEvents();
    spy.count = 0;

    // Rows 1 and 2 hold t2 and t3; t1 stays unselected and must survive.
    panel.List().SelectRow(1);
    panel.List().SelectRow(2);
    panel.DeleteSelected(&m_bridge);
    EXPECT_EQ(panel.GetAllTaskIds(), QStringList({"t1"}));
    EXPECT_EQ(details.Find(gone), nullptr);
    EXPECT_TRUE(WaitPumping([&] { return dialog.isNull(); })) << "the dialog closes and goes";
    EXPECT_NE(details.Find(kept), nullptr);
    // The deletion of two rows is reported as one count change.
    EXPECT_EQ(spy.count, 1);

    panel.DeleteSelected(&m_bridge); // nothing selected
    EXPECT_EQ(panel.RowCount(), 1);
}

// Applies a sub-task record to every tab, as the sub-task tracker posts it to all three.
void ApplyToTabs(CDetailDlg& dialog, const CTaskViewInfo& record) {
    // Walks the tab indices from the failed tab to the in-progress tab inclusive. Each record is
    // keyed by its target path, so a second record for the same file replaces the first.
    for (int tab = CDetailDlg::kFailedTab; tab <= CDetailDlg::kInProgressTab; ++tab) {
        dialog.Panel(tab).Apply(record.targetPath, record);
    }
}

TEST_F(TaskViewsTest, DetailTabsCountTheirRowsInTheCurrentLanguage) {
    const CTaskViewInfo task = Record("t1", "/save/photos", view_state::kWorking, true);
    CDetailDlgManager& details = CDetailDlgManager::Instance();
    details.OpenDetails(task);
    CDetailDlg* dialog = details.Find(task);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Task Detail - /save/photos");
    // The dialog opens on the failed tab, and each tab title carries its row count.
    EXPECT_EQ(dialog->Tabs().currentIndex(), CDetailDlg::kFailedTab);
    const auto titles = [&] {
        QStringList texts;
        for (int tab = 0; tab < 3; ++tab) {
            texts << dialog->Tabs().tabText(tab);
        }
        return texts;
    };
    EXPECT_EQ(titles(), QStringList({"Error（0）", "Complete（0）", "Downloading（0）"}));

    ApplyToTabs(*dialog, Record("t1", "/save/photos/a.jpg", view_state::kWorking));
    ApplyToTabs(*dialog, Record("t1", "/save/photos/b.jpg", view_state::kCompleted));
    // Tab titles update after posted events, so the test pumps until the expected counts appear.
    // The first error then moves a.jpg from Downloading to Error.
    EXPECT_TRUE(WaitPumping([&] {
        return titles() == QStringList({"Error（0）", "Complete（1）", "Downloading（1）"});
    })) << titles().join(" ").toStdString();
    ApplyToTabs(*dialog, Record("t1", "/save/photos/a.jpg", view_state::kError));
    EXPECT_TRUE(WaitPumping([&] {
        return titles() == QStringList({"Error（1）", "Complete（1）", "Downloading（0）"});
    })) << titles().join(" ").toStdString();

    ApplyLanguage(kLanguageChinese);
    details.RetranslateAll();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("任务详情 - /save/photos"));
    EXPECT_EQ(titles(), QStringList({QStringLiteral("错误（1）"), QStringLiteral("完成（1）"),
                                     QStringLiteral("正在（0）")}));
}

TEST_F(TaskViewsTest, OneDetailDialogPerTaskThatEscapeOnlyHides) {
    const CTaskViewInfo task = Record("t1", "/save/photos", view_state::kWorking, true);
    CDetailDlgManager& details = CDetailDlgManager::Instance();
    details.OpenDetails(task);
    QPointer<CDetailDlg> dialog = details.Find(task);
    ASSERT_TRUE(dialog);
    details.OpenDetails(task);
    // Opening the same task again reuses its dialog instead of adding one.
    EXPECT_EQ(details.OpenCount(), 1);
    // Another task whose path differs in letter case is another folder here.
    details.OpenDetails(Record("t2", "/save/Photos", view_state::kWorking, true));
    EXPECT_EQ(details.OpenCount(), 2);

    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    // Escape only hides the dialog. The manager still finds it, and opening the task again shows
    // the same one.
    EXPECT_EQ(details.Find(task), dialog.data());
    details.OpenDetails(task);
    EXPECT_TRUE(dialog->isVisible());

    dialog->close();
    // Closing destroys the dialog and removes it from the manager, so the count falls from 2 to 1.
    EXPECT_TRUE(WaitPumping([&] { return dialog.isNull(); }));
    EXPECT_EQ(details.Find(task), nullptr);
    EXPECT_EQ(details.OpenCount(), 1);
}

} // namespace
