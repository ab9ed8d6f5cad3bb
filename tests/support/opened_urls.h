// Receives the local paths the program hands to the desktop (QDesktopServices::openUrl) while
// it lives, in place of the file manager.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace testing_support {

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    Q_INVOKABLE void Open(const QUrl& url) { urls << url.toLocalFile(); }
    QStringList urls;
};

} // namespace testing_support
