/*
 * Paints each header section from the list model's column record and turns clicks on columns that
 * have a header check box into checkboxClicked. Clicks on other columns do nothing here, and the
 * list decides what a reported click means.
 */
#include "widgets/x_header_ctrl.h"

#include "widgets/x_list_model.h"
#include "widgets/x_list_painter.h"

#include <QPainter>

namespace {
constexpr int kGap = 6;
}

CXHeaderCtrl::CXHeaderCtrl(CXListModel* model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_cells(model) {
    setSectionsClickable(true);
    setHighlightSections(false);
    // A click, not the end of a resize drag.
    connect(this, &QHeaderView::sectionClicked, this, [this](int column) {
        // A column index with no record, or a column with kNone, ignores the click.
        const XListColumn* record = m_cells->Column(column);
        if (record && record->headerCheck != header_check::kNone) {
            emit checkboxClicked(column);
        }
    });
}

// The section is filled with the button colour. An optional check box comes first: centred when
// the title is empty, otherwise kGap from the left edge. The title starts kGap after the box and
// ends kGap before the right edge, followed by the separator lines.
void CXHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const XListColumn* column = m_cells->Column(logicalIndex);
    if (!column) {
        return;
    }
    const QPalette& colors = palette();
    painter->save();
    painter->fillRect(rect, colors.color(QPalette::Button));

    int left = rect.left() + kGap;
    if (column->headerCheck != header_check::kNone) {
        const int top = rect.top() + (rect.height() - kHeaderCheckBoxSize) / 2;
        DrawCheckBox(
            *painter,
            QPoint(rect.left() +
                       (column->title.isEmpty() ? (rect.width() - kHeaderCheckBoxSize) / 2 : kGap),
                   top),
            kHeaderCheckBoxSize, column->headerCheck == header_check::kChecked,
            colors.color(QPalette::Base), kCheckMark);
        // With a box, the title area starts at rect.left() + kGap + kHeaderCheckBoxSize + kGap.
        left += kHeaderCheckBoxSize + kGap;
    }
    const QRect titleArea(QPoint(left, rect.top()), QPoint(rect.right() - kGap, rect.bottom()));
    // No title is drawn when the box leaves no width for it.
    if (!column->title.isEmpty() && titleArea.width() > 0) {
        painter->setPen(colors.color(QPalette::ButtonText));
        const QString title =
            painter->fontMetrics().elidedText(column->title, Qt::ElideRight, titleArea.width());
        // Only the column's horizontal alignment is kept; the title is always centred vertically
        // on one line.
        painter->drawText(titleArea,
                          static_cast<int>((column->alignment & Qt::AlignHorizontal_Mask) |
                                           Qt::AlignVCenter | Qt::TextSingleLine),
                          title);
    }
    // Two-line separator at the right edge, 2 pixels shorter at each end.
    painter->setPen(colors.color(QPalette::Dark));
    painter->drawLine(rect.right() - 1, rect.top() + 2, rect.right() - 1, rect.bottom() - 2);
    painter->setPen(colors.color(QPalette::Light));
    painter->drawLine(rect.right(), rect.top() + 2, rect.right(), rect.bottom() - 2);
    painter->setPen(colors.color(QPalette::Dark));
    // A bottom line closes the section.
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->restore();
}
