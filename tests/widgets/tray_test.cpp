// The tray icon's menu and tooltip, closing the window to the tray, and notices of finished
// downloads whose click opens the task's folder.
#include "bridge/settings.h"
#include "support/main_window_fixture.h"
#include "support/opened_urls.h"
#include "widgets/desktop_notices.h"
#include "widgets/task_status_bar.h"
#include "widgets/tray_icon.h"

#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {

using namespace gui_testing;
using testing_support::OpenedUrls;

class TrayTest : public MainWindowTest {
protected:
    // The slow link's task downloading (its download hangs), in the window's list.
    CParvexDlg& WindowWithARunningTask() {
        m_server->AddFault(Fault::Make("/v2/delivery/download/Slow1", FaultKind::Hang));
        CParvexDlg& window = OpenWindow();
        EXPECT_TRUE(WaitPumping([&] { return m_tracker->IsLoaded(); }));
        AddLink("Slow1");
        EXPECT_TRUE(WaitPumping([&] { return RowState() == view_state::kWorking; }));
        return window;
    }
    int RowState() {
        const int row = RowOf(SaveFolder() + "/slow.bin");
        return row < 0 ? -1 : Tasks().RowRecord(row)->viewState;
    }

    // Opens the tray menu and clicks its action `name`, as the tray would show the menu.
    static void ChooseFromTray(CParvexDlg& window, const char* name) {
        QMenu& menu = window.Tray().Menu();
        menu.popup(QPoint(200, 200));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        QAction* action = menu.findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {},
                          menu.actionGeometry(action).center());
    }
    static QAction& TrayAction(CParvexDlg& window, const char* name) {
        return *window.Tray().Menu().findChild<QAction*>(name);
    }
};

TEST_F(TrayTest, MenuPausesStartsShowsAndQuitsAndTheTooltipRepeatsTheStatusBar) {
    CParvexDlg& window = WindowWithARunningTask();
    ASSERT_TRUE(WaitPumping([&] { return window.StatusBar().Shown().running == 1; }));
    EXPECT_EQ(window.Tray().ToolTip(), "Parvex\n" + window.StatusBar().Texts().join('\n'));
    EXPECT_TRUE(TrayAction(window, "pauseAll").isEnabled());
    EXPECT_FALSE(TrayAction(window, "startAll").isEnabled());

    ChooseFromTray(window, "pauseAll");
    ASSERT_TRUE(WaitPumping([&] { return RowState() == view_state::kPaused; }));
    ASSERT_TRUE(WaitPumping([&] { return TrayAction(window, "startAll").isEnabled(); }));
    EXPECT_FALSE(TrayAction(window, "pauseAll").isEnabled());
    ChooseFromTray(window, "startAll");
    ASSERT_TRUE(WaitPumping([&] { return RowState() == view_state::kWorking; }));

    EXPECT_EQ(TrayAction(window, "toggleWindow").text(), "Hide window");
    ChooseFromTray(window, "toggleWindow");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(TrayAction(window, "toggleWindow").text(), "Show window");
    ChooseFromTray(window, "toggleWindow");
    EXPECT_TRUE(window.isVisible());

    // Quitting while the download runs asks as closing does; Cancel keeps everything.
    QSignalSpy finished(&window, &QDialog::finished);
    EXPECT_EQ(AnswerQuestion([&] { window.QuitFromTray(); }, "cancel"),
              "A download is still running. Quit anyway? It continues when Parvex starts again.");
    EXPECT_EQ(finished.count(), 0);
    ApplyLanguage(kLanguageChinese);
    window.RefreshTexts();
    EXPECT_EQ(TrayAction(window, "quit").text(), "退出");
    EXPECT_EQ(TrayAction(window, "pauseAll").text(), "全部暂停");
    EXPECT_TRUE(window.Tray().ToolTip().contains("下载中：1"));
    AnswerQuestion([&] { ChooseFromTray(window, "quit"); }, "yes");
    EXPECT_EQ(finished.count(), 1);
    m_server->ClearFaults();
}

TEST_F(TrayTest, WithATrayTheFirstCloseAsksOnceThenClosingHidesWhileDownloadsRun) {
    CParvexDlg& window = WindowWithARunningTask();
    window.SetTrayCheck([] { return true; });
    QSignalSpy finished(&window, &QDialog::finished);
    const auto escape = [&] {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        Press(&window, Qt::Key_Escape);
    };

    // Cancel, even with "don't ask again" ticked, changes nothing.
    EXPECT_EQ(AnswerQuestion(escape, "cancel", "dontAskAgain"),
              "Downloads are still running. Keep Parvex running in the system tray so they go "
              "on, or quit?");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(ReadSetting(kSettingCloseToTrayAsked, "unset"), "unset");

    // Kept running without "don't ask again": hidden, and asked again next time.
    AnswerQuestion(escape, "keepRunning");
    EXPECT_FALSE(window.isVisible());
    window.BringForward();
    EXPECT_FALSE(AnswerQuestion(escape, "keepRunning", "dontAskAgain").isEmpty());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(ReadFlagSetting(kSettingCloseToTrayAsked, false));
    EXPECT_TRUE(ReadFlagSetting(kSettingCloseToTray, false));

    // From now on closing hides without a word, and the downloads go on.
    window.BringForward();
    escape();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(RowState(), view_state::kWorking);
    EXPECT_EQ(finished.count(), 0);

    // Once nothing runs, closing quits at once.
    window.BringForward();
    window.PauseAll();
    ASSERT_TRUE(WaitPumping([&] { return RowState() == view_state::kPaused; }));
    ASSERT_TRUE(WaitPumping([&] { return window.StatusBar().Shown().running == 0; }));
    escape();
    EXPECT_EQ(finished.count(), 1);
    m_server->ClearFaults();
}

TEST_F(TrayTest, AFinishedTaskIsToldAndClickingTheNoticeOpensItsFolder) {
    OpenedUrls opened;
    CParvexDlg& window = OpenWindow();
    window.Notices().SetBusEnabled(false); // the tray's message, whatever the test machine has
    CTaskViewInfo task = FakeTask("f1", SaveFolder() + "/reports/q1.pdf", false);
    task.viewState = view_state::kWorking;
    Tasks().Apply("f1", task);
    task.viewState = view_state::kCompleted;
    Tasks().Apply("f1", task);

    emit window.Tray().Icon().messageClicked();
    EXPECT_EQ(opened.urls, QStringList({SaveFolder() + "/reports"}));
}

} // namespace
