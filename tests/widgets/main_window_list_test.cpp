// The main window's task list over a real engine: what its cells show at the window's default
// size, the tooltips of cut texts, folder tasks' sizes and files, paused rows and the status
// bar.
#include "support/main_window_fixture.h"
#include "widgets/task_status_bar.h"
#include "widgets/x_list_painter.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

using namespace gui_testing;
using namespace std::chrono_literals;

class MainWindowListTest : public MainWindowTest {
protected:
    // A transfer under way whose speed is the widest shown in MB.
    static CTaskViewInfo FastTask(const QString& id, std::uint64_t seconds) {
        // The speed is 1073741823 bytes a second, which the cell shows as 1024.00 MB/S: divided by
        // 1048576 it is 1023.999…, and with two decimals it rounds up to the widest figure the MB
        // unit reaches.
        constexpr std::uint64_t kSpeed = 1073741823;
        CTaskViewInfo record = FakeTask(id, "/save/" + id + ".bin", false);
        record.viewState = view_state::kWorking;
        record.speed = kSpeed;
        // The size is `seconds` times the speed, so the remaining time the row shows follows
        // `seconds`: 100000 is past a day of 86400 and reads "more than 1 day", while 86399 gives
        // the longest clock text, 23:59:59.
        record.size = seconds * kSpeed;
        return record;
    }

    // Asks the viewport for a tooltip at the centre of the cell, as a resting mouse would. If no
    // tooltip shows, the result is an empty string.
    QString ToolTipAt(int row, int column) {
        CXListCtrl& list = Tasks().List();
        const QPoint at = list.visualRect(list.model()->index(row, column)).center();
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

TEST_F(MainWindowListTest, ProgressTextsFitTheirCellAtTheDefaultSizeInBothLanguages) {
    CParvexDlg& window = OpenWindow();
    const QSize defaultSize = window.size();
    Tasks().Apply("day", FastTask("day", 100000));
    Tasks().Apply("hours", FastTask("hours", 86399));
    CXListCtrl& list = Tasks().List();
    const struct {
        int language;
        const char* moreThanADay;
        const char* longest;
    } languages[] = {
        {kLanguageEnglish, "Remain：more than 1 day", "Remain：23:59:59"},
        {kLanguageChinese, "剩余：大于1天", "剩余：23:59:59"},
    };
    for (const auto& l : languages) {
        window.LanguageSelector().setCurrentIndex(l.language);
        window.OnLanguageSelected(l.language);
        QCoreApplication::processEvents();
        // A language switch must leave the window at its default size; otherwise the room measured
        // below would belong to another width.
        ASSERT_EQ(window.size(), defaultSize);
        const QFontMetrics metrics(list.font());
        // The text has a margin on both sides of the cell, so the speed and the remaining time
        // together must fit into the column width less two margins.
        const int room = list.columnWidth(kState) - 2 * kTextMargin;
        for (int row : {0, 1}) {
            const XListCell* cell = list.Cell(row, kState);
            SCOPED_TRACE(cell->rightText.toStdString());
            EXPECT_EQ(cell->leftText, "1024.00 MB/S");
            EXPECT_EQ(cell->rightText, QString::fromUtf8(row == 0 ? l.moreThanADay : l.longest));
            EXPECT_LT(metrics.horizontalAdvance(cell->leftText) +
                          metrics.horizontalAdvance(cell->rightText),
                      room);
            // Nothing of it is drawn cut.
            EXPECT_EQ(list.CellToolTip(row, kState), "");
        }
    }
}

TEST_F(MainWindowListTest, ACutErrorTextShowsWholeWhereTheMouseRests) {
    OpenWindow();
    CTaskViewInfo failed = FakeTask("e1", "/save/report.pdf", false);
    failed.viewState = view_state::kError;
    // The text is long enough that the state cell cuts it, so only the tooltip can show all of it,
    // behind the "Error：" prefix.
    failed.errorText = "The link has expired; ask its owner for a new one and add it again";
    Tasks().Apply("e1", failed);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    EXPECT_EQ(ToolTipAt(0, kState), "Error：" + failed.errorText);
    EXPECT_TRUE(Tasks().List().Cell(0, kState)->progressShown);
}

TEST_F(MainWindowListTest, AFolderShowsItsSizeAndFilesAndPausedKeepsItsProgress) {
    // The second file never arrives: the first is all the progress there is.
    m_server->AddFault(Fault::Make("/v2/delivery/download/Pics1/b.bin", FaultKind::Hang));
    CParvexDlg& window = OpenWindow();
    ASSERT_TRUE(WaitPumping([&] { return m_tracker->IsLoaded(); }));
    const QString photos = SaveFolder() + "/photos";
    AddLink("Pics1");
    // In the list before the tracker's next look at the engine.
    QCoreApplication::sendPostedEvents(&Tasks());
    ASSERT_GE(RowOf(photos), 0);
    EXPECT_EQ(StateText(RowOf(photos)), "Preparing");

    CTaskStatusBar& status = window.StatusBar();
    const auto bar = [&] { return Tasks().List().Cell(RowOf(photos), kState); };
    // 3,000 of 8,000 bytes; the folder itself is no file.
    ASSERT_TRUE(WaitPumping([&] {
        // 3000 of 8000 bytes is 37.5%, shown as 37%. Only the two files count as files, and one of
        // them has arrived.
        return bar()->progressShown && ProgressBarText(*bar()) == "37%  1/2 files" &&
               status.Texts().value(1) == "Downloading: 1";
    })) << ProgressBarText(*bar()).toStdString()
        << " / " << status.Texts().join(", ").toStdString();
    // The size column shows the folder's 8000 bytes as 7 KB: 8000 / 1024 is about 7.8, and the
    // column shows 7.
    EXPECT_EQ(Tasks().List().GetItemText(RowOf(photos), 1), "7 KB");
    EXPECT_EQ(status.Texts().value(2), "Waiting: 0");

    ClickRow(Tasks().List(), RowOf(photos));
    Click(window.findChild<QPushButton*>("pause"));
    ASSERT_TRUE(WaitPumping([&] {
        // Pausing replaces the speed with "Pause" and takes the task out of the downloading count,
        // but the bar keeps its 37% and file count.
        return bar()->leftText == "Pause" && status.Texts().value(1) == "Downloading: 0";
    })) << bar()->leftText.toStdString()
        << " / " << status.Texts().join(", ").toStdString();
    EXPECT_TRUE(bar()->progressShown);
    EXPECT_EQ(ProgressBarText(*bar()), "37%  1/2 files");
    EXPECT_EQ(status.Texts(), QStringList({"Speed: 0 KB/S", "Downloading: 0", "Waiting: 0"}));

    window.LanguageSelector().setCurrentIndex(kLanguageChinese);
    window.OnLanguageSelected(kLanguageChinese);
    // Switching the language rewrites the status bar and the progress text at once, without
    // waiting for the next poll.
    EXPECT_EQ(status.Texts(),
              QStringList({QStringLiteral("速度：0 KB/S"), QStringLiteral("下载中：0"),
                           QStringLiteral("等待中：0")}));
    EXPECT_EQ(ProgressBarText(*bar()), QStringLiteral("37%  1/2 个文件"));
}

} // namespace
