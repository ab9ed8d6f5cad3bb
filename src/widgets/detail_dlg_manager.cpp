/*
 * Keeps a registry of open detail dialogs keyed by target path, so each task has at most one
 * dialog. OpenDetails reuses a live entry or creates a self-deleting dialog. A QPointer in each
 * entry turns null once its dialog is destroyed. Dialogs leave the registry either when
 * CloseDetails or CloseAll removes them or when the dialog itself calls Unregister, and every
 * access to the map is taken under m_mutex.
 */
#include "widgets/detail_dlg_manager.h"

#include "widgets/detail_dlg.h"

#include <QMetaObject>

#include <algorithm>

namespace {

// The key is the path exactly as given, with no case folding and no normalizing.
QString DetailKey(const CTaskViewInfo& task) {
    return task.targetPath;
}

} // namespace

CDetailDlgManager& CDetailDlgManager::Instance() {
    static CDetailDlgManager manager;
    return manager;
}

void CDetailDlgManager::OpenDetails(const CTaskViewInfo& task) {
    std::lock_guard lock(m_mutex);
    // operator[] inserts an empty entry when the path is new. An entry whose dialog is gone holds
    // a null QPointer, so both cases fall through and create a dialog.
    QPointer<CDetailDlg>& entry = m_dialogs[DetailKey(task)];
    if (entry) {
        entry->show();
        entry->raise();
        entry->activateWindow();
        entry->setFocus();
        return;
    }
    auto* dialog = new CDetailDlg(task, m_bridge, m_pollInterval);
    // Closing the dialog deletes it, and the QPointer in the registry then turns null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    entry = dialog;
}

void CDetailDlgManager::CloseDetails(const CTaskViewInfo& task) {
    std::lock_guard lock(m_mutex);
    const auto found = m_dialogs.find(DetailKey(task));
    if (found == m_dialogs.end()) {
        return;
    }
    if (found->second) {
        // Queued: the caller may be inside one of the dialog's own handlers.
        QMetaObject::invokeMethod(found->second.data(), &QWidget::close, Qt::QueuedConnection);
    }
    // The entry is erased at once, so Find returns null even before the queued close runs.
    m_dialogs.erase(found);
}

void CDetailDlgManager::RetranslateAll() {
    std::lock_guard lock(m_mutex);
    for (auto& [key, dialog] : m_dialogs) {
        if (dialog) {
            dialog->Retranslate();
        }
    }
}

void CDetailDlgManager::CloseAll() {
    std::map<QString, QPointer<CDetailDlg>> open;
    {
        std::lock_guard lock(m_mutex);
        // After the swap the registry is empty, and any Unregister called from a closing dialog
        // finds nothing to erase.
        open.swap(m_dialogs);
    }
    // Outside the lock: each closing dialog unregisters itself.
    for (auto& [key, dialog] : open) {
        if (dialog) {
            dialog->close();
        }
    }
}

CDetailDlg* CDetailDlgManager::Find(const CTaskViewInfo& task) {
    std::lock_guard lock(m_mutex);
    const auto found = m_dialogs.find(DetailKey(task));
    // An entry whose dialog has been destroyed still yields null here.
    return found == m_dialogs.end() ? nullptr : found->second.data();
}

int CDetailDlgManager::OpenCount() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_dialogs.begin(), m_dialogs.end(),
                      [](const auto& entry) { return !entry.second.isNull(); }));
}

void CDetailDlgManager::Unregister(const CDetailDlg* dialog) {
    std::lock_guard lock(m_mutex);
    // Removes this dialog's entry and also prunes any stale entries whose dialog is already gone.
    std::erase_if(m_dialogs, [dialog](const auto& entry) {
        return entry.second.isNull() || entry.second.data() == dialog;
    });
}
