/*
 * Paints the list's three kinds of cell (progress, check box and plain text with an optional icon)
 * and works out which texts a cell shows cut. The drawing functions and CutCellTexts share the
 * same geometry helpers, so a text is reported as cut exactly when the painting shortens or drops
 * it. CutCellTexts tries progress first, then check box, then plain text. Each Draw function saves
 * and restores the painter, so pen, font and clip changes do not leak into the next cell.
 */
#include "widgets/x_list_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace {

void DrawLine(QPainter& painter, const QRect& area, const QString& text, Qt::Alignment alignment,
              const QColor& color, bool elide) {
    if (text.isEmpty() || area.width() <= 0) {
        return;
    }
    // Single-line text is vertically centred; without elision, text wider than the area is drawn
    // unshortened.
    const QString shown =
        elide ? painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()) : text;
    painter.setPen(color);
    painter.drawText(area, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine),
                     shown);
}

// The area of a cell's text, inside its margins.
QRect TextArea(const QRect& area) {
    return area.adjusted(kTextMargin, 0, -kTextMargin, 0);
}

// Whether `text` does not fit `area` whole, as DrawLine would show it.
bool IsCut(const QFontMetrics& metrics, const QString& text, const QRect& area) {
    // A zero-width area counts as cut, because DrawLine then draws nothing at all.
    return !text.isEmpty() &&
           (area.width() <= 0 || metrics.elidedText(text, Qt::ElideRight, area.width()) != text);
}

constexpr int kLowerTextGap = 6;

// The bar fills the upper half, 3 pixels inside the cell.
QRect ProgressBar(const QRect& cell) {
    // For a cell at top 0, height 32, left 0, right 99, the bar spans from (3,3) to (96,15): 94 by
    // 13 pixels.
    return {QPoint(cell.left() + 3, cell.top() + 3),
            QPoint(cell.right() - 3, cell.top() + cell.height() / 2 - 1)};
}

bool BarTextShown(const XListCell& record) {
    // A bar at 0 % stays empty unless its owner gave it a text of its own.
    return record.showProgressText && (record.percent > 0 || !record.progressText.isEmpty());
}

struct LowerAreas {
    QRect left;
    QRect right;
};

// The lower half: the right text keeps its room; the left one gives way, so the two never
// overlap.
LowerAreas ProgressLowerAreas(const QRect& cell, const QFontMetrics& metrics,
                              const QString& rightText) {
    const QRect lower =
        TextArea(QRect(QPoint(cell.left(), cell.top() + cell.height() / 2), cell.bottomRight()));
    const int rightWidth = std::min(metrics.horizontalAdvance(rightText), lower.width());
    // The right text uses the whole lower area, aligned right. The left area loses the right
    // text's width plus the gap, so for a lower width of 200 and a right text of 50, the left text
    // gets 144. If nothing remains, DrawLine skips the left text.
    return {lower.adjusted(0, 0, -(rightWidth + kLowerTextGap), 0), lower};
}

QRect IconArea(const QRect& cell) {
    constexpr int kIconMargin = 2;
    // A 32-pixel row gives a 32-pixel square at the cell's top; a shorter cell gets a smaller,
    // vertically centred square.
    const int side = std::min(cell.height(), 32);
    return {cell.left() + kIconMargin, cell.top() + (cell.height() - side) / 2, side, side};
}

QRect TextCellTextArea(const QRect& cell, bool hasIcon) {
    QRect rest = cell;
    if (hasIcon) {
        rest.setLeft(IconArea(cell).right() + 1);
    }
    return TextArea(rest);
}

int CheckBoxLeft(const QRect& cell, const XListCell& record) {
    // With no text, the box is centred in the cell; otherwise it sits 9 pixels in, and the text
    // starts 4 pixels after it.
    return record.text.isEmpty() ? cell.left() + (cell.width() - kCheckBoxSize) / 2
                                 : cell.left() + 9;
}

QRect CheckboxTextArea(const QRect& cell, const XListCell& record) {
    return {QPoint(CheckBoxLeft(cell, record) + kCheckBoxSize + 4, cell.top()), cell.bottomRight()};
}

QFont CellFont(const QFont& font, const XListCell& record) {
    QFont cellFont = font;
    // Only plain text cells use this. Check box and progress cells are measured and drawn in the
    // unbolded font.
    cellFont.setBold(record.bold);
    return cellFont;
}

} // namespace

int ProgressTextsWidth(const QFontMetrics& metrics, const QString& leftText,
                       const QString& rightText) {
    // Mirrors the horizontal layout of ProgressLowerAreas: for texts 40 and 30 pixels wide, this
    // is 2 * kTextMargin + 76.
    return 2 * kTextMargin + metrics.horizontalAdvance(leftText) + kLowerTextGap +
           metrics.horizontalAdvance(rightText);
}

QString CutCellTexts(const XListCell& record, const QRect& cell, const QFont& font, bool hasIcon) {
    if (record.progressShown) {
        const QFontMetrics metrics(font);
        const QString barText = BarTextShown(record) ? ProgressBarText(record) : QString();
        const QRect barInner = ProgressBar(cell).adjusted(1, 1, -1, -1);
        const LowerAreas lower = ProgressLowerAreas(cell, metrics, record.rightText);
        // The bar text is centred and never elided, so it counts as cut when it is wider than the
        // bar's inner area. The lower texts are tested against the same areas DrawProgressCell
        // uses.
        const bool cut =
            (!barText.isEmpty() && metrics.horizontalAdvance(barText) > barInner.width()) ||
            IsCut(metrics, record.leftText, lower.left) ||
            IsCut(metrics, record.rightText, lower.right);
        if (!cut) {
            return {};
        }
        QStringList texts;
        // If any one part is cut, all non-empty parts are returned, one per line, so the tooltip
        // shows the whole cell.
        for (const QString& text : {barText, record.leftText, record.rightText}) {
            if (!text.isEmpty()) {
                texts << text;
            }
        }
        return texts.join(u'\n');
    }
    if (record.checkState >= 0) {
        return IsCut(QFontMetrics(font), record.text, CheckboxTextArea(cell, record)) ? record.text
                                                                                      : QString();
    }
    return IsCut(QFontMetrics(CellFont(font, record)), record.text, TextCellTextArea(cell, hasIcon))
               ? record.text
               : QString();
}

QString ProgressBarText(const XListCell& record) {
    // At 45 % with no text of its own, the bar shows "45%".
    return record.progressText.isEmpty() ? QStringLiteral("%1%").arg(record.percent)
                                         : record.progressText;
}

void DrawProgressCell(QPainter& painter, const QRect& cell, const XListCell& record,
                      const XCellLook& look, const XListColors& colors) {
    painter.save();
    painter.fillRect(cell, look.back);

    const QRect bar = ProgressBar(cell);
    // The bar is drawn only when it has room for its frame plus at least one inner pixel each way.
    if (bar.width() > 2 && bar.height() > 2) {
        painter.fillRect(bar, Qt::white);
        painter.setPen(Qt::black);
        painter.drawLine(bar.topLeft(), bar.topRight());
        painter.drawLine(bar.topLeft(), bar.bottomLeft());
        painter.setPen(colors.shadow);
        painter.drawLine(bar.bottomLeft(), bar.bottomRight());
        painter.drawLine(bar.topRight(), bar.bottomRight());

        const QRect inner = bar.adjusted(1, 1, -1, -1);
        const int percent = std::clamp(record.percent, 0, 100);
        QRect done = inner;
        // Integer division truncates: an inner width of 92 at 50 % fills 46 pixels, and at 1 %
        // fills 0.
        done.setWidth(inner.width() * percent / 100);
        if (percent > 0) {
            painter.fillRect(done, kProgressGreen);
        }
        if (BarTextShown(record)) {
            const QString text = ProgressBarText(record);
            const int flags = Qt::AlignCenter | Qt::TextSingleLine;
            painter.save();
            // The text is drawn twice with different clips: the part over the filled share uses
            // the highlight text colour, the rest uses the cell's text colour, so each part
            // contrasts with what lies behind it.
            painter.setClipRect(done);
            painter.setPen(colors.highlightText);
            painter.drawText(inner, flags, text);
            painter.restore();
            painter.save();
            painter.setClipRect(QRect(QPoint(done.right() + 1, inner.top()), inner.bottomRight()));
            painter.setPen(look.text);
            painter.drawText(inner, flags, text);
            painter.restore();
        }
    }

    const LowerAreas lower = ProgressLowerAreas(cell, painter.fontMetrics(), record.rightText);
    DrawLine(painter, lower.right, record.rightText, Qt::AlignRight, look.text, look.elide);
    DrawLine(painter, lower.left, record.leftText, Qt::AlignLeft, look.text, look.elide);
    painter.restore();
}

void DrawCheckBox(QPainter& painter, const QPoint& topLeft, int size, bool checked,
                  const QColor& fill, const QColor& markColor) {
    const QRect box(topLeft, QSize(size, size));
    painter.fillRect(box, fill);
    painter.setPen(kCheckFrame);
    // The frame is shrunk by one pixel because drawRect with a one-pixel pen covers one pixel
    // beyond the rectangle's right and bottom edges.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (!checked) {
        return;
    }
    // Seven strokes of 3 pixels: four stepping down to the left, three stepping back up.
    painter.setPen(markColor);
    // Traced from the box's corner, the strokes start at x 9, 8, 7, 6, 5, 4, 3 with tops at y 3,
    // 4, 5, 6, 7, 6, 5. The lowest stroke is at x 5 and reaches y 9.
    int x = box.left() + 9;
    int y = box.top() + 3;
    for (int i = 0; i < 4; ++i, --x, ++y) {
        painter.drawLine(x, y, x, y + 2);
    }
    for (int i = 0; i < 3; ++i, --x, --y) {
        painter.drawLine(x, y, x, y + 2);
    }
}

void DrawCheckboxCell(QPainter& painter, const QRect& cell, const XListCell& record,
                      const XCellLook& look, const XListColors& colors) {
    painter.save();
    painter.fillRect(cell, look.back);
    const int top = cell.top() + (cell.height() - kCheckBoxSize) / 2;
    // The box is filled with the list's base colour, not the cell background. Any state other than
    // 1 draws an empty box, and disabled rows get a grey mark.
    DrawCheckBox(painter, QPoint(CheckBoxLeft(cell, record), top), kCheckBoxSize,
                 record.checkState == 1, colors.back, look.disabled ? colors.grayText : kCheckMark);
    DrawLine(painter, CheckboxTextArea(cell, record), record.text, Qt::AlignLeft, look.text,
             look.elide);
    painter.restore();
}

void DrawTextCell(QPainter& painter, const QRect& cell, const XListCell& record,
                  const XCellLook& look, const QIcon& icon) {
    painter.save();
    painter.fillRect(cell, look.back);
    if (!icon.isNull()) {
        // The icon square can be wider than a narrow column, so it is clipped to the cell.
        painter.setClipRect(cell);
        icon.paint(&painter, IconArea(cell));
        painter.setClipping(false);
    }
    painter.setFont(CellFont(painter.font(), record));
    // Only the horizontal part of the column's alignment is used, because DrawLine always centres
    // vertically; with no horizontal flag set, the text aligns left.
    const Qt::Alignment horizontal = look.alignment & Qt::AlignHorizontal_Mask;
    DrawLine(painter, TextCellTextArea(cell, !icon.isNull()), record.text,
             horizontal ? horizontal : Qt::AlignLeft, look.text, look.elide);
    painter.restore();
}
