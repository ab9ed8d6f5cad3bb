/*
 * Keeps a list control in step with the task records that trackers post to this panel. Each record
 * is stored once, owned by m_rows under its key, and the row's item data holds that record's
 * address. RowOf finds a row by searching for the address, and RowRecord reads the record back
 * from it. Records arrive through event(), either as a whole snapshot or one change at a time, and
 * each goes through Apply, which adds, updates or removes the row depending on the mode. Adding or
 * removing a row posts a count notice to the notify window, and column widths are recomputed on
 * every resize and show.
 */
#include "widgets/sub_dlg_task_list.h"

#include "bridge/engine_bridge.h"
#include "bridge/front_events.h"
#include "bridge/lang_text.h"
#include "tracking/parvex_task_mgr.h"
#include "tracking/task_actions.h"
#include "tracking/task_texts.h"
#include "widgets/detail_dlg_manager.h"
#include "widgets/file_icon_list.h"
#include "widgets/progress_column.h"
#include "widgets/task_open.h"
#include "widgets/x_list_ctrl.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column indices. Retranslate relies on them running consecutively from kNameColumn to
// kStateColumn, because it adds the column's offset to lang_text::kColumnName.
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kAddTimeColumn = 2;
constexpr int kStateColumn = 3;

} // namespace

CSubDlgTaskList::CSubDlgTaskList(QWidget* parent) : QWidget(parent), m_list(new CXListCtrl(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->SetImageList(&FileIconList::Instance());
    m_list->SetShowSelectionAlways(true);
    // Titles before the first language pass.
    m_list->InsertColumn(kNameColumn, QStringLiteral("文件名"), Qt::AlignLeft);
    m_list->InsertColumn(kSizeColumn, QStringLiteral("大小"), Qt::AlignRight);
    m_list->InsertColumn(kAddTimeColumn, QStringLiteral("添加时间"), Qt::AlignLeft);
    m_list->InsertColumn(kStateColumn, QStringLiteral("进度"), Qt::AlignLeft);

    // A finished download opens with a double-click or Enter; Enter elsewhere goes on to the
    // window.
    m_list->SetEnterHandler([this](int row) { return OpenRow(row); });
    // The double-click ignores OpenRow's result. Only the Enter handler uses it, to decide whether
    // the key is consumed or passed on.
    connect(m_list, &CXListCtrl::doubleClicked, this,
            [this](const QModelIndex& index) { OpenRow(index.row()); });
}

// A row without a record (item data 0) or one that task_actions::CanOpen refuses returns false, so
// Enter falls through to the window.
bool CSubDlgTaskList::OpenRow(int row) {
    const CTaskViewInfo* record = RowRecord(row);
    if (!record || !task_actions::CanOpen(*record)) {
        return false;
    }
    OpenTaskTarget(this, *record);
    return true;
}

CSubDlgTaskList::~CSubDlgTaskList() = default;

void CSubDlgTaskList::Retranslate() {
    for (int column = kNameColumn; column <= kStateColumn; ++column) {
        m_list->SetColumnTitle(column, GetLangText(lang_text::kColumnName + column));
    }
    for (int row = 0; row < m_list->GetItemCount(); ++row) {
        // A bar's texts come from the record alone; a text cell may hold an earlier state's.
        if (m_list->Cell(row, kStateColumn)->progressShown) {
            // Redrawing the row from its own record rebuilds the bar's left, right and bar texts
            // in the new language.
            const CTaskViewInfo record = *RowRecord(row);
            UpdateRow(row, record);
            continue;
        }
        // The text is converted in place from what the cell shows, so it keeps whatever state it
        // displays.
        const QString text = m_list->GetItemText(row, kStateColumn);
        m_list->SetItemText(row, kStateColumn, task_row::RetranslatedStateText(text));
    }
}

// A record the mode hides removes its row, which does nothing if there was no row, and rowsChanged
// still fires.
void CSubDlgTaskList::Apply(const QString& key, const CTaskViewInfo& record) {
    if (!task_row::ModeShows(m_mode, record)) {
        RemoveRow(key);
        emit rowsChanged();
        return;
    }
    int row = RowOf(key);
    // previousState is read before UpdateRow overwrites the stored record. A new row gives -1, so
    // stateChanged fires for it unless its viewState is itself -1. An update from state 2 to 2
    // emits nothing.
    const CTaskViewInfo* before = row < 0 ? nullptr : RowRecord(row);
    const int previousState = before ? before->viewState : -1;
    if (row < 0) {
        row = AddRow(key, record);
    }
    UpdateRow(row, record);
    emit rowsChanged();
    if (previousState != record.viewState) {
        emit stateChanged(previousState, record);
    }
}

int CSubDlgTaskList::AddRow(const QString& key, const CTaskViewInfo& record) {
    // A record whose row left the list is added again.
    m_rows.erase(key);
    // Inserting at GetItemCount() appends the row. The constructor's columns keep InsertItem from
    // refusing it.
    const int row = m_list->InsertItem(m_list->GetItemCount(), QString());
    auto stored = std::make_unique<CTaskViewInfo>(record);
    // The unique_ptr in m_rows owns the copy, so this address stays valid until the map entry is
    // erased.
    m_list->SetItemData(row, reinterpret_cast<quintptr>(stored.get()));
    m_rows.emplace(key, std::move(stored));
    NotifyCountChanged();
    return row;
}

// The list row is deleted before the map entry, and erasing the entry frees the record the row
// pointed at.
void CSubDlgTaskList::RemoveRow(const QString& key) {
    const int row = RowOf(key);
    if (row < 0) {
        return;
    }
    m_list->DeleteItem(row);
    m_rows.erase(key);
    NotifyCountChanged();
}

// FindItemByData scans the rows from the top for the record's address, so each lookup takes time
// in proportion to the row count.
int CSubDlgTaskList::RowOf(const QString& key) const {
    const auto found = m_rows.find(key);
    return found == m_rows.end()
               ? -1
               : m_list->FindItemByData(reinterpret_cast<quintptr>(found->second.get()));
}

// A row whose item data is 0 is left untouched. Otherwise the stored record takes the new values
// before the cells are rewritten from them.
void CSubDlgTaskList::UpdateRow(int row, const CTaskViewInfo& record) {
    auto* stored = reinterpret_cast<CTaskViewInfo*>(m_list->GetItemData(row));
    if (!stored) {
        return;
    }
    *stored = record;
    // One repaint for the whole row.
    m_list->setUpdatesEnabled(false);
    const QString name = DisplayName(record.targetPath);
    m_list->SetItemText(row, kNameColumn, name);
    m_list->SetItemToolTipText(row, kNameColumn, ShortenedName(name));
    m_list->SetItemImage(row, kNameColumn,
                         FileIconList::Instance().IndexFor(name, record.isFolder));
    m_list->SetItemText(row, kSizeColumn, task_row::SizeCellText(record));
    m_list->SetItemText(row, kAddTimeColumn, DateText(record.addTime));

    // StateCellFor picks the state column's form for this mode. Plain text removes any bar first.
    // A bar is created only once, because SetProgress keeps an existing one, and then gets its
    // percent and texts. kUnchanged leaves the cell as it is.
    const task_row::StateCell cell = task_row::StateCellFor(m_mode, record);
    switch (cell.kind) {
    case task_row::StateCell::Kind::kText:
        m_list->DeleteProgress(row, kStateColumn);
        m_list->SetItemText(row, kStateColumn, cell.text);
        break;
    case task_row::StateCell::Kind::kProgress:
        m_list->SetProgress(row, kStateColumn, true);
        m_list->UpdateProgress(row, kStateColumn, cell.percent, cell.leftText, cell.rightText);
        m_list->SetProgressBarText(row, kStateColumn, cell.barText);
        break;
    case task_row::StateCell::Kind::kUnchanged:
        break;
    }
    m_list->setUpdatesEnabled(true);
}

// Null for an out-of-range row or one without item data, since GetItemData returns 0 in both
// cases.
const CTaskViewInfo* CSubDlgTaskList::RowRecord(int row) const {
    return reinterpret_cast<const CTaskViewInfo*>(m_list->GetItemData(row));
}

// Sums only the rows shown, so records the mode hides contribute nothing.
TaskTotals CSubDlgTaskList::Totals() const {
    TaskTotals totals;
    for (int row = 0; row < RowCount(); ++row) {
        AddToTotals(totals, *RowRecord(row));
    }
    return totals;
}

int CSubDlgTaskList::RowCount() const {
    return m_list->GetItemCount();
}

QStringList CSubDlgTaskList::GetAllTaskIds() const {
    QStringList ids;
    for (int row = 0; row < RowCount(); ++row) {
        ids << RowRecord(row)->taskId;
    }
    return ids;
}

// Ids of rows in view_state::kError, in row order.
QStringList CSubDlgTaskList::GetFailedTaskIds() const {
    QStringList ids;
    for (int row = 0; row < RowCount(); ++row) {
        if (RowRecord(row)->viewState == view_state::kError) {
            ids << RowRecord(row)->taskId;
        }
    }
    return ids;
}

// GetSelectedRows returns rows in ascending order, so the ids follow the list's order.
QStringList CSubDlgTaskList::GetSelectedTaskIds() const {
    QStringList ids;
    for (int row : m_list->GetSelectedRows()) {
        ids << RowRecord(row)->taskId;
    }
    return ids;
}

std::vector<CTaskViewInfo> CSubDlgTaskList::GetSelectedRecords() const {
    std::vector<CTaskViewInfo> records;
    for (int row : m_list->GetSelectedRows()) {
        records.push_back(*RowRecord(row));
    }
    return records;
}

std::vector<CTaskViewInfo> CSubDlgTaskList::GetAllRecords() const {
    std::vector<CTaskViewInfo> records;
    for (int row = 0; row < RowCount(); ++row) {
        records.push_back(*RowRecord(row));
    }
    return records;
}

// For each selected row: tells the engine to delete the task, closes its detail dialog, drops the
// stored record and removes the row. The count notice and rowsChanged are sent once, after all
// rows are gone.
void CSubDlgTaskList::DeleteSelected(CEngineBridge* bridge, bool keepDownloadedPart) {
    if (!bridge) {
        bridge = CEngineBridge::Instance();
    }
    if (!bridge) {
        return;
    }
    std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.empty()) {
        return;
    }
    // From the highest row, so the rows still to do keep their indices.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        const CTaskViewInfo* record = RowRecord(row);
        bridge->DeleteTask(record->taskId, keepDownloadedPart);
        CDetailDlgManager::Instance().CloseDetails(*record);
        // The row does not store its key, so the entry is found by its record's address. Erasing
        // it frees the record, so `record` must not be used after this line.
        std::erase_if(m_rows, [record](const auto& entry) { return entry.second.get() == record; });
        m_list->DeleteItem(row);
    }
    NotifyCountChanged();
    emit rowsChanged();
}

// Posted, not sent, so the window handles it after the current change completes. Without a notify
// window nothing is sent.
void CSubDlgTaskList::NotifyCountChanged() {
    if (m_notify) {
        QCoreApplication::postEvent(m_notify, new CFrontEvent(kMsgItemCountChanged));
    }
}

// kMsgTaskLoaded applies the tracker's whole snapshot in key order and then emits snapshotApplied.
// Without a task source the event is still consumed.
bool CSubDlgTaskList::event(QEvent* event) {
    if (event->type() == FrontEventType(kMsgTaskLoaded)) {
        if (m_tracker) {
            std::map<QString, CTaskViewInfo> snapshot;
            m_tracker->GetAllTasks(snapshot);
            for (const auto& [key, record] : snapshot) {
                Apply(key, record);
            }
            emit snapshotApplied();
        }
        return true;
    }
    if (event->type() == FrontEventType(kMsgTaskChanged) ||
        event->type() == FrontEventType(kMsgSubTaskChanged)) {
        // Both change types are handled as CTaskChangedEvent. TakeRecord moves the record out, so
        // an event whose record was already taken applies nothing.
        auto* changed = static_cast<CTaskChangedEvent*>(event);
        if (std::unique_ptr<CTaskViewInfo> record = changed->TakeRecord()) {
            Apply(changed->Key(), *record);
        }
        return true;
    }
    return QWidget::event(event);
}

void CSubDlgTaskList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutColumns();
}

void CSubDlgTaskList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    LayOutColumns();
}

// Widths come from task_row::ColumnWidths, given the inner width (the frame removed on both sides)
// and the progress column's minimum for the current font. Negative widths are clamped to 0.
void CSubDlgTaskList::LayOutColumns() {
    const auto widths = task_row::ColumnWidths(m_list->width() - 2 * m_list->frameWidth(),
                                               ProgressColumnMinimum(m_list->fontMetrics()));
    for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
        m_list->setColumnWidth(column, std::max(widths[static_cast<std::size_t>(column)], 0));
    }
}
