/*
 * Runs the dialog that lists a link's contents with check boxes, lets the user browse into folders
 * and back up, and collects the checked items and a save folder. Showing the dialog starts a
 * background tree walk whose result is posted back as a list-result event; customEvent sends it to
 * OnTreeWalk, which keeps the whole tree and caches the root folder in m_folders before showing
 * the root level. Opening a folder uses m_folders when it holds that folder; otherwise it starts a
 * listing whose result comes back through the same event type, and m_listing stops one folder from
 * being listed twice at once. m_rowItems mirrors the list's rows by index, so every redraw of the
 * list rebuilds it. Closing unregisters the dialog as a post target and drops queued results
 * before the walk is retired.
 */
#include "widgets/select_file.h"

#include "bridge/engine_bridge.h"
#include "bridge/front_events.h"
#include "bridge/lang_text.h"
#include "bridge/post_targets.h"
#include "bridge/settings.h"
#include "intake/link_listing.h"
#include "intake/selection_check.h"
#include "widgets/file_icon_list.h"
#include "widgets/message_box.h"
#include "widgets/select_file_view.h"
#include "widgets/tree_walk_thread.h"
#include "widgets/x_list_ctrl.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <chrono>
#include <utility>

namespace {

// Column indices of m_items; ItemColumnWidths returns its widths in this same order, so LayOut
// applies them by index.
constexpr int kCheckColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kSizeColumn = 2;
constexpr int kModifiedColumn = 3;

// Wider than the original 325 dialog units (about 490 pixels), so the modified column shows its
// whole time.
constexpr QSize kDialogSize(600, 540);
constexpr QSize kMinimumSize(400, 300);

// How long closing waits for the walk to see its stop request; one still waiting for the
// service is not waited for.
constexpr std::chrono::milliseconds kWalkStopWait(50);

// The root level's path: a notice is always shown at it, and SetCurrentPath disables Up only at
// it.
const QString kRootPath = QStringLiteral("/");

// Tree walk results and single folder listings arrive under this one event type; customEvent tells
// them apart with FromTreeWalk.
QEvent::Type ListResultType() {
    return FrontEventType(kMsgListResult);
}

// Folders are keyed by lower-cased path, so "/Root/Docs" and "/root/docs" share one entry in
// m_folders and m_listing.
QString FolderKey(const QString& path) {
    return path.toLower();
}

} // namespace

// Every control is a child of the dialog except the browse button, which sits inside the
// save-folder box. The save path starts from the stored setting, or empty when none is stored.
// Nothing is listed here; the walk starts at the first show.
CSelectFile::CSelectFile(QString serviceAddress, QString deliveryCode, QString accessToken,
                         QWidget* owner, CEngineBridge* bridge)
    : QDialog(owner), m_bridge(bridge), m_serviceAddress(std::move(serviceAddress)),
      m_deliveryCode(std::move(deliveryCode)), m_token(std::move(accessToken)),
      m_currentPath(new QLineEdit(kRootPath, this)),
      m_up(new QPushButton(GetLangText(lang_text::kSelectFilesUp), this)),
      m_items(new CXListCtrl(this)),
      m_saveLabel(new QLabel(GetLangText(lang_text::kSelectFilesSaveTo), this)),
      m_saveFolder(new QLineEdit(this)), m_browse(new QToolButton(m_saveFolder)),
      m_ok(new QPushButton(GetLangText(lang_text::kSelectFilesDownload), this)),
      m_cancel(new QPushButton(GetLangText(lang_text::kCancel), this)),
      m_savePath(QString::fromStdString(ReadSetting(kSettingSavePath, ""))) {
    setWindowTitle(GetLangText(lang_text::kSelectFilesTitle));
    setMinimumSize(kMinimumSize);

    m_currentPath->setObjectName(QStringLiteral("currentPath"));
    m_currentPath->setReadOnly(true);
    m_currentPath->setEnabled(false);
    m_up->setObjectName(QStringLiteral("up"));
    m_up->setEnabled(false);
    m_items->setObjectName(QStringLiteral("items"));
    m_items->SetImageList(&FileIconList::Instance());
    m_saveFolder->setObjectName(QStringLiteral("saveFolder"));
    m_saveFolder->setText(m_savePath);
    m_browse->setObjectName(QStringLiteral("browse"));
    m_browse->setText(QStringLiteral("..."));
    m_browse->setCursor(Qt::ArrowCursor);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_cancel->setObjectName(QStringLiteral("cancel"));

    // The check column starts 30 pixels wide, the same width ItemColumnWidths gives it; LayOut
    // sets every column's width again on each resize.
    m_items->InsertColumn(kCheckColumn, QString(), Qt::AlignLeft, 30);
    m_items->SetHeaderCheckbox(kCheckColumn, 1);
    m_items->InsertColumn(kNameColumn, GetLangText(lang_text::kSelectFilesName), Qt::AlignLeft);
    m_items->InsertColumn(kSizeColumn, GetLangText(lang_text::kSelectFilesSize), Qt::AlignRight);
    m_items->InsertColumn(kModifiedColumn, GetLangText(lang_text::kSelectFilesModified),
                          Qt::AlignRight);

    // The controls keep these heights, and the label, Up and the buttons their widths.
    for (QWidget* control : {static_cast<QWidget*>(m_currentPath), static_cast<QWidget*>(m_up),
                             static_cast<QWidget*>(m_saveLabel),
                             static_cast<QWidget*>(m_saveFolder), static_cast<QWidget*>(m_ok)}) {
        // LayOut reads these sizes back (m_ok's size for both buttons, the heights of the path and
        // save boxes, the label's width), so they must be set before its first call.
        control->resize(control->sizeHint());
    }
    // The right margin keeps typed text from running under the browse button that LayOut places
    // over the box's right end.
    m_saveFolder->setTextMargins(0, 0, m_browse->sizeHint().width(), 0);

    connect(m_up, &QPushButton::clicked, this, &CSelectFile::GoUp);
    connect(m_items, &CXListCtrl::doubleClicked, this,
            [this](const QModelIndex& index) { OpenRow(index.row()); });
    // Enter on a folder opens it; on a file it downloads, as everywhere else in the dialog.
    m_items->SetEnterHandler([this](int row) { return OpenRow(row); });
    connect(m_browse, &QToolButton::clicked, this, &CSelectFile::Browse);
    connect(m_ok, &QPushButton::clicked, this, &CSelectFile::Confirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(kDialogSize);
    // LayOut needs the final size; resizeEvent repeats it after every later resize.
    LayOut();
}

CSelectFile::~CSelectFile() {
    post_targets::Unregister(this);
    RetireWalk();
}

void CSelectFile::done(int result) {
    // Unregistered, whatever is still on its way is freed unseen; what arrived is dropped here.
    post_targets::Unregister(this);
    // Results already queued for this dialog are removed, and the folders being listed are
    // forgotten, so a later OpenRow starts their listing again instead of waiting for a result
    // that was dropped.
    QCoreApplication::removePostedEvents(this, ListResultType());
    m_listing.clear();
    RetireWalk();
    QDialog::done(result);
}

void CSelectFile::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A walk starts only when none runs and the root has not been listed: after done() cleared
    // m_walk, showing again walks anew, while a dialog that was listed keeps its cached folders
    // and its rows.
    if (m_walk == nullptr && !m_listed) {
        StartWalk();
    }
}

void CSelectFile::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void CSelectFile::customEvent(QEvent* event) {
    if (event->type() != ListResultType()) {
        QDialog::customEvent(event);
        return;
    }
    auto* listing = static_cast<CListResultEvent*>(event);
    // A null result is ignored.
    const std::unique_ptr<ListResult> result = listing->TakeResult();
    if (result == nullptr) {
        return;
    }
    if (listing->FromTreeWalk()) {
        OnTreeWalk(*result);
    } else {
        OnFolderListed(*result);
    }
}

CEngineBridge* CSelectFile::Bridge() {
    // Resolved on first use and kept, so every later call returns the same bridge.
    if (m_bridge == nullptr) {
        m_bridge = CEngineBridge::Instance();
    }
    return m_bridge;
}

void CSelectFile::StartWalk() {
    // The loading notice stays as the only row until the walk's result replaces it.
    ShowNotice(GetLangText(lang_text::kLoading));
    m_walk =
        std::make_unique<CTreeWalkThread>(Bridge()->TransMgr(), m_serviceAddress, m_deliveryCode,
                                          m_token, post_targets::Register(this));
    // When the thread cannot start, m_walk is cleared so IsLoading reads false, and the list shows
    // the error text for an empty message and code 0.
    if (!m_walk->Start(0)) {
        m_walk.reset();
        ShowNotice(ErrorMessageText(QString(), 0));
    }
}

void CSelectFile::RetireWalk() {
    if (m_walk == nullptr) {
        return;
    }
    // Waits at most kWalkStopWait (50 ms) for the walk to end.
    if (!m_walk->StopAndWait(kWalkStopWait)) {
        // Still waiting for the service: the pool deletes it once it has ended, or keeps it
        // alive for good when it outlasts the pool's own stop.
        Bridge()->Pool().Add(std::move(m_walk));
    }
    // After the move m_walk is already empty; this reset covers the walk that ended in time.
    m_walk.reset();
}

void CSelectFile::OnTreeWalk(ListResult& result) {
    // The walk has posted its last word; joining it is immediate.
    m_walk.reset();
    // A failed root leaves the error as the only row; m_listed stays false, so the next show walks
    // the link again.
    if (TreeWalkFailedAtRoot(result)) {
        ShowNotice(ErrorMessageText(result.errorMessage, result.errorCode));
        return;
    }
    m_listed = true;
    // m_root holds only the link's own item for the root level; the full tree goes to m_allItems
    // for Confirm's checks.
    m_root = result.folder.WithoutChildren();
    m_allItems = std::move(result.allItems);
    // try_emplace keeps an entry already stored under the same key.
    m_folders.try_emplace(FolderKey(m_root.path), std::move(result.folder));
    ShowRootLevel();
}

void CSelectFile::OnFolderListed(ListResult& result) {
    // The key is cleared before the error check, so a folder whose listing failed can be opened
    // again for a new listing.
    const QString key = FolderKey(result.folder.path);
    m_listing.erase(key);
    if (result.errorCode != 0) {
        ShowMessage(this, ErrorMessageText(result.errorMessage, result.errorCode));
        return;
    }
    // The folder is shown before it is cached, because try_emplace then moves result.folder away.
    ShowFolder(result.folder.path, result.folder.children);
    m_folders.try_emplace(key, std::move(result.folder));
}

void CSelectFile::ShowNotice(const QString& text) {
    // The notice stands at the root level, so Up is disabled while it shows.
    SetCurrentPath(kRootPath);
    m_items->DeleteAllItems();
    m_rowItems.clear();
    // No entry is added to m_rowItems, so OpenRow, Enter and Confirm ignore this row, and it gets
    // no check box.
    m_items->InsertItem(0, QString());
    m_items->SetItemText(0, kNameColumn, text);
}

void CSelectFile::ShowRootLevel() {
    // The root level holds a single row, the link's own item, named relative to "/".
    ShowFolder(kRootPath, {m_root});
}

void CSelectFile::ShowFolder(const QString& path, const std::vector<LinkItem>& items) {
    SetCurrentPath(path);
    m_items->DeleteAllItems();
    // Cleared together with the rows and refilled below in the same order: row i of the list is
    // item i here, which OpenRow and Confirm rely on.
    m_rowItems.clear();
    m_rowItems.reserve(items.size());
    FileIconList& icons = FileIconList::Instance();
    for (const LinkItem& item : items) {
        // Rows are appended at the end, so row numbers follow the order of `items`.
        const int row = m_items->InsertItem(m_items->GetItemCount(), QString());
        const QString name = RowName(path, item.path);
        m_items->SetItemText(row, kNameColumn, name);
        m_items->SetItemToolTipText(row, kNameColumn, name);
        // Each row starts unchecked (0); Confirm picks the rows whose check box reads 1.
        m_items->SetCheckbox(row, kCheckColumn, 0);
        m_items->SetItemImage(row, kNameColumn, icons.IndexFor(name, item.isFolder));
        // A folder's size cell stays empty.
        if (!item.isFolder) {
            m_items->SetItemText(row, kSizeColumn, item.displaySize);
        }
        m_items->SetItemText(row, kModifiedColumn, ModifiedText(item.modified));
        // Children are dropped so the row table holds no copy of a subtree.
        m_rowItems.push_back(item.WithoutChildren());
    }
}

void CSelectFile::SetCurrentPath(const QString& path) {
    m_currentPath->setText(path);
    m_up->setEnabled(path != kRootPath);
}

bool CSelectFile::OpenRow(int row) {
    // Rows outside m_rowItems, such as a notice row, and file rows return false.
    if (row < 0 || row >= static_cast<int>(m_rowItems.size()) || !m_rowItems[row].isFolder) {
        return false;
    }
    // Copied, because ShowFolder below clears m_rowItems.
    const LinkItem item = m_rowItems[row];
    const QString key = FolderKey(item.path);
    const auto cached = m_folders.find(key);
    if (cached != m_folders.end()) {
        ShowFolder(item.path, cached->second.children);
        return true;
    }
    // A folder already in m_listing is not requested again but still counts as opened; the view
    // changes when its result reaches OnFolderListed.
    if (m_listing.insert(key).second) { // else already being listed
        post_targets::Register(this);
        StartFolderListing(*Bridge(), item, this, m_token);
    }
    return true;
}

void CSelectFile::GoUp() {
    // From "/Root/Docs" the target is "/Root"; from "/Root" it is "/", which shows the root level
    // instead of looking up a cached folder.
    const std::optional<QString> target = UpTarget(m_currentPath->text());
    if (!target) {
        return;
    }
    if (*target == kRootPath) {
        ShowRootLevel();
        return;
    }
    const auto cached = m_folders.find(FolderKey(*target));
    if (cached == m_folders.end()) {
        // Not listed (cannot happen when browsing down): an empty level that Up can leave.
        ShowFolder(*target, {});
        return;
    }
    ShowFolder(cached->second.path, cached->second.children);
}

void CSelectFile::Browse() {
    // The picker starts at the folder in the box; a cancelled picker returns an empty string,
    // which leaves the box as it was.
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), m_saveFolder->text());
    if (!chosen.isEmpty()) {
        m_saveFolder->setText(chosen);
    }
}

void CSelectFile::Confirm() {
    std::vector<LinkItem> picked;
    // Only rows with an item are read, each check state straight from the list.
    for (int row = 0; row < static_cast<int>(m_rowItems.size()); ++row) {
        if (m_items->GetCheckbox(row, kCheckColumn) == 1) {
            picked.push_back(m_rowItems[row]);
        }
    }
    const QString saveFolder = m_saveFolder->text();
    const SelectionCheck check = ConfirmSelection(picked, m_allItems, saveFolder);
    // On refusal the message is shown and focus goes to the control the check names; nothing is
    // stored and the dialog stays open.
    if (!check.accepted) {
        ShowMessage(this, check.message);
        if (check.focus == SelectionFocus::kItemList) {
            m_items->setFocus();
        } else if (check.focus == SelectionFocus::kSaveFolder) {
            m_saveFolder->setFocus();
        }
        return;
    }
    // Selection and SaveFolder change only here, once the check has accepted.
    m_selection = std::move(picked);
    m_savePath = saveFolder;
    accept();
}

void CSelectFile::LayOut() {
    const int width = this->width();
    const int height = this->height();

    // Both buttons take m_ok's size and sit 10 pixels above the bottom, Cancel 5 pixels from the
    // right edge and OK 10 pixels left of it. In a 600x540 dialog with an 80x30 button, buttonTop
    // is 500, Cancel's x 515 and OK's x 425.
    const QSize button = m_ok->size();
    const int buttonTop = height - 10 - button.height();
    m_cancel->setGeometry(width - 5 - button.width(), buttonTop, button.width(), button.height());
    m_ok->setGeometry(m_cancel->x() - 10 - button.width(), buttonTop, button.width(),
                      button.height());

    const int pathHeight = m_currentPath->height();
    const QSize up = m_up->size();
    // Up is centred on the path box's height, at y 10.
    m_up->move(width - 5 - up.width(), 10 + (pathHeight - up.height()) / 2);
    m_currentPath->setGeometry(5, 10, m_up->x() - 10 - 5, pathHeight);

    const int saveHeight = m_saveFolder->height();
    const int saveLeft = m_saveLabel->width() + 15;
    // The save row ends 25 pixels above the buttons.
    const int saveTop = buttonTop - 25 - saveHeight;
    m_saveFolder->setGeometry(saveLeft, saveTop, width - 5 - saveLeft, saveHeight);
    const int browseWidth = m_browse->sizeHint().width();
    // The browse button is a child of the save box, so its position is relative to the box: flush
    // right at box width less its own width, at y 0.
    m_browse->setGeometry(m_saveFolder->width() - browseWidth, 0, browseWidth, saveHeight);
    m_saveLabel->move(5, saveTop + (saveHeight - m_saveLabel->height()) / 2);

    // The list fills the space from 30 pixels below the path row to 10 pixels above the save row.
    const int listTop = 10 + pathHeight + 30;
    m_items->setGeometry(5, listTop, width - 10, saveTop - 10 - listTop);

    // The widths are split from the space inside the list's frame.
    const std::array<int, 4> widths =
        ItemColumnWidths(m_items->width() - 2 * m_items->frameWidth());
    for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
        m_items->setColumnWidth(column, widths[column]);
    }
}
