// The main window over a real engine downloading from the in-process service: the whole Add
// road through both dialogs, the buttons, the detail dialogs and the language switch.
#include "support/downloaded_files.h"
#include "support/main_window_fixture.h"
#include "widgets/task_status_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace gui_testing;
using namespace std::chrono_literals;

TEST_F(MainWindowTest, AddRoadDownloadsTheCheckedFolderWithProgressInTheList) {
    // Slow enough that the list shows the transfer under way.
    m_server->AddFault(Fault::SlowBody("/v2/delivery/download/Big1/movie.bin", 30, 16384));
    CParvexDlg& window = OpenWindow();
    // The link is passed with spaces around it; the saved setting below shows that the link is
    // trimmed before it is kept.
    ASSERT_TRUE(AddThroughDialogs(
        window, " " + m_base + "/link/view/Big1 ", "pw", [&](CSelectFile& select) {
            CXListCtrl* items = select.findChild<CXListCtrl*>("items");
            // Rejecting closes the selection dialog, so a wrong listing fails the test instead of
            // leaving it waiting inside the dialog.
            if (items->GetItemCount() != 1) {
                ADD_FAILURE() << items->GetItemCount() << " rows";
                select.reject();
                return;
            }
            EXPECT_EQ(items->GetItemText(0, 1), "Big");
            items->SetCheckbox(0, 0, 1);
            select.findChild<QLineEdit*>("saveFolder")->setText(SaveFolder());
            select.findChild<QPushButton*>("ok")->click();
        }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join("\n").toStdString();
    EXPECT_EQ(ReadSetting(kSettingDeliveryUrl, ""), (m_base + "/link/view/Big1").toStdString());
    EXPECT_EQ(ReadSetting(kSettingSavePath, ""), SaveFolder().toStdString());

    const QString local = SaveFolder() + "/Big";
    bool sawProgress = false;
    // A single wait covers the whole transfer. Any poll that sees the bar with a speed ending in
    // "/S" and a remaining time records that progress was shown, and the wait ends once the row
    // reads Complete.
    ASSERT_TRUE(WaitPumping([&] {
        const int row = RowOf(local);
        if (row < 0) {
            return false;
        }
        const XListCell* cell = Tasks().List().Cell(row, kState);
        if (cell->progressShown && cell->leftText.endsWith("/S") &&
            cell->rightText.startsWith("Remain：")) {
            sawProgress = true;
        }
        return StateText(row) == "Complete";
    })) << (RowOf(local) < 0 ? "no row" : StateText(RowOf(local)).toStdString());
    EXPECT_TRUE(sawProgress);
    const int row = RowOf(local);
    EXPECT_EQ(Tasks().List().GetItemText(row, 0), "Big");
    // A completed row no longer draws the progress bar.
    EXPECT_FALSE(Tasks().List().Cell(row, kState)->progressShown);
    EXPECT_EQ(fs::file_size((local + "/movie.bin").toStdString()), 2097152u);
    EXPECT_EQ(fs::file_size((local + "/note.txt").toStdString()), 100u);
}

// Ticking a folder whose files have no download address adds one task per file, each shown in
// a row of its own, in the folder's tree under the save folder.
TEST_F(MainWindowTest, TickingACountedFolderAddsARowPerFile) {
    CParvexDlg& window = OpenWindow();
    // The folder is ticked and OK pressed with the mouse, through the dialog's window.
    const auto tick = [&](CSelectFile& select) {
        CXListCtrl* items = select.findChild<CXListCtrl*>("items");
        // The click goes to the checkbox of the first cell through the list's viewport, as a real
        // mouse click would.
        Click(items->viewport(), items->visualRect(items->model()->index(0, 0)).center());
        if (items->GetItemText(0, 1) != "Tally" || items->GetCheckbox(0, 0) != 1) {
            ADD_FAILURE() << "the click did not tick the link's folder";
            select.reject();
            return;
        }
        select.findChild<QLineEdit*>("saveFolder")->setText(SaveFolder());
        Click(select.findChild<QPushButton*>("ok"));
    };
    // This link takes no password, so the Add dialog gets an empty one.
    ASSERT_TRUE(AddThroughDialogs(window, m_base + "/link/view/Tally1", QString(), tick));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join("\n").toStdString();

    const QString tally = SaveFolder() + "/Tally";
    const QStringList files = {tally + "/a.txt", tally + "/sub/b.bin"};
    ASSERT_TRUE(WaitPumping([&] {
        for (const QString& file : files) {
            if (RowOf(file) < 0 || StateText(RowOf(file)) != "Complete") {
                return false;
            }
        }
        return true;
    })) << Tasks().RowCount()
        << " rows";
    // Only the two files get rows. The folder itself has no task, so RowOf finds nothing for it.
    EXPECT_EQ(Tasks().RowCount(), 2);
    EXPECT_EQ(RowOf(tally), -1);
    EXPECT_EQ(Tasks().List().GetItemText(RowOf(files[1]), 0), "b.bin");
    EXPECT_TRUE(
        testing_support::LinkFileMatches("Tally1", "/Tally/a.txt", 3000, files[0].toStdString()));
    EXPECT_TRUE(testing_support::LinkFileMatches("Tally1", "/Tally/sub/b.bin", 5000,
                                                 files[1].toStdString()));
    // The empty subfolder has no file to download, yet it is still created on disk.
    EXPECT_TRUE(fs::is_directory((tally + "/empty").toStdString()));
}

TEST_F(MainWindowTest, EnterStartsTheAddCommand) {
    CParvexDlg& window = OpenWindow();
    bool sawAddDialog = false;
    WithModalAnswers(
        [&](QWidget* modal) {
            if (auto* add = qobject_cast<CAddDlg*>(modal)) {
                sawAddDialog = true;
                add->reject();
            }
        },
        [&] { QTest::keyClick(&window, Qt::Key_Return); });
    EXPECT_TRUE(sawAddDialog);
}

TEST_F(MainWindowTest, TasksLeftPausedStartOnceTheSnapshotArrives) {
    m_server->AddFault(Fault::Make("/v2/delivery/download/Pics1/b.bin", FaultKind::Hang));
    // A tracker with no window pauses the task first. Resetting it and opening the window then
    // leaves the paused task for the window's own tracker, which must start it once its first
    // snapshot arrives.
    m_tracker = std::make_unique<CParvexTaskMgr>(&m_bridge, kPoll);
    const QString id = AddLink("Pics1");
    m_bridge.PauseTask(id);
    ASSERT_TRUE(
        WaitPumping([&] { return m_bridge.GetTaskView(id).viewState == view_state::kPaused; }));
    // With the hang gone, the file that was held back can now arrive and the folder can complete.
    m_server->ClearFaults();
    m_tracker.reset();
    OpenWindow();
    EXPECT_TRUE(WaitPumping([&] {
        const int row = RowOf(SaveFolder() + "/photos");
        return row >= 0 && StateText(row) == "Complete";
    }));
}

TEST_F(MainWindowTest, ASubTaskMovesFromTheDownloadingTabToTheErrorTab) {
    const std::string stuck = "/v2/delivery/download/Pics1/b.bin";
    m_server->AddFault(Fault::Make(stuck, FaultKind::Hang));
    CParvexDlg& window = OpenWindow();
    const QString id = AddLink("Pics1");
    const QString local = SaveFolder() + "/photos";
    ASSERT_TRUE(WaitPumping([&] { return RowOf(local) >= 0; }));
    Tasks().List().SelectRow(RowOf(local));
    window.OnDetail();
    EXPECT_TRUE(m_messages.isEmpty());
    CDetailDlg* dialog = CDetailDlgManager::Instance().Find(*Tasks().RowRecord(RowOf(local)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(WaitPumping(
        [&] {
            return TabTitles(*dialog) ==
                   QStringList({"Error（0）", "Complete（1）", "Downloading（1）"});
        },
        20s))
        << TabTitles(*dialog).join(" ").toStdString();

    // The stuck file is asked for again and refused for good.
    m_bridge.PauseTask(id);
    ASSERT_TRUE(
        WaitPumping([&] { return m_bridge.GetTaskView(id).viewState == view_state::kPaused; }));
    m_server->ClearFaults();
    // The hanging fault is swapped for a 403 while the task is paused, so the restarted request
    // for the file gets the refusal. Its message then appears in the failed row's state text.
    m_server->AddFault(Fault::Error(stuck, "forbidden", "Not for you", 403));
    m_bridge.StartTask(id);
    EXPECT_TRUE(WaitPumping([&] {
        return TabTitles(*dialog) ==
               QStringList({"Error（1）", "Complete（1）", "Downloading（0）"});
    })) << TabTitles(*dialog).join(" ").toStdString();
    CSubDlgTaskList& failed = dialog->Panel(CDetailDlg::kFailedTab);
    ASSERT_EQ(failed.RowCount(), 1);
    EXPECT_EQ(failed.List().GetItemText(0, 0), "b.bin");
    EXPECT_EQ(failed.List().GetItemText(0, kState), "Error：Not for you");
}

// The detail window is used with the mouse and the keyboard while the main window runs as the
// program runs it: a window blocked by the main one drops these events. Its tabs count the
// files of the folder: all of a finished one as complete, and the folders never.
TEST_F(MainWindowTest, DetailWindowTakesTheMouseBesideTheRunningWindowAndCountsFiles) {
    // The big folder's files stay in progress.
    m_server->AddFault(Fault::Make("/v2/delivery/download/Many1/", FaultKind::Hang));
    QString many;
    QPointer<CDetailDlg> dialog;
    // Each step pairs a readiness check with an action. This one waits until the row exists and
    // `ready` holds, then selects the row and presses Detail with the mouse. Afterwards it looks
    // up the dialog that belongs to the row's task.
    const auto openDetails = [&](const QString& localPath, std::function<bool()> ready) {
        return Step{
            [this, localPath, ready] { return RowOf(localPath) >= 0 && ready(); },
            [this, localPath, &dialog] {
                ClickRow(Tasks().List(), RowOf(localPath));
                QTest::mouseClick(m_window->findChild<QPushButton*>("detail"), Qt::LeftButton);
                dialog = CDetailDlgManager::Instance().Find(*Tasks().RowRecord(RowOf(localPath)));
            }};
    };
    const auto titlesAre = [&](const QStringList& titles) {
        // `dialog` is captured by reference, so the check sees whichever dialog was opened most
        // recently; `titles` is copied because the list passed in is a temporary.
        return [&dialog, titles, this] { return dialog && TabTitles(*dialog) == titles; };
    };
    const QString photos = SaveFolder() + "/photos";
    QStringList seen;
    const bool done = RunWindowThrough({
        {[] { return true; }, [&] { AddLink("Pics1"); }},
        openDetails(photos, [&] { return StateText(RowOf(photos)) == "Complete"; }),
        {titlesAre({"Error（0）", "Complete（2）", "Downloading（0）"}),
         [&] { ClickTab(dialog->Tabs(), CDetailDlg::kCompletedTab); }},
        {[&] { return dialog->Tabs().currentIndex() == CDetailDlg::kCompletedTab; },
         [&] {
             CXListCtrl& files = dialog->Panel(CDetailDlg::kCompletedTab).List();
             for (int row = 0; row < files.GetItemCount(); ++row) {
                 seen << files.GetItemText(row, 0);
             }
             // Escape must hide the detail window; the next step waits for that before closing it
             // for good and adding the second link.
             Press(dialog, Qt::Key_Escape);
         }},
        {[&] { return !dialog->isVisible(); },
         [&] {
             dialog->close();
             many = AddLink("Many1");
         }},
        openDetails(SaveFolder() + "/many",
                    [&] {
                        // The QPointer turns null only once the closed dialog has been deleted.
                        // Waiting for that keeps the lookup from finding the photos dialog again.
                        return dialog.isNull() &&
                               m_bridge.GetTaskView(many).viewState == view_state::kWorking;
                    }),
        {titlesAre({"Error（0）", "Complete（0）", "Downloading（3000）"}),
         [&] { dialog->close(); }},
        // The finished folder still lists its files, however long ago it finished.
        openDetails(photos, [&] { return dialog.isNull(); }),
        {titlesAre({"Error（0）", "Complete（2）", "Downloading（0）"}), [] {}},
    });
    EXPECT_TRUE(done) << (dialog ? TabTitles(*dialog).join(" ").toStdString() : "no dialog");
    // The completed list's row order is not relied on, so the names are sorted before they are
    // compared.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"a.jpg", "b.bin"}));
}

TEST_F(MainWindowTest, DetailOpensFolderTasksOnlyAndSaysSoOtherwise) {
    CParvexDlg& window = OpenWindow();
    Tasks().Apply("f1", FakeTask("f1", "/save/one.txt", false));
    Tasks().Apply("d1", FakeTask("d1", "/save/folder", true));

    window.OnDetail(); // nothing selected
    // Row 0 is the file task, because it was applied first.
    Tasks().List().SelectRow(0);
    window.OnDetail(); // a file task only
    EXPECT_EQ(m_messages,
              QStringList({"Please select the folder first", "Please select the folder first"}));
    // Neither attempt opened a dialog; the same message is shown each time instead.
    EXPECT_EQ(CDetailDlgManager::Instance().OpenCount(), 0);

    m_messages.clear();
    Tasks().List().SelectRow(1);
    window.OnDetail();
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(CDetailDlgManager::Instance().OpenCount(), 1);
}

TEST_F(MainWindowTest, RemoveDeletesTheTaskAndClosesItsDetailWindow) {
    CParvexDlg& window = OpenWindow();
    const CTaskViewInfo folder = FakeTask("d1", "/save/folder", true);
    Tasks().Apply("d1", folder);
    Tasks().Apply("f1", FakeTask("f1", "/save/one.txt", false));
    Tasks().List().SelectRow(0);
    window.OnDetail();
    // The folder was applied first, so it is row 0, and its dialog is open while it is removed.
    QPointer<CDetailDlg> dialog = CDetailDlgManager::Instance().Find(folder);
    ASSERT_TRUE(dialog);

    // The unfinished task is removed once the question is answered.
    QString question;
    WithModalAnswers(
        [&](QWidget* modal) {
            // Only the first confirmation is answered; the check on `question` keeps a repeated
            // callback from clicking twice.
            if (modal && modal->objectName() == "confirmation" && question.isEmpty()) {
                question = modal->findChild<QLabel*>("qt_msgbox_label")->text();
                Click(modal->findChild<QPushButton*>("yes"));
            }
        },
        [&] { window.OnRemove(); });
    EXPECT_EQ(question, "“folder” is not finished. Remove it?");
    EXPECT_EQ(Tasks().GetAllTaskIds(), QStringList({"f1"}));
    // Removing the task closes its detail dialog and deletes it, which nulls the QPointer.
    EXPECT_TRUE(WaitPumping([&] { return dialog.isNull(); }));
    // After the removal no row is selected, so this call neither asks a question nor removes
    // anything.
    window.OnRemove(); // nothing selected: nothing happens
    EXPECT_EQ(Tasks().RowCount(), 1);
}

TEST_F(MainWindowTest, LanguageSwitchRetitlesTheWindowAndOpenDetailDialogs) {
    CParvexDlg& window = OpenWindow();
    EXPECT_EQ(window.windowTitle(), "Parvex");
    EXPECT_GE(window.minimumWidth(), 650);
    EXPECT_GE(window.minimumHeight(), 350);
    const CTaskViewInfo folder = FakeTask("d1", "/save/folder", true);
    Tasks().Apply("d1", folder);
    Tasks().List().SelectRow(0);
    window.OnDetail();
    CDetailDlg* dialog = CDetailDlgManager::Instance().Find(folder);
    ASSERT_NE(dialog, nullptr);

    window.LanguageSelector().setCurrentIndex(kLanguageChinese);
    window.OnLanguageSelected(kLanguageChinese);
    EXPECT_EQ(GetLanguageIndex(), kLanguageChinese);
    // One name in every language.
    EXPECT_EQ(window.windowTitle(), "Parvex");
    QStringList buttons;
    for (const char* name : {"add", "start", "pause", "remove", "detail"}) {
        buttons << window.findChild<QPushButton*>(name)->text();
    }
    EXPECT_EQ(buttons, QStringList({QStringLiteral("添加(&A)"), QStringLiteral("开始(&S)"),
                                    QStringLiteral("暂停(&P)"), QStringLiteral("移除(&R)"),
                                    QStringLiteral("详情(&D)")}));
    // The fake task's state text is translated in the existing row, not only in new rows.
    EXPECT_EQ(Tasks().List().Cell(0, kState)->leftText, QStringLiteral("暂停"));
    EXPECT_EQ(Tasks().List().GetColumnTitle(2), QStringLiteral("添加时间"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("任务详情 - /save/folder"));
    EXPECT_EQ(TabTitles(*dialog).first(), QStringLiteral("错误（0）"));
    EXPECT_EQ(ReadSetting(kSettingLanguage, ""), "cn");

    // The language already active changes nothing and writes nothing.
    fs::remove(GetSettingsFilePath());
    window.OnLanguageSelected(kLanguageChinese);
    EXPECT_FALSE(fs::exists(GetSettingsFilePath()));

    window.LanguageSelector().setCurrentIndex(kLanguageEnglish);
    window.OnLanguageSelected(kLanguageEnglish);
    EXPECT_EQ(window.windowTitle(), "Parvex");
    EXPECT_EQ(dialog->windowTitle(), "Task Detail - /save/folder");
    EXPECT_EQ(ReadSetting(kSettingLanguage, ""), "en");
}

TEST_F(MainWindowTest, PanelFillsTheWindowBetweenTheButtonsAndTheStatusBar) {
    CParvexDlg& window = OpenWindow();
    window.resize(900, 600);
    QCoreApplication::processEvents();
    // At a height of 600, the status bar takes the bottom kStatusBarHeight pixels, and the panel
    // fills the space from kPanelTop down to it across the full width.
    constexpr int kStatusTop = 600 - CParvexDlg::kStatusBarHeight;
    EXPECT_EQ(Tasks().geometry(),
              QRect(0, CParvexDlg::kPanelTop, 900, kStatusTop - CParvexDlg::kPanelTop));
    EXPECT_EQ(window.StatusBar().geometry(),
              QRect(0, kStatusTop, 900, CParvexDlg::kStatusBarHeight));
    const QRect selector = window.LanguageSelector().geometry();
    // right() is the last pixel column inside the rectangle, so a selector 3 pixels in from the
    // right edge of a 900-wide window ends at 900 - 1 - 3 = 896.
    EXPECT_EQ(selector.right(), 900 - 1 - 3);
    EXPECT_EQ(selector.top(), 3);
    EXPECT_TRUE(window.findChild<QPushButton*>("add")->isDefault());
}

TEST_F(MainWindowTest, F1ShowsTheAboutBoxInTheChosenLanguage) {
    CParvexDlg& window = OpenWindow();
    for (const int language : {kLanguageEnglish, kLanguageChinese}) {
        ApplyLanguage(language);
        // F1 belongs to the active window.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QStringList seen;
        WithModalAnswers(
            [&](QWidget* modal) {
                // `seen` is filled only once, so a repeated callback for the same box neither
                // records it nor clicks it twice. The first push button found is clicked to close
                // the box.
                if (auto* about = qobject_cast<CAboutDlg*>(modal); about && seen.isEmpty()) {
                    seen << about->windowTitle()
                         << about->findChild<QLabel*>("versionLine")->text();
                    Click(about->findChild<QPushButton*>());
                }
            },
            [&] { Press(&window, Qt::Key_F1); });
        EXPECT_EQ(seen, language == kLanguageChinese
                            ? QStringList({QStringLiteral("关于 Parvex"),
                                           QStringLiteral("链接下载工具，1.0.0.0")})
                            : QStringList({"About Parvex", "Link download tool, 1.0.0.0"}));
    }
}

// A download that is over before the tracker's next poll still gets its row, completed.
TEST_F(MainWindowTest, ADownloadFinishedBetweenPollsShowsItsCompletedRow) {
    OpenWindow();
    // Waiting for the tracker to load first means the task is added after the first snapshot. It
    // must then show up, already completed, from a later poll.
    ASSERT_TRUE(WaitPumping([&] { return m_tracker->IsLoaded(); }));
    AddLink("Pics1");
    const QString local = SaveFolder() + "/photos";
    ASSERT_TRUE(WaitPumping(
        [&] {
            const int row = RowOf(local);
            // The row's record must say completed; a row that is merely present does not satisfy
            // the wait, which gets 30 s.
            return row >= 0 && Tasks().RowRecord(row)->viewState == view_state::kCompleted;
        },
        30s))
        << "row " << RowOf(local);
}

} // namespace
