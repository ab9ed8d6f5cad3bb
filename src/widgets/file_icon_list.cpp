/*
 * Builds a process-wide, append-only list of file-type icons that item lists address by index.
 * IndexFor reduces a name to a key with FileIconKey and asks the platform icon provider only the
 * first time it sees that key. After that it returns the cached index. Icon turns an index back
 * into the icon, and indexes that are out of range give a null icon.
 */
#include "widgets/file_icon_list.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>

#include <memory>

namespace {

// Holds the single list. Create fills it, Destroy empties it, and Instance re-creates it on
// demand.
std::unique_ptr<FileIconList>& Holder() {
    static std::unique_ptr<FileIconList> list;
    return list;
}

QIcon LookUpIcon(const QString& key, bool isFolder) {
    QFileIconProvider provider;
    if (isFolder) {
        return provider.icon(QFileIconProvider::Folder);
    }
    // By name only: the file does not exist, so the type comes from the extension.
    QIcon icon = provider.icon(QFileInfo(QStringLiteral("file") + key));
    // Without an icon theme the type is unknown: a plain document icon still marks the row.
    if (icon.isNull() && QApplication::style()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    return icon;
}

} // namespace

FileIconList& FileIconList::Instance() {
    Create();
    return *Holder();
}

void FileIconList::Create() {
    if (!Holder()) {
        Holder() = std::make_unique<FileIconList>();
    }
}

void FileIconList::Destroy() {
    Holder().reset();
}

int FileIconList::IndexFor(const QString& name, bool isFolder) {
    const QString key = FileIconKey(name, isFolder);
    if (auto found = m_indexByKey.find(key); found != m_indexByKey.end()) {
        return found->second;
    }
    // A null icon is stored too, so the key keeps its index and the lookup is not repeated.
    m_icons.push_back(LookUpIcon(key, isFolder));
    // The new icon is the last element, so its index is the size minus one; for example, the first
    // icon gets index 0.
    const int index = Count() - 1;
    m_indexByKey.emplace(key, index);
    return index;
}

QIcon FileIconList::Icon(int index) const {
    if (index < 0 || index >= Count()) {
        return {};
    }
    return m_icons[static_cast<std::size_t>(index)];
}

QString FileIconKey(const QString& name, bool isFolder) {
    if (isFolder) {
        return QStringLiteral("folder");
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Report.TXT" gives ".txt", "a.tar.gz" gives ".gz", "a." gives ".", and "README" gives an
    // empty key.
    return dot < 0 ? QString() : name.mid(dot).toLower();
}
