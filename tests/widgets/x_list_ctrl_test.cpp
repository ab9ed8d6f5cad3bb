// The progress list: its cell operations, check boxes with the header's check-all box, and the
// drawing of progress cells checked on grabbed images.
#include "widgets/x_list_ctrl.h"
#include "widgets/x_list_painter.h"

#include "support/gui_wait.h"
#include "support/test_deadline.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh list with three columns: an untitled 30-pixel column for check boxes,
// Name and Progress, each 200 pixels, in a 460 by 200 widget. No state carries from one test to
// the next.
class XListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_list = std::make_unique<CXListCtrl>();
        m_list->InsertColumn(0, QString(), Qt::AlignLeft, 30);
        m_list->InsertColumn(1, "Name", Qt::AlignLeft, 200);
        m_list->InsertColumn(2, "Progress", Qt::AlignLeft, 200);
        m_list->resize(460, 200);
    }

    // The header box over column 0 is set to unchecked before any row is added. Every row then
    // gets "row i" in column 1 and an unchecked box (state 0) in column 0, so the header box
    // starts in step with its rows.
    void AddCheckedRows(int count) {
        m_list->SetHeaderCheckbox(0, header_check::kUnchecked);
        for (int i = 0; i < count; ++i) {
            const int row = m_list->InsertItem(i, QString());
            m_list->SetItemText(row, 1, QString("row %1").arg(i));
            m_list->SetCheckbox(row, 0, 0);
        }
    }

    // The point is in viewport coordinates, as visualRect reports them, which is why Click sends
    // its event to the viewport and not to the list itself.
    QPoint CellCentre(int row, int column) const {
        return m_list->visualRect(m_list->model()->index(row, column)).center();
    }

    void Click(int row, int column) {
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    }

    // The list is shown before grabbing so that rows have geometry. The image is in widget
    // coordinates, so the pixel tests below add the viewport's offset to every cell rectangle.
    QImage Grab() {
        m_list->show();
        return m_list->grab().toImage();
    }

    std::unique_ptr<CXListCtrl> m_list;
};

// show() lays the rows out. Without it, visualRect would give no usable height to compare with
// kRowHeight.
TEST_F(XListCtrlTest, RowsAreThirtyTwoPixelsHigh) {
    AddCheckedRows(2);
    m_list->show();
    EXPECT_EQ(m_list->visualRect(m_list->model()->index(1, 1)).height(), CXListCtrl::kRowHeight);
}

// With two rows and three columns, every cell setter must refuse each index just past an edge. Row
// setters must refuse rows -1 and 2, and getters must give their empty answers (-1, an empty
// string, 0, nullptr). A count still at 2 shows that DeleteItem removed nothing.
TEST_F(XListCtrlTest, OperationsOnIndicesOutsideTheListDoNothing) {
    AddCheckedRows(2);
    // Cell operations: a row or a column outside the list.
    const std::function<bool(CXListCtrl&, int, int)> cellOperations[] = {
        [](CXListCtrl& l, int r, int c) { return l.SetItemText(r, c, "x"); },
        [](CXListCtrl& l, int r, int c) { return l.SetItemToolTipText(r, c, "x"); },
        [](CXListCtrl& l, int r, int c) { return l.SetItemImage(r, c, 3); },
        [](CXListCtrl& l, int r, int c) { return l.SetCheckbox(r, c, 1); },
        [](CXListCtrl& l, int r, int c) { return l.SetProgress(r, c); },
        [](CXListCtrl& l, int r, int c) { return l.UpdateProgress(r, c, 50, "a", "b"); },
        [](CXListCtrl& l, int r, int c) { return l.DeleteProgress(r, c); },
    };
    // Each pair is one step outside one edge: row -1 and row 2 for a two-row list, then column -1
    // and column 3 for three columns, with the other index kept valid.
    const std::pair<int, int> outside[] = {{-1, 1}, {2, 1}, {0, -1}, {0, 3}};
    for (const auto& operation : cellOperations) {
        for (auto [row, column] : outside) {
            // The streamed row and column name the refused pair in the failure message, since
            // seven operations share the loop.
            EXPECT_FALSE(operation(*m_list, row, column)) << row << "," << column;
        }
    }
    for (int row : {-1, 2}) {
        EXPECT_FALSE(m_list->SetItemData(row, 7)) << row;
        EXPECT_FALSE(m_list->SetEnabled(row, false)) << row;
        EXPECT_FALSE(m_list->DeleteItem(row)) << row;
    }
    EXPECT_EQ(m_list->GetItemCount(), 2);
    EXPECT_EQ(m_list->GetCheckbox(5, 0), -1);
    EXPECT_EQ(m_list->GetItemText(-1, 0), QString());
    EXPECT_EQ(m_list->GetItemData(9), 0u);
    EXPECT_EQ(m_list->Cell(0, 3), nullptr);
    // Data 7 was only ever offered to rows outside the list, so no row may hold it.
    EXPECT_EQ(m_list->FindItemByData(7), -1);
}

// Row 1 holds 42. Inserting at 0 moves it to row 2, and deleting row 0 brings it back to 1, so the
// lookup must follow the rows as they stand now rather than an index kept from insertion.
TEST_F(XListCtrlTest, UserDataFindsItsRowAfterInsertionsBefore) {
    AddCheckedRows(2);
    m_list->SetItemData(1, 42);
    m_list->InsertItem(0, "first");
    EXPECT_EQ(m_list->FindItemByData(42), 2);
    m_list->DeleteItem(0);
    EXPECT_EQ(m_list->FindItemByData(42), 1);
}

// 100 copies of one character come back as 79, and the model's tooltip role gives the same cut
// length to Qt's own tooltip.
TEST_F(XListCtrlTest, TooltipIsCutTo79Characters) {
    AddCheckedRows(1);
    m_list->SetItemToolTipText(0, 1, QString(100, QChar(0x6587))); // wide characters count once
    EXPECT_EQ(m_list->GetItemToolTipText(0, 1), QString(79, QChar(0x6587)));
    EXPECT_EQ(m_list->model()->index(0, 1).data(Qt::ToolTipRole).toString().size(), 79);
}

// Resting the mouse on a cell, as the window system reports it to the view, shows the whole of
// whatever the cell shows cut, else the cell's own tooltip.
TEST_F(XListCtrlTest, RestingOnACutCellShowsItsWholeText) {
    // The error text and the name are repeated so that both are far wider than a 200-pixel column
    // and are shown cut.
    const QString error = "Error：" + QString("the service refused the request ").repeated(4);
    const QString name = QString("a_long_file_name_").repeated(8) + ".docx";
    AddCheckedRows(6);
    m_list->SetItemText(0, 1, "short.txt");
    m_list->SetItemToolTipText(0, 1, "own tip");
    m_list->SetItemText(1, 1, name); // cut: the whole name, however long
    m_list->SetItemToolTipText(1, 1, "own tip");
    m_list->SetProgress(2, 2);
    m_list->UpdateProgress(2, 2, 37, error, QString());
    m_list->SetProgress(3, 2);
    m_list->UpdateProgress(3, 2, 37, "1.00 MB/S", "Remain：00:00:05");
    m_list->SetItemText(4, 0, "checked item"); // beside its box in a 30-pixel column
    m_list->SetItemText(5, 1, "short.txt");
    m_list->SetBold(5, 1, true);
    m_list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_list.get()));

    // Rows 0 and 5 fit their cells: row 0 falls back to its own tip, and row 5 shows none even in
    // bold. Row 2's progress error comes back with its percent on the line above, while row 3's
    // speed and remaining time give no tip.
    const struct {
        int row;
        int column;
        QString tip; // empty: none
    } cases[] = {
        {0, 1, "own tip"}, {1, 1, name},           {2, 2, "37%\n" + error},
        {3, 2, ""},        {4, 0, "checked item"}, {5, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QPoint at = CellCentre(c.row, c.column);
        // The help event carries both the viewport position and the global one, as the window
        // system sends them. Sending it straight to the viewport stands in for a real mouse
        // resting there.
        QHelpEvent help(QEvent::ToolTip, at, m_list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(m_list->viewport(), &help);
        if (c.tip.isEmpty()) {
            // A tooltip from the previous case may still be up, so the test pumps events until it
            // hides or the deadline passes instead of checking at once.
            EXPECT_TRUE(gui_testing::WaitPumping([] { return !QToolTip::isVisible(); },
                                                 testing_support::kWaitDeadline));
        } else {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), c.tip);
        }
        // CellToolTip must agree with what the event showed, and be empty where no tooltip
        // appeared.
        EXPECT_EQ(m_list->CellToolTip(c.row, c.column), c.tip.isEmpty() ? "" : c.tip);
    }
}

TEST_F(XListCtrlTest, ClickTogglesTheBoxNotifiesAndKeepsTheHeaderBoxInStep) {
    AddCheckedRows(2);
    m_list->show();
    QSignalSpy clicked(m_list.get(), &CXListCtrl::checkboxClicked);

    Click(0, 0);
    EXPECT_EQ(m_list->GetCheckbox(0, 0), 1);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), header_check::kUnchecked);
    // The signal's two arguments are the row and the column of the box, both 0 here.
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 0);
    EXPECT_EQ(clicked[0][1].toInt(), 0);
    EXPECT_TRUE(m_list->IsModified());
    EXPECT_TRUE(m_list->Cell(0, 0)->modified);

    Click(1, 0); // the last unchecked row
    // Once every boxed row is checked the header box turns checked. Unchecking any one row drops
    // it back to unchecked.
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), header_check::kChecked);
    Click(0, 0);
    EXPECT_EQ(m_list->GetCheckbox(0, 0), 0);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), header_check::kUnchecked);

    // A click elsewhere in the row selects it without toggling.
    Click(1, 1);
    // Row 1's box keeps the 1 it got from the earlier click, so the click on column 1 changed only
    // the selection, which now holds row 1 alone.
    EXPECT_EQ(m_list->GetCheckbox(1, 0), 1);
    EXPECT_EQ(m_list->GetSelectedRows(), std::vector<int>{1});
}

TEST_F(XListCtrlTest, HeaderBoxChecksAndClearsEveryRow) {
    AddCheckedRows(3);
    // InsertItem alone gives no box, so row 3 reports -1 before and after the header click.
    m_list->InsertItem(3, "no box"); // a row without a box keeps none
    m_list->show();
    QHeaderView* header = m_list->header();
    // The centre of section 0 in header viewport coordinates: its left edge plus half its width
    // (15 of 30 pixels), halfway down the header.
    const QPoint centre(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                        header->height() / 2);

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), header_check::kChecked);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(m_list->GetCheckbox(row, 0), 1) << row;
    }
    EXPECT_EQ(m_list->GetCheckbox(3, 0), -1);

    // A second click on the header box clears every boxed row, so the header box acts as a toggle
    // for all of them.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), header_check::kUnchecked);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(m_list->GetCheckbox(row, 0), 0) << row;
    }
}

TEST_F(XListCtrlTest, ClickOnADisabledRowNeitherSelectsNorToggles) {
    AddCheckedRows(2);
    m_list->SetEnabled(1, false);
    m_list->show();
    // Both the box cell and a plain cell of the disabled row are clicked, and neither may change
    // the box or the selection.
    Click(1, 0);
    Click(1, 1);
    EXPECT_EQ(m_list->GetCheckbox(1, 0), 0);
    EXPECT_TRUE(m_list->GetSelectedRows().empty());
}

TEST_F(XListCtrlTest, ProgressCellKeepsItsStateUntilDeleted) {
    AddCheckedRows(1);
    m_list->SetItemText(0, 2, "Pause");
    m_list->SetProgress(0, 2);
    m_list->UpdateProgress(0, 2, 40, "1.00 MB/S", "Remain：00:00:05");
    m_list->SetProgress(0, 2); // already one: keeps its percent
    EXPECT_EQ(m_list->Cell(0, 2)->percent, 40);
    // The bar's text is the percent alone, even though a speed and a remaining time were given.
    EXPECT_EQ(ProgressBarText(*m_list->Cell(0, 2)), "40%");
    m_list->DeleteProgress(0, 2);
    // Deleting the progress hides the bar and resets the percent. The cell's own text, set before
    // the bar, is still there.
    EXPECT_FALSE(m_list->Cell(0, 2)->progressShown);
    EXPECT_EQ(m_list->Cell(0, 2)->percent, 0);
    EXPECT_EQ(m_list->GetItemText(0, 2), "Pause");
}

// Colour of the pixel `fraction` across the bar of a progress cell, halfway down the bar.
QColor BarPixel(const QImage& image, const QRect& cell, double fraction) {
    // The bar is taken to start 4 pixels in from each side of the cell.
    const int left = cell.left() + 4;
    const int right = cell.right() - 4;
    // For a cell from x 0 to 199, left is 4 and right is 195, so a fraction of 0.5 gives x = 4 +
    // 95 = 99.
    const int x = left + static_cast<int>((right - left) * fraction);
    // The bar is taken to run from 3 pixels below the cell's top down to its middle, and y is its
    // midpoint. For a 32-pixel row at top 0 that is 3 + (16 - 3) / 2 = 9.
    const int y = cell.top() + 3 + (cell.height() / 2 - 3) / 2;
    return image.pixelColor(x, y);
}

TEST_F(XListCtrlTest, ProgressBarIsFilledGreenOverItsPercent) {
    AddCheckedRows(4);
    const int percents[] = {0, 50, 100, 0};
    for (int row = 0; row < 4; ++row) {
        m_list->SetProgress(row, 2);
        m_list->UpdateProgress(row, 2, percents[row], "512 KB/S", "Remain：00:01:00");
    }
    // Row 3 stays at 0% but carries its own bar text, to show that text is drawn on an empty bar.
    m_list->SetProgressBarText(3, 2, "0%  0/3000 files");
    const QImage image = Grab();
    // The header sits above the viewport, so cell rectangles are moved by the viewport's position
    // inside the grabbed widget image.
    const QPoint offset = m_list->viewport()->mapTo(m_list.get(), QPoint(0, 0));
    const auto cell = [&](int row) {
        return m_list->visualRect(m_list->model()->index(row, 2)).translated(offset);
    };

    // 0 %: a white bar with no text in it.
    for (double at : {0.05, 0.5, 0.95}) {
        EXPECT_EQ(BarPixel(image, cell(0), at), QColor(Qt::white)) << at;
    }
    // 50 %: green on the left, white on the right (clear of the centred text).
    EXPECT_EQ(BarPixel(image, cell(1), 0.1), kProgressGreen);
    EXPECT_EQ(BarPixel(image, cell(1), 0.9), QColor(Qt::white));
    // 100 %: green to the end.
    EXPECT_EQ(BarPixel(image, cell(2), 0.05), kProgressGreen);
    EXPECT_EQ(BarPixel(image, cell(2), 0.97), kProgressGreen);
    // A bar's own text shows at 0 % too.
    bool written = false;
    // The middle 30% to 70% of row 3's bar is scanned in 1% steps, stopping at the first pixel
    // that is not white.
    for (double at = 0.3; at < 0.7 && !written; at += 0.01) {
        written = BarPixel(image, cell(3), at) != QColor(Qt::white);
    }
    EXPECT_TRUE(written);
    // The bar keeps to the upper half: the lower half is the cell's background.
    const QRect lower = cell(2);
    // At mid-width, one pixel above the bottom of the full bar's cell, the colour must not be the
    // bar's green.
    EXPECT_NE(image.pixelColor(lower.left() + lower.width() / 2, lower.bottom() - 1),
              kProgressGreen);
}

TEST_F(XListCtrlTest, CheckedBoxIsFramedBlueWithAGreenMark) {
    AddCheckedRows(1);
    m_list->SetCheckbox(0, 0, 1);
    const QImage image = Grab();
    const QPoint offset = m_list->viewport()->mapTo(m_list.get(), QPoint(0, 0));
    const QRect cell = m_list->visualRect(m_list->model()->index(0, 0)).translated(offset);
    // The box is taken to be centred in its cell both ways, so this is its top-left pixel. Adding
    // kCheckBoxSize - 1 gives its bottom-right pixel.
    const QPoint box(cell.left() + (cell.width() - kCheckBoxSize) / 2,
                     cell.top() + (cell.height() - kCheckBoxSize) / 2);
    EXPECT_EQ(image.pixelColor(box), kCheckFrame);
    EXPECT_EQ(image.pixelColor(box + QPoint(kCheckBoxSize - 1, kCheckBoxSize - 1)), kCheckFrame);
    EXPECT_EQ(image.pixelColor(box + QPoint(9, 4)), kCheckMark); // first stroke
}

} // namespace
