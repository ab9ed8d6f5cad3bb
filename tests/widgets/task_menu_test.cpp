// The task list as a user drives it: the context menu, opening finished downloads, Delete with
// its question, and the question before quitting while downloads run.
#include "support/main_window_fixture.h"
#include "support/opened_urls.h"

#include <QCheckBox>
#include <QClipboard>
#include <QMenu>

namespace {

using namespace gui_testing;
using testing_support::OpenedUrls;

class TaskMenuTest : public MainWindowTest {
protected:
    // Right-clicks the row and, once the menu is up, clicks its action `name`; returns the
    // enabled actions the menu offered.
    QStringList ChooseFromMenu(int row, const char* name) {
        // The timer is set going before the right-click so it is already ticking while the menu is
        // up. It reads the menu's enabled actions and clicks one from inside the tick.
        QStringList enabled;
        QTimer ticks;
        ticks.setInterval(20);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Once the actions are recorded, later ticks do nothing, so each call clicks at most
            // once.
            if (!menu || !enabled.isEmpty()) {
                return;
            }
            for (QAction* action : menu->actions()) {
                if (action->isEnabled() && !action->isSeparator()) {
                    // Names are collected in menu order, which is the order the expectations
                    // compare against.
                    enabled << action->objectName();
                }
            }
            QAction* chosen = menu->findChild<QAction*>(name);
            // The click goes to the menu's own window at the centre of the action's rectangle, the
            // way a pointer would choose it.
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                              menu->actionGeometry(chosen).center());
        });
        ticks.start();
        CXListCtrl& list = Tasks().List();
        // visualRect is in viewport coordinates, so it is mapped into the window that receives the
        // click.
        const QPoint at = list.visualRect(list.model()->index(row, 0)).center();
        QTest::mouseClick(list.window()->windowHandle(), Qt::RightButton, {},
                          list.viewport()->mapTo(list.window(), at));
        // The timer is local and stops when the function returns; by then the tick has already
        // filled the list.
        return enabled;
    }
};

TEST_F(TaskMenuTest, MenuOpensCopiesAndActsOnTheRowUnderTheMouse) {
    ApplyLanguage(kLanguageChinese);
    CParvexDlg& window = OpenWindow();
    CTaskViewInfo done = FakeTask("f1", SaveFolder() + "/a.txt", false);
    done.viewState = view_state::kCompleted;
    done.linkAddress = m_base + "/link/view/Pics1";
    Tasks().Apply("f1", done);
    Tasks().Apply("d1", FakeTask("d1", SaveFolder() + "/photos", true));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    OpenedUrls opened;

    EXPECT_EQ(ChooseFromMenu(0, "copyLink"),
              QStringList({"open", "openFolder", "remove", "copyLink"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), done.linkAddress);
    ChooseFromMenu(0, "openFolder");
    ChooseFromMenu(0, "open");
    // openFolder opens the folder holding a.txt, then open opens the file itself, in the order
    // chosen.
    EXPECT_EQ(opened.urls, QStringList({SaveFolder(), done.targetPath}));

    // The menu speaks the chosen language, and Detail on the folder opens its window.
    QString detailText;
    // A second timer reads the Detail action's text while the menu is up, alongside the one inside
    // ChooseFromMenu.
    QTimer peek;
    peek.setInterval(20);
    QObject::connect(&peek, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            detailText = menu->findChild<QAction*>("detail")->text();
        }
    });
    peek.start();
    EXPECT_EQ(ChooseFromMenu(1, "detail"),
              QStringList({"openFolder", "start", "remove", "detail"}));
    EXPECT_EQ(detailText, QStringLiteral("详情"));
    // Choosing Detail makes the detail manager open one dialog; the wait lets its creation finish.
    EXPECT_TRUE(WaitPumping([] { return CDetailDlgManager::Instance().OpenCount() == 1; }));
    // Restores English so later tests see the language they expect.
    ApplyLanguage(kLanguageEnglish);
}

TEST_F(TaskMenuTest, DoubleClickAndEnterOpenAFinishedTaskOnly) {
    CParvexDlg& window = OpenWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CTaskViewInfo done = FakeTask("f1", SaveFolder() + "/a.txt", false);
    done.viewState = view_state::kCompleted;
    Tasks().Apply("f1", done);
    Tasks().Apply("f2", FakeTask("f2", SaveFolder() + "/b.txt", false));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    OpenedUrls opened;
    CXListCtrl& list = Tasks().List();
    const auto rowCenter = [&](int row) {
        return list.viewport()->mapTo(&window,
                                      list.visualRect(list.model()->index(row, 0)).center());
    };

    // The double-click goes to the window at the row's centre, mapped from viewport to window
    // coordinates.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, rowCenter(0));
    EXPECT_EQ(opened.urls, QStringList({done.targetPath}));
    // Return acts on the current row, still the finished one, so it opens a second time.
    Press(&list, Qt::Key_Return);
    EXPECT_EQ(opened.urls.size(), 2);

    // Enter on an unfinished task is the window's: Add.
    ClickRow(list, 1);
    bool addShown = false;
    WithModalAnswers(
        [&](QWidget* modal) {
            if (auto* add = qobject_cast<CAddDlg*>(modal)) {
                addShown = true;
                add->reject();
            }
        },
        [&] { Press(&list, Qt::Key_Return); });
    EXPECT_TRUE(addShown);
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, rowCenter(1));
    // Double-clicking the unfinished row opens nothing, so the count stays at 2.
    EXPECT_EQ(opened.urls.size(), 2);
}

TEST_F(TaskMenuTest, DeleteAsksBeforeRemovingADownloadAndCanKeepItsPart) {
    m_server->AddFault(Fault::SlowBody("/v2/delivery/download/Slow1", 200, 16384));
    CParvexDlg& window = OpenWindow();
    ASSERT_TRUE(WaitPumping([&] { return m_tracker->IsLoaded(); }));
    AddLink("Slow1");
    const QString target = SaveFolder() + "/slow.bin";
    // The part being downloaded sits beside the target with the .tovutmp suffix.
    const fs::path temp = (target + ".tovutmp").toStdString();
    // Waits until the row is listed and the partial file exists, so Delete meets a download in
    // progress.
    ASSERT_TRUE(WaitPumping([&] { return RowOf(target) >= 0 && fs::exists(temp); }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    ClickRow(Tasks().List(), RowOf(target));
    // AnswerQuestion returns the question's text and answers with the named button. Cancel leaves
    // the row.
    EXPECT_EQ(AnswerQuestion([&] { Press(&Tasks().List(), Qt::Key_Delete); }, "cancel"),
              "“slow.bin” is not finished. Remove it?");
    EXPECT_EQ(Tasks().RowCount(), 1);

    // The offscreen platform leaves no window active once the box is gone.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // keepPart is ticked before Yes, so the row goes but the partial file stays on disk.
    EXPECT_FALSE(AnswerQuestion([&] { Press(&Tasks().List(), Qt::Key_Delete); }, "yes", "keepPart")
                     .isEmpty());
    EXPECT_EQ(Tasks().RowCount(), 0);
    // The engine's task list empties only after removal reaches it, hence the wait.
    ASSERT_TRUE(WaitPumping([&] { return m_bridge.GetTaskIds().isEmpty(); }));
    EXPECT_TRUE(fs::exists(temp)) << "the part downloaded so far was kept";
}

TEST_F(TaskMenuTest, EscapeAsksBeforeQuittingWhileDownloadsRun) {
    m_server->AddFault(Fault::Make("/v2/delivery/download/Slow1", FaultKind::Hang));
    CParvexDlg& window = OpenWindow();
    ASSERT_TRUE(WaitPumping([&] { return m_tracker->IsLoaded(); }));
    AddLink("Slow1");
    // The question appears only while a download runs. The hanging fault keeps this one working
    // until the test clears it.
    ASSERT_TRUE(WaitPumping([&] {
        const int row = RowOf(SaveFolder() + "/slow.bin");
        return row >= 0 && Tasks().RowRecord(row)->viewState == view_state::kWorking;
    }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(AnswerQuestion([&] { Press(&window, Qt::Key_Escape); }, "cancel"),
              "A download is still running. Quit anyway? It continues when Parvex starts again.");
    EXPECT_TRUE(window.isVisible());
    AnswerQuestion([&] { Press(&window, Qt::Key_Escape); }, "yes");
    EXPECT_FALSE(window.isVisible());
    // Clears the fault so later tests start without it.
    m_server->ClearFaults();
}

TEST_F(TaskMenuTest, MnemonicsPressTheButtons) {
    CParvexDlg& window = OpenWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.windowHandle(), Qt::Key_D, Qt::AltModifier);
    // A mnemonic presses its button the way a click does, a moment later.
    EXPECT_TRUE(WaitPumping([&] { return !m_messages.isEmpty(); }, testing_support::kWaitDeadline));
    EXPECT_EQ(m_messages, QStringList({"Please select the folder first"}));
}

} // namespace

#include "support/test_deadline.h"
