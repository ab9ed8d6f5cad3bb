#pragma once

#include "intake/link_item.h"

#include <QString>

#include <vector>

// What one picked item, or one item below a picked folder, becomes.
struct PlannedDownload {
    LinkItem item;           // without children
    QString localPath;       // its free local path; empty when refused or no free path was found
    int errorCode = 0;       // 20108 for a name that cannot be a local name; see notListed
    bool folderOnly = false; // a folder made on disk without a task of its own
    // A folder to be downloaded file by file that, or a folder below which, the walk could not
    // list whole (errorCode holds why): nothing is planned for it.
    bool notListed = false;
};

// The tasks the picked items become, in order, each under a free local name in `saveFolder`
// (two picks of one name get different names). A folder task cannot fetch a file without a
// download address (its downloads are counted: only a file task makes the remaining-count call),
// so a picked folder with such a file anywhere below it (among `allItems`, by the path prefix
// "folder/") becomes its folder and every folder below it (folderOnly, parents first) and one
// file task per file, laid out as in the link under the folder's free name; files that have an
// address take ordinary file tasks. Any other pick stays one task. A name that cannot be a
// local name is refused with 20108, and so is an item below an expanded folder whose own folder
// was refused or is not among `allItems`. A folder that would be expanded but was not listed
// whole (LinkItem::listError, on it or on a folder below) is refused as notListed: its missing
// files would go unnoticed.
std::vector<PlannedDownload> PlanLinkDownloads(const std::vector<LinkItem>& picked,
                                               const LinkItem& allItems, const QString& saveFolder);
