/*
 * A tree view used as a flat list with whole-row selection, whose cells are XListCell records held
 * by CXListModel. Setters change a record and tell the model which cell or row changed, and the
 * delegate paints each cell from its record. Column 0's record also stands for the whole row: its
 * enabled flag blocks clicks, keys, context menus and cursor stops, and its userData holds the
 * caller's value. Cell check boxes and the header check box are kept in step: toggling a cell
 * recomputes the header, and clicking the header sets every cell.
 */
#include "widgets/x_list_ctrl.h"

#include "widgets/file_icon_list.h"
#include "widgets/x_header_ctrl.h"
#include "widgets/x_list_model.h"
#include "widgets/x_list_painter.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

// Draws every cell from its record.
class CXListDelegate : public QStyledItemDelegate {
public:
    explicit CXListDelegate(CXListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    // One form per cell: a progress bar takes precedence over a check box, which takes precedence
    // over text with its icon. A missing cell paints nothing.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const XListCell* cell = m_list->Cell(index.row(), index.column());
        if (!cell) {
            return;
        }
        const QPalette& palette = m_list->palette();
        XListColors colors;
        colors.text = palette.color(QPalette::Text);
        colors.back = palette.color(QPalette::Base);
        colors.highlight = palette.color(QPalette::Highlight);
        colors.highlightText = palette.color(QPalette::HighlightedText);
        colors.buttonFace = palette.color(QPalette::Button);
        colors.shadow = palette.color(QPalette::Dark);
        colors.light = palette.color(QPalette::Light);
        colors.grayText = palette.color(QPalette::Disabled, QPalette::Text);

        // CellColors already applies the disabled and selection colours, so the painters only draw
        // what they are given.
        XCellLook look;
        m_list->CellColors(index.row(), index.column(), look.text, look.back);
        const XListColumn* column = m_list->m_cells->Column(index.column());
        look.alignment = column ? column->alignment : Qt::AlignLeft;
        look.disabled = !m_list->IsEnabled(index.row());
        look.elide = m_list->m_ellipsis;

        if (cell->progressShown) {
            DrawProgressCell(*painter, option.rect, *cell, look, colors);
        } else if (cell->checkState >= 0) {
            DrawCheckboxCell(*painter, option.rect, *cell, look, colors);
        } else {
            const QIcon icon = m_list->m_icons ? m_list->m_icons->Icon(cell->image) : QIcon();
            DrawTextCell(*painter, option.rect, *cell, look, icon);
        }
    }

    // Every row has the same fixed height, whatever its content, which matches
    // setUniformRowHeights.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(CXListCtrl::kRowHeight);
        return size;
    }

private:
    CXListCtrl* m_list;
};

// m_header is built from m_cells, so m_cells must be initialised before it.
CXListCtrl::CXListCtrl(QWidget* parent)
    : QTreeView(parent), m_cells(new CXListModel(this)), m_header(new CXHeaderCtrl(m_cells, this)) {
    setHeader(m_header);
    setModel(m_cells);
    setItemDelegate(new CXListDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(FileIconList::kIconSize, FileIconList::kIconSize));
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setSectionsClickable(true); // the view turns clicks off while it is not sorting
    connect(m_header, &CXHeaderCtrl::checkboxClicked, this, &CXListCtrl::OnHeaderCheckbox);
}

CXListCtrl::~CXListCtrl() = default;

// The width is applied to the index the model reports for the new column.
int CXListCtrl::InsertColumn(int column, const QString& title, Qt::Alignment alignment, int width) {
    const int added = m_cells->InsertColumn(column, XListColumn{title, alignment});
    setColumnWidth(added, width);
    return added;
}

int CXListCtrl::GetColumnCount() const {
    return m_cells->columnCount();
}

void CXListCtrl::SetColumnTitle(int column, const QString& title) {
    if (XListColumn* record = m_cells->Column(column)) {
        record->title = title;
        m_cells->ColumnChanged(column);
    }
}

QString CXListCtrl::GetColumnTitle(int column) const {
    const XListColumn* record = m_cells->Column(column);
    return record ? record->title : QString();
}

// Values are clamped to kNone..kChecked. The header viewport is repainted because paintSection
// draws the box from the column record.
void CXListCtrl::SetHeaderCheckbox(int column, int value) {
    if (XListColumn* record = m_cells->Column(column)) {
        record->headerCheck = std::clamp(value, header_check::kNone, header_check::kChecked);
        m_cells->ColumnChanged(column);
        m_header->viewport()->update();
    }
}

int CXListCtrl::GetHeaderCheckbox(int column) const {
    const XListColumn* record = m_cells->Column(column);
    return record ? record->headerCheck : header_check::kNone;
}

void CXListCtrl::SetEllipsis(bool on) {
    m_ellipsis = on;
    viewport()->update();
}

int CXListCtrl::GetItemCount() const {
    return m_cells->rowCount();
}

// Returns -1 when there are no columns or the row is negative. The text goes into column 0.
int CXListCtrl::InsertItem(int row, const QString& text) {
    if (GetColumnCount() == 0 || row < 0) {
        return -1;
    }
    const int added = m_cells->InsertRow(row, XListCell{});
    m_cells->Cell(added, 0)->text = text;
    return added;
}

bool CXListCtrl::DeleteItem(int row) {
    return m_cells->RemoveRow(row);
}

// With no rows left, a checked header box becomes unchecked; kNone and kUnchecked stay as they
// are.
void CXListCtrl::DeleteAllItems() {
    m_cells->Clear();
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (GetHeaderCheckbox(column) == header_check::kChecked) {
            SetHeaderCheckbox(column, header_check::kUnchecked);
        }
    }
}

// The field is written only when it differs, so a repeated value causes no dataChanged and no
// repaint. Returns false only when the cell does not exist.
template <typename Value>
bool CXListCtrl::ChangeCell(int row, int column, Value XListCell::*field, const Value& value) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    if (cell->*field != value) {
        cell->*field = value;
        m_cells->CellChanged(row, column);
    }
    return true;
}

bool CXListCtrl::SetItemText(int row, int column, const QString& text) {
    return ChangeCell(row, column, &XListCell::text, text);
}

QString CXListCtrl::GetItemText(int row, int column) const {
    const XListCell* cell = Cell(row, column);
    return cell ? cell->text : QString();
}

// Tooltips are stored without a change notice because they are never painted. Reading one back
// cuts it to kMaxTooltipLength characters.
bool CXListCtrl::SetItemToolTipText(int row, int column, const QString& text) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    cell->tooltip = text;
    return true;
}

QString CXListCtrl::GetItemToolTipText(int row, int column) const {
    const XListCell* cell = Cell(row, column);
    return cell ? cell->tooltip.left(kMaxTooltipLength) : QString();
}

// Prefers the text CutCellTexts reports as cut off at the cell's current rectangle and font, and
// falls back to the stored tooltip when nothing is cut.
QString CXListCtrl::CellToolTip(int row, int column) const {
    const XListCell* cell = Cell(row, column);
    if (!cell) {
        return {};
    }
    const QModelIndex at = m_cells->index(row, column);
    const bool hasIcon = m_icons && !m_icons->Icon(cell->image).isNull();
    const QString cut = CutCellTexts(*cell, visualRect(at), font(), hasIcon);
    return cut.isEmpty() ? GetItemToolTipText(row, column) : cut;
}

bool CXListCtrl::SetItemImage(int row, int column, int image) {
    return ChangeCell(row, column, &XListCell::image, image);
}

int CXListCtrl::GetItemImage(int row, int column) const {
    const XListCell* cell = Cell(row, column);
    return cell ? cell->image : -1;
}

// Unlike the ChangeCell setters, this always notifies. Invalid colours fall back to the palette in
// CellColors.
bool CXListCtrl::SetItemColors(int row, int column, const QColor& text, const QColor& back) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    cell->textColor = text;
    cell->backColor = back;
    m_cells->CellChanged(row, column);
    return true;
}

bool CXListCtrl::SetBold(int row, int column, bool bold) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    cell->bold = bold;
    m_cells->CellChanged(row, column);
    return true;
}

// The flag lives on column 0, and the whole row is refreshed because every cell paints it.
bool CXListCtrl::SetEnabled(int row, bool enabled) {
    XListCell* cell = m_cells->Cell(row, 0);
    if (!cell) {
        return false;
    }
    cell->enabled = enabled;
    m_cells->RowChanged(row);
    return true;
}

bool CXListCtrl::IsEnabled(int row) const {
    const XListCell* cell = Cell(row, 0);
    return cell && cell->enabled;
}

// States outside -1..1 are clamped, and -1 removes the box. The header box is recomputed
// afterwards.
bool CXListCtrl::SetCheckbox(int row, int column, int state) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    cell->checkState = std::clamp(state, -1, 1);
    m_cells->CellChanged(row, column);
    UpdateHeaderCheckbox(column);
    return true;
}

int CXListCtrl::GetCheckbox(int row, int column) const {
    const XListCell* cell = Cell(row, column);
    return cell ? cell->checkState : -1;
}

// Only a cell without a bar gets one: percent is reset to 0 and the text options are taken.
// Calling it on a bar that is already shown changes nothing, so later showText and text values are
// ignored.
bool CXListCtrl::SetProgress(int row, int column, bool showText, const QString& text) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    if (!cell->progressShown) {
        cell->progressShown = true;
        cell->percent = 0;
        cell->showProgressText = showText;
        cell->progressText = text;
        m_cells->CellChanged(row, column);
    }
    return true;
}

// Percent is clamped, so 130 becomes 100 and -5 becomes 0. The texts are stored whether or not the
// bar is shown.
bool CXListCtrl::UpdateProgress(int row, int column, int percent, const QString& leftText,
                                const QString& rightText) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    cell->percent = std::clamp(percent, 0, 100);
    cell->leftText = leftText;
    cell->rightText = rightText;
    m_cells->CellChanged(row, column);
    return true;
}

// Hides the bar and zeroes the percent; the left, right and bar texts stay in the record.
bool CXListCtrl::DeleteProgress(int row, int column) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell) {
        return false;
    }
    if (cell->progressShown) {
        cell->progressShown = false;
        cell->percent = 0;
        m_cells->CellChanged(row, column);
    }
    return true;
}

bool CXListCtrl::SetProgressBarText(int row, int column, const QString& text) {
    return ChangeCell(row, column, &XListCell::progressText, text);
}

quintptr CXListCtrl::GetItemData(int row) const {
    const XListCell* cell = Cell(row, 0);
    return cell ? cell->userData : 0;
}

bool CXListCtrl::SetItemData(int row, quintptr data) {
    XListCell* cell = m_cells->Cell(row, 0);
    if (!cell) {
        return false;
    }
    cell->userData = data;
    return true;
}

// Returns the first matching row, or -1. Data 0 also matches the first row that has no data.
int CXListCtrl::FindItemByData(quintptr data) const {
    for (int row = 0; row < GetItemCount(); ++row) {
        if (GetItemData(row) == data) {
            return row;
        }
    }
    return -1;
}

const XListCell* CXListCtrl::Cell(int row, int column) const {
    return m_cells->Cell(row, column);
}

// Sorted ascending; empty when there is no selection model.
std::vector<int> CXListCtrl::GetSelectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) {
        return rows;
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CXListCtrl::SelectRow(int row, bool selected) {
    if (row < 0 || row >= GetItemCount() || GetColumnCount() == 0) {
        return;
    }
    selectionModel()->select(m_cells->index(row, 0), (selected ? QItemSelectionModel::Select
                                                               : QItemSelectionModel::Deselect) |
                                                         QItemSelectionModel::Rows);
}

// Colours are worked out in order: the stored colours or the palette, then grey text for a
// disabled row, then selection. A selected row in a focused list gets highlight colours. Without
// focus it gets button colours only when m_showSelectionAlways is set, and otherwise keeps the
// earlier colours.
void CXListCtrl::CellColors(int row, int column, QColor& text, QColor& back) const {
    const XListCell* cell = Cell(row, column);
    const QPalette& colors = palette();
    text = cell && cell->textColor.isValid() ? cell->textColor : colors.color(QPalette::Text);
    back = cell && cell->backColor.isValid() ? cell->backColor : colors.color(QPalette::Base);
    if (!IsEnabled(row)) {
        text = colors.color(QPalette::Disabled, QPalette::Text);
    }
    const bool selected = selectionModel() && selectionModel()->isRowSelected(row, {});
    if (!selected) {
        return;
    }
    if (hasFocus()) {
        back = colors.color(QPalette::Highlight);
        text = colors.color(QPalette::HighlightedText);
    } else if (m_showSelectionAlways) {
        back = colors.color(QPalette::Button);
        text = colors.color(QPalette::Text);
    }
}

// A press on a disabled row is swallowed entirely. A left press on a check box toggles it before
// the base class updates the selection.
void CXListCtrl::mousePressEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && !IsEnabled(at.row())) {
        return; // neither selected nor toggled
    }
    if (at.isValid() && event->button() == Qt::LeftButton) {
        ToggleCheckbox(at.row(), at.column());
    }
    QTreeView::mousePressEvent(event);
}

// Toggles between 0 and 1 and marks both the cell and the list as modified. A cell without a box
// returns false, which keyPressEvent relies on to find the row's first box.
bool CXListCtrl::ToggleCheckbox(int row, int column) {
    XListCell* cell = m_cells->Cell(row, column);
    if (!cell || cell->checkState < 0) {
        return false;
    }
    cell->checkState = cell->checkState == 1 ? 0 : 1;
    cell->modified = true;
    m_modified = true;
    m_cells->CellChanged(row, column);
    UpdateHeaderCheckbox(column);
    emit checkboxClicked(row, column);
    return true;
}

// Only plain keys (the keypad flag is ignored) on an enabled current row are handled here. Space
// toggles the first check box in the row. Enter goes to the enter handler, and is consumed only
// when the handler returns true. Everything else reaches the base class.
void CXListCtrl::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (current.isValid() && plain && IsEnabled(current.row())) {
        const int row = current.row();
        if (event->key() == Qt::Key_Space) {
            for (int column = 0; column < GetColumnCount(); ++column) {
                if (ToggleCheckbox(row, column)) {
                    event->accept();
                    return;
                }
            }
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_enterHandler &&
            m_enterHandler(row)) {
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void CXListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    const XListCell* cell = at.isValid() ? Cell(at.row(), at.column()) : nullptr;
    // A quick second click on a check box toggles it again rather than opening the row.
    if (cell && cell->checkState >= 0) {
        mousePressEvent(event);
        return;
    }
    // Disabled rows get no double-click, so doubleClicked is never emitted for them.
    if (at.isValid() && !IsEnabled(at.row())) {
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void CXListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex at = indexAt(event->pos());
    if (at.isValid() && !IsEnabled(at.row())) {
        return;
    }
    QTreeView::contextMenuEvent(event);
}

// Suppose moving down from row 2 lands on disabled row 3. Rows 4, 5 and onward are tried in turn.
// If every row below is disabled, the search turns back and tries rows 2, 1 and upward. If no
// enabled row is found at all, the cursor stays where it was.
QModelIndex CXListCtrl::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex before = currentIndex();
    const QModelIndex target = QTreeView::moveCursor(cursorAction, modifiers);
    if (!target.isValid() || IsEnabled(target.row())) {
        return target;
    }
    // Never rest on a disabled row: go on in the same direction, turning back at the end.
    const int step = before.isValid() && target.row() < before.row() ? -1 : 1;
    for (int direction : {step, -step}) {
        for (int row = target.row() + direction; row >= 0 && row < GetItemCount();
             row += direction) {
            if (IsEnabled(row)) {
                return m_cells->index(row, target.column());
            }
        }
    }
    return before;
}

// CellToolTip alone decides the text. An empty text hides any tooltip already shown, and tooltip
// events are always consumed.
bool CXListCtrl::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return QTreeView::viewportEvent(event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex at = indexAt(help->pos());
    const QString text = at.isValid() ? CellToolTip(at.row(), at.column()) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(at));
    }
    return true;
}

// A checked header becomes unchecked, and any other value becomes checked. Every cell with a box
// takes the matching state and is marked modified, while cells without a box are untouched. One
// dataChanged covers the whole column, and checkboxClicked is not emitted for these cells.
void CXListCtrl::OnHeaderCheckbox(int column) {
    const int value = GetHeaderCheckbox(column) == header_check::kChecked ? header_check::kUnchecked
                                                                          : header_check::kChecked;
    const int state = value == header_check::kChecked ? 1 : 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        XListCell* cell = m_cells->Cell(row, column);
        if (cell->checkState >= 0) {
            cell->checkState = state;
            cell->modified = true;
            m_modified = true;
        }
    }
    if (GetItemCount() > 0) {
        emit m_cells->dataChanged(m_cells->index(0, column),
                                  m_cells->index(GetItemCount() - 1, column));
    }
    SetHeaderCheckbox(column, value);
}

// Checked only when at least one row has a box and no box is unchecked. Rows with states 1, -1, 1
// give checked; 1, 0 give unchecked; an empty list, or rows that are all -1, give unchecked. A
// kNone column stays kNone.
void CXListCtrl::UpdateHeaderCheckbox(int column) {
    if (GetHeaderCheckbox(column) == header_check::kNone) {
        return;
    }
    bool all = false;
    for (int row = 0; row < GetItemCount(); ++row) {
        const int state = Cell(row, column)->checkState;
        if (state == 0) {
            all = false;
            break;
        }
        all = all || state == 1;
    }
    SetHeaderCheckbox(column, all ? header_check::kChecked : header_check::kUnchecked);
}
