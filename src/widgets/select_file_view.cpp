/*
 * Pure helpers for the selection dialog that turn item paths and timestamps into row texts, find
 * where Up leads, split the list's width among its columns and judge a tree walk's result; none
 * keeps state.
 */
#include "widgets/select_file_view.h"

#include <algorithm>

namespace {

constexpr int kCheckColumnWidth = 30;

} // namespace

QString RowName(const QString& folderPath, const QString& itemPath) {
    const qsizetype prefix = folderPath.size() + (folderPath == QLatin1String("/") ? 0 : 1);
    return itemPath.mid(prefix);
}

QString ModifiedText(const QString& modified) {
    const qsizetype t = modified.indexOf(u'T');
    if (t < 0) {
        return {};
    }
    const qsizetype plus = modified.indexOf(u'+', t + 1);
    if (plus < 0) {
        return {};
    }
    // Keeps the date before "T" and the time between "T" and "+", dropping the offset.
    return modified.left(t) + u' ' + modified.mid(t + 1, plus - t - 1);
}

std::optional<QString> UpTarget(const QString& currentPath) {
    const qsizetype slash = currentPath.lastIndexOf(u'/');
    if (slash < 0) {
        return std::nullopt;
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return currentPath.left(slash);
}

std::array<int, 4> ItemColumnWidths(int viewportWidth) {
    // At width 600 the name and size columns get 200 each and modified gets 600 - 30 - 400 - 2 =
    // 168; at 96 pixels or fewer modified gets 0.
    const int third = viewportWidth * 20 / 60;
    // The 2 spare pixels keep a horizontal scroll bar away.
    const int rest = viewportWidth - kCheckColumnWidth - 2 * third - 2;
    return {kCheckColumnWidth, third, third, std::max(rest, 0)};
}

bool TreeWalkFailedAtRoot(const ListResult& result) {
    return result.folder.path.isEmpty() ||
           (result.errorCode != 0 && result.folder.children.empty());
}
