/*
 * Hands a task's download path, or the folder holding it, to the desktop's URL handler, and shows
 * a message owned by `owner` when the handler refuses.
 */
#include "widgets/task_open.h"

#include "bridge/lang_text.h"
#include "widgets/message_box.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

void OpenLocal(QWidget* owner, const QString& path) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowMessage(owner, LangFormat(lang_text::kOpenFailed, path.toUtf8().constData()));
    }
}

} // namespace

void OpenTaskTarget(QWidget* owner, const CTaskViewInfo& record) {
    OpenLocal(owner, record.targetPath);
}

void OpenContainingFolder(QWidget* owner, const CTaskViewInfo& record) {
    OpenLocal(owner, QFileInfo(record.targetPath).absolutePath());
}
