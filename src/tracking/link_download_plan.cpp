#include "tracking/link_download_plan.h"

#include "base/folder_walk_guard.h"
#include "base/message_texts.h"
#include "intake/local_names.h"

#include <QHash>
#include <QSet>

namespace {

// The items below one picked folder, in listing order, and whether a folder task could fetch
// them.
struct FolderContents {
    std::vector<std::size_t> members; // indices into allItems' children
    bool lacksAddress = false;
    int listError = 0; // of the folder or a folder below it that could not be listed whole
};

// One pass over the listing for every picked folder at once. An item is matched against its
// ancestors' paths only as far up as a listing can nest, so the work stays bounded by the
// listing's own bounds.
std::vector<FolderContents> GatherContents(const std::vector<LinkItem>& picked,
                                           const LinkItem& allItems) {
    std::vector<FolderContents> contents(picked.size());
    QHash<QString, std::vector<std::size_t>> folders; // picked folder path -> picks
    for (std::size_t at = 0; at < picked.size(); ++at) {
        if (picked[at].isFolder && !picked[at].path.isEmpty()) {
            folders[picked[at].path].push_back(at);
            contents[at].listError = picked[at].listError;
        }
    }
    if (folders.isEmpty()) {
        return contents;
    }
    const std::vector<LinkItem>& items = allItems.children;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const LinkItem& item = items[index];
        const QString& path = item.path;
        // A picked folder's own entry says whether it was listed whole.
        if (item.listError != 0) {
            if (const auto self = folders.constFind(path); self != folders.constEnd()) {
                for (const std::size_t pick : *self) {
                    contents[pick].listError = item.listError;
                }
            }
        }
        qsizetype slash = path.lastIndexOf(u'/');
        for (int level = 0; slash > 0 && level <= CFolderWalkGuard::kMaxDepth; ++level) {
            const auto found = folders.constFind(path.left(slash));
            if (found != folders.constEnd()) {
                for (const std::size_t pick : *found) {
                    FolderContents& folder = contents[pick];
                    folder.members.push_back(index);
                    folder.lacksAddress =
                        folder.lacksAddress || (!item.isFolder && item.downloadUrl.isEmpty());
                    if (item.listError != 0) {
                        folder.listError = item.listError;
                    }
                }
            }
            slash = path.lastIndexOf(u'/', slash - 1);
        }
    }
    return contents;
}

PlannedDownload Refused(const LinkItem& item) {
    PlannedDownload refused;
    refused.item = item.WithoutChildren();
    refused.errorCode = engine_code::kInvalidNameFromServer;
    return refused;
}

// The items below `folder`, already planned as folderOnly at `folderPath`, under it.
void PlanContents(const LinkItem& folder, const QString& folderPath, const FolderContents& contents,
                  const LinkItem& allItems, QSet<QString>& chosen,
                  std::vector<PlannedDownload>& plan) {
    // Service folder path -> its local path; listing order puts every folder before its items.
    QHash<QString, QString> localFolders{{folder.path, folderPath}};
    for (const std::size_t index : contents.members) {
        const LinkItem& item = allItems.children[index];
        const auto parent = localFolders.constFind(item.path.left(item.path.lastIndexOf(u'/')));
        if (!IsPlainName(item.Name()) || parent == localFolders.constEnd()) {
            plan.push_back(Refused(item));
            continue;
        }
        PlannedDownload& planned = plan.emplace_back();
        planned.item = item.WithoutChildren();
        planned.folderOnly = item.isFolder;
        planned.localPath = FreeLocalPath(item.path, *parent, item.isFolder, chosen);
        if (planned.localPath.isEmpty()) {
            continue;
        }
        chosen.insert(planned.localPath);
        if (item.isFolder) {
            localFolders.insert(item.path, planned.localPath);
        }
    }
}

} // namespace

std::vector<PlannedDownload> PlanLinkDownloads(const std::vector<LinkItem>& picked,
                                               const LinkItem& allItems,
                                               const QString& saveFolder) {
    const std::vector<FolderContents> contents = GatherContents(picked, allItems);
    std::vector<PlannedDownload> plan;
    plan.reserve(picked.size());
    QSet<QString> chosen;
    for (std::size_t at = 0; at < picked.size(); ++at) {
        const LinkItem& item = picked[at];
        // Checked before any path is formed: such a name could reach outside the save folder.
        if (!IsPlainName(item.Name())) {
            plan.push_back(Refused(item));
            continue;
        }
        PlannedDownload& planned = plan.emplace_back();
        planned.item = item.WithoutChildren();
        // Files below a folder left out of the listing would be missing without a word.
        if (contents[at].lacksAddress && contents[at].listError != 0) {
            planned.errorCode = contents[at].listError;
            planned.notListed = true;
            continue;
        }
        planned.localPath = FreeLocalPath(item.path, saveFolder, item.isFolder, chosen);
        if (planned.localPath.isEmpty()) {
            continue;
        }
        chosen.insert(planned.localPath);
        if (contents[at].lacksAddress) {
            planned.folderOnly = true;
            const QString folderPath = planned.localPath;
            PlanContents(item, folderPath, contents[at], allItems, chosen, plan);
        }
    }
    return plan;
}
