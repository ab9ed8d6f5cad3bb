// What picked link items become: a folder whose files a folder task cannot fetch (files without
// a download address) turns into its folders and one task per file under free local names.
#include "support/temp_dir.h"
#include "tracking/link_download_plan.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <filesystem>

namespace {

using testing_support::TempDir;

// A listed item: a folder when the path ends in "/", a file with a download address unless the
// path ends in "#" (a counted file).
LinkItem Listed(QString path) {
    LinkItem item;
    const bool counted = path.endsWith(u'#');
    item.isFolder = path.endsWith(u'/');
    if (counted || item.isFolder) {
        path.chop(1);
    }
    item.path = path;
    item.metadataUrl = "https://h/v2/delivery/metadata/C1" + path;
    if (!item.isFolder && !counted) {
        item.downloadUrl = "https://h/v2/delivery/download/C1" + path;
    }
    return item;
}

// The link as the walk lists it: each folder's children, then what is below them.
LinkItem AllItems() {
    LinkItem all;
    for (const char* path : {
             "/Root/Plain/",          "/Root/Plainer/",       "/Root/Counted/",
             "/Root/Mixed/",          "/Root/Nested/",        "/Root/Bad/",
             "/Root/top.txt#",        "/Root/Plain/a.txt",    "/Root/Plainer/q#",
             "/Root/Counted/x#",      "/Root/Counted/deep/",  "/Root/Counted/empty/",
             "/Root/Counted/deep/y#", "/Root/Mixed/u.txt",    "/Root/Mixed/n#",
             "/Root/Nested/ok.txt",   "/Root/Nested/in/",     "/Root/Nested/in/n#",
             "/Root/Bad/../",         "/Root/Bad/n.tovutmp#", "/Root/Bad/ghost/z#",
         }) {
        all.children.push_back(Listed(QString::fromUtf8(path)));
    }
    return all;
}

// A plan entry as "service path > local path below the save folder", with " [dir]" for a folder
// made without a task and " (code)" for a refusal.
QStringList Described(const std::vector<PlannedDownload>& plan, const QString& saveFolder) {
    QStringList lines;
    for (const PlannedDownload& planned : plan) {
        QString line = planned.item.path + " > " + planned.localPath.mid(saveFolder.size() + 1);
        if (planned.folderOnly) {
            line += " [dir]";
        }
        if (planned.errorCode != 0) {
            line += " (" + QString::number(planned.errorCode) + ")";
        }
        lines << line;
    }
    return lines;
}

// The listed items at `paths`; "/Root" is the link's own item.
std::vector<LinkItem> Picked(const QStringList& paths) {
    const LinkItem all = AllItems();
    std::vector<LinkItem> picked;
    for (const QString& path : paths) {
        const auto listed = std::find_if(all.children.begin(), all.children.end(),
                                         [&](const LinkItem& item) { return item.path == path; });
        picked.push_back(listed != all.children.end() ? *listed : Listed(path + "/"));
    }
    return picked;
}

TEST(PlanLinkDownloads, FoldersWithCountedFilesBecomeFileTasks) {
    const struct {
        const char* name;
        QStringList picked;
        QStringList plan;
    } cases[] = {
        {"an ordinary folder stays one task, also beside a name it prefixes",
         {"/Root/Plain"},
         {"/Root/Plain > Plain"}},
        {"a counted file stays one task", {"/Root/top.txt"}, {"/Root/top.txt > top.txt"}},
        {"a counted folder: its folders, empty ones too, and one task per file",
         {"/Root/Counted"},
         {"/Root/Counted > Counted [dir]", "/Root/Counted/x > Counted/x",
          "/Root/Counted/deep > Counted/deep [dir]", "/Root/Counted/empty > Counted/empty [dir]",
          "/Root/Counted/deep/y > Counted/deep/y"}},
        {"a mixed folder: every file its own task",
         {"/Root/Mixed"},
         {"/Root/Mixed > Mixed [dir]", "/Root/Mixed/u.txt > Mixed/u.txt",
          "/Root/Mixed/n > Mixed/n"}},
        {"a counted file deep below makes the whole picked folder file tasks",
         {"/Root/Nested"},
         {"/Root/Nested > Nested [dir]", "/Root/Nested/ok.txt > Nested/ok.txt",
          "/Root/Nested/in > Nested/in [dir]", "/Root/Nested/in/n > Nested/in/n"}},
        {"names that cannot be local are refused; a temporary name is numbered",
         {"/Root/Bad"},
         {"/Root/Bad > Bad [dir]", "/Root/Bad/.. >  (20108)",
          "/Root/Bad/n.tovutmp > Bad/n.tovutmp (1)", "/Root/Bad/ghost/z >  (20108)"}},
        {"sibling picks each keep their own kind",
         {"/Root/Plain", "/Root/Mixed", "/Root/Plainer"},
         {"/Root/Plain > Plain", "/Root/Mixed > Mixed [dir]", "/Root/Mixed/u.txt > Mixed/u.txt",
          "/Root/Mixed/n > Mixed/n", "/Root/Plainer > Plainer [dir]",
          "/Root/Plainer/q > Plainer/q"}},
        {"a picked folder and one inside it both get their files",
         {"/Root/Nested", "/Root/Nested/in"},
         {"/Root/Nested > Nested [dir]", "/Root/Nested/ok.txt > Nested/ok.txt",
          "/Root/Nested/in > Nested/in [dir]", "/Root/Nested/in/n > Nested/in/n",
          "/Root/Nested/in > in [dir]", "/Root/Nested/in/n > in/n"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const QString save = QString::fromStdString(dir.Path());
        EXPECT_EQ(Described(PlanLinkDownloads(Picked(c.picked), AllItems(), save), save), c.plan)
            << c.name;
    }
}

TEST(PlanLinkDownloads, TheWholeLinkExpandsAndItsFolderTakesTheNextFreeName) {
    TempDir dir;
    const QString save = QString::fromStdString(dir.Path());
    std::filesystem::create_directory(dir.File("Root"));
    const std::vector<PlannedDownload> plan =
        PlanLinkDownloads(Picked({"/Root"}), AllItems(), save);
    const QStringList described = Described(plan, save);
    ASSERT_EQ(described.size(), static_cast<qsizetype>(AllItems().children.size() + 1));
    EXPECT_EQ(described[0], "/Root > Root (1) [dir]");
    EXPECT_TRUE(described.contains("/Root/Plain/a.txt > Root (1)/Plain/a.txt"));
    EXPECT_TRUE(described.contains("/Root/Counted/deep/y > Root (1)/Counted/deep/y"));
    // A file with its address keeps it; a counted one goes without.
    for (const PlannedDownload& planned : plan) {
        if (planned.item.path == "/Root/Plain/a.txt") {
            EXPECT_FALSE(planned.item.downloadUrl.isEmpty());
        }
        if (planned.item.path == "/Root/top.txt") {
            EXPECT_TRUE(planned.item.downloadUrl.isEmpty());
        }
    }
}

// Files below a folder the walk could not list would be missing without a word; a folder task
// lists again by itself.
TEST(PlanLinkDownloads, AFolderNotListedWholeIsRefusedWhenItWouldBeExpanded) {
    TempDir dir;
    const QString save = QString::fromStdString(dir.Path());
    LinkItem all = AllItems();
    for (LinkItem& item : all.children) {
        if (item.path == "/Root/Counted/deep" || item.path == "/Root/Plain") {
            item.listError = 20005;
        }
    }
    std::vector<LinkItem> picked = Picked({"/Root/Counted", "/Root/Plain", "/Root"});
    const std::vector<PlannedDownload> plan = PlanLinkDownloads(picked, all, save);
    EXPECT_EQ(Described(plan, save),
              QStringList({"/Root/Counted >  (20005)", "/Root/Plain > Plain", "/Root >  (20005)"}));
    EXPECT_TRUE(plan[0].notListed);
    EXPECT_FALSE(plan[1].notListed);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    // The link's own item carries its own mark.
    picked = Picked({"/Root"});
    picked[0].listError = 20003;
    EXPECT_EQ(Described(PlanLinkDownloads(picked, AllItems(), save), save),
              QStringList({"/Root >  (20003)"}));
}

} // namespace
