/*
 * Checks FillSubTaskInfo, which builds a CSubTaskInfo from a task and one item's summary,
 * including the item's local path under the task's local folder. Link tasks use service addresses
 * as paths and need a meta address holding the delivery code. Storage tasks use plain folder
 * paths. Each test installs a hook that collects engine error lines. On any failure the function
 * must return false, leave the local path at the task's path and log exactly one error line.
 */
#include "base/engine_log.h"
#include "model/sub_task_fill.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The lock serializes every push from the hook into g_errors.
std::mutex g_logMutex;
std::vector<std::string> g_errors;

// Only error-level lines are kept; other levels are ignored.
void CaptureLog(int level, const char* text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (level == kEngineLogError) {
        g_errors.emplace_back(text);
    }
}

class FillSubTaskInfoTest : public ::testing::Test {
protected:
    // The vector is cleared before the hook goes in. TearDown removes the hook, so later tests do
    // not write into this vector.
    void SetUp() override {
        g_errors.clear();
        SetEngineLogHook(&CaptureLog);
    }
    void TearDown() override { SetEngineLogHook(nullptr); }

    // The download path and the meta address share the code CODE1 and the folder Reports, and the
    // local folder is /save/Reports.
    static CTaskInfo LinkTask() {
        CTaskInfo task;
        task.task_id = "TID";
        task.box_file.path = "https://svc.test/v2/delivery/download/CODE1/Reports";
        task.box_file.pathtype = "ent";
        task.box_file.neid = "n";
        task.box_file.metaurl = "https://svc.test/v2/delivery/metadata/CODE1/Reports";
        task.box_file.remaincounturl = "https://svc.test/remain/CODE1";
        task.local_file.path = "/save/Reports";
        return task;
    }

    static CTaskInfo StorageTask() {
        CTaskInfo task;
        task.task_id = "TID";
        task.box_file.path = "/Team/Reports";
        task.local_file.path = "/save/Reports";
        return task;
    }

    // The defaults give each copied field a distinct value, so a wrong mapping shows up in the
    // checks.
    static SubTaskSummary Summary(std::string path, std::uint64_t size = 3) {
        SubTaskSummary summary;
        summary.path = std::move(path);
        summary.size = size;
        summary.state = kStateWaiting;
        summary.finger_mark = "FP";
        summary.add_time = 42;
        summary.transmethod = 2;
        return summary;
    }
};

TEST_F(FillSubTaskInfoTest, CopiesTheSummaryAndTheTask) {
    const CTaskInfo task = LinkTask();
    CSubTaskInfo out;
    ASSERT_TRUE(FillSubTaskInfo(
        task, Summary("https://svc.test/v2/delivery/download/CODE1/Reports/a.txt", 1048577), out));
    EXPECT_EQ(out.task_id, "TID");
    EXPECT_EQ(out.sub_task_path, "https://svc.test/v2/delivery/download/CODE1/Reports/a.txt");
    EXPECT_EQ(out.state, kStateWaiting);
    EXPECT_EQ(out.size, 1048577u);
    EXPECT_EQ(out.add_time, 42u);
    EXPECT_EQ(out.transmethod, 2);
    // The local path is the task's local folder plus the part of the item path below the task's
    // path. The local size is copied from the summary.
    EXPECT_EQ(out.local_file, (LocalFileInfo{"/save/Reports/a.txt", 1048577, ""}));
    EXPECT_EQ(out.box_file.path, out.sub_task_path);
    // The summary's finger_mark becomes rev, and the task's neid is not carried over.
    EXPECT_EQ(out.box_file.rev, "FP");
    EXPECT_EQ(out.box_file.neid, "");
    EXPECT_EQ(out.box_file.size, 1048577u);
    EXPECT_EQ(out.box_file.metaurl, task.box_file.metaurl);
    EXPECT_EQ(out.trans_bitmap.ToText(), ""); // grows as parts arrive
}

TEST_F(FillSubTaskInfoTest, LocalPathsOfLinkAndStorageItems) {
    struct Case {
        const char* name;
        CTaskInfo task;
        std::string summaryPath;
        std::string local;
    };
    CTaskInfo codeWithQuery = LinkTask();
    codeWithQuery.box_file.metaurl = "https://svc.test/v2/delivery/metadata/CODE1?token=t";
    CTaskInfo linkRoot = LinkTask();
    linkRoot.box_file.path = "https://svc.test/v2/delivery/download/CODE1";
    // Link download addresses keep "?" and "#" as part of the names, but an address of another
    // shape has its query cut off. A query in the meta address does not hide the code. When the
    // task path ends at the code, the item's whole remainder "Reports" is appended. Backslashes
    // become separators, and doubled storage separators collapse.
    const Case cases[] = {
        {"file", LinkTask(), "https://svc.test/v2/delivery/download/CODE1/Reports/a.txt",
         "/save/Reports/a.txt"},
        {"nested", LinkTask(), "https://svc.test/v2/delivery/download/CODE1/Reports/x/y/b.bin",
         "/save/Reports/x/y/b.bin"},
        // A link item's address holds its names to the end, "?" and "#" included.
        {"names with ? and #", LinkTask(),
         "https://svc.test/v2/delivery/download/CODE1/Reports/a?t=1#x", "/save/Reports/a?t=1#x"},
        {"another address's query cut", LinkTask(), "https://svc.test/eodfile/CODE1/Reports/a?t=1",
         "/save/Reports/a"},
        {"code before a query", codeWithQuery,
         "https://svc.test/v2/delivery/download/CODE1/Reports/c", "/save/Reports/c"},
        {"link root", linkRoot, "https://svc.test/v2/delivery/download/CODE1/Reports",
         "/save/Reports/Reports"},
        {"backslash becomes a separator", LinkTask(),
         "https://svc.test/v2/delivery/download/CODE1/Reports/d\\e", "/save/Reports/d/e"},
        {"same as the task", LinkTask(), "https://svc.test/v2/delivery/download/CODE1/Reports",
         "/save/Reports"},
        {"storage", StorageTask(), "/Team/Reports/2024/q1.xlsx", "/save/Reports/2024/q1.xlsx"},
        {"storage doubled separators", StorageTask(), "/Team//Reports//q2.xlsx",
         "/save/Reports/q2.xlsx"},
    };
    for (const Case& c : cases) {
        CSubTaskInfo out;
        EXPECT_TRUE(FillSubTaskInfo(c.task, Summary(c.summaryPath), out)) << c.name;
        EXPECT_EQ(out.local_file.path, c.local) << c.name;
    }
    // None of the successful cases may log an error.
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(FillSubTaskInfoTest, FailuresAreReportedLoggedAndKeepTheTaskPath) {
    struct Case {
        const char* name;
        CTaskInfo task;
        std::string summaryPath;
        std::string logged; // start of the error line
    };
    CTaskInfo noMeta = LinkTask();
    noMeta.box_file.metaurl.clear();
    CTaskInfo otherMeta = LinkTask();
    otherMeta.box_file.metaurl = "https://svc.test/v2/other/CODE1";
    CTaskInfo baseWithoutCode = LinkTask();
    baseWithoutCode.box_file.path = "https://svc.test/v2/delivery/download/OTHER/Reports";
    // The cases fail in turn on an empty meta address, a meta address without the marker, an item
    // path without CODE1, and a task path without CODE1. The last two are storage paths outside
    // the task, where "Reports2" shows that sharing a text prefix is not enough.
    const Case cases[] = {
        {"no meta url", noMeta, "https://svc.test/v2/delivery/download/CODE1/Reports/a",
         "FillSubTaskInfo: boxFileInfo.m_strMetaUrl is empty"},
        {"meta url without marker", otherMeta,
         "https://svc.test/v2/delivery/download/CODE1/Reports/a",
         "FillSubTaskInfo: boxFileInfo.m_strMetaUrl can't find [/delivery/metadata/]: "
         "https://svc.test/v2/other/CODE1"},
        {"item without code", LinkTask(), "https://svc.test/v2/delivery/download/ZZZ/a",
         "FillSubTaskInfo: dbItem.m_strPath error: https://svc.test/v2/delivery/download/ZZZ/a"},
        {"base without code", baseWithoutCode,
         "https://svc.test/v2/delivery/download/CODE1/Reports/a",
         "FillSubTaskInfo: boxFileInfo.m_strPath error: "},
        {"outside the task", StorageTask(), "/Team/Other/a.txt", "FillSubTaskInfo: "},
        {"sibling with a longer name", StorageTask(), "/Team/Reports2/a.txt", "FillSubTaskInfo: "},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        CSubTaskInfo out;
        EXPECT_FALSE(FillSubTaskInfo(c.task, Summary(c.summaryPath), out)) << c.name;
        EXPECT_EQ(out.local_file.path, "/save/Reports") << c.name;
        ASSERT_EQ(g_errors.size(), 1u) << c.name;
        // rfind with position 0 checks that the logged line starts with the expected text.
        EXPECT_EQ(g_errors[0].rfind(c.logged, 0), 0u) << c.name << ": " << g_errors[0];
    }
}

TEST_F(FillSubTaskInfoTest, PathsThatWouldEscapeTheFolderAreRefused) {
    const std::string link = "https://svc.test/v2/delivery/download/CODE1/Reports/";
    struct Case {
        CTaskInfo task;
        std::string summaryPath;
    };
    // Parent steps with either separator are refused, as are a lone "." step and doubled
    // separators around "..". The three-character string keeps its embedded NUL, which must also
    // be refused.
    const Case cases[] = {
        {LinkTask(), link + "../escape.txt"},
        {LinkTask(), link + "..\\escape.txt"},
        {LinkTask(), link + "a/../../escape.txt"},
        {LinkTask(), link + "a/.."},
        {LinkTask(), link + "./a"},
        {LinkTask(), link + std::string("a\0b", 3)},
        {StorageTask(), "/Team/Reports/../../etc/passwd"},
        {StorageTask(), "/Team/Reports/..\\..\\x"},
        {StorageTask(), "/Team/Reports//..//x"},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        CSubTaskInfo out;
        EXPECT_FALSE(FillSubTaskInfo(c.task, Summary(c.summaryPath), out)) << c.summaryPath;
        EXPECT_EQ(out.local_file.path, "/save/Reports") << c.summaryPath;
        EXPECT_EQ(g_errors.size(), 1u) << c.summaryPath;
    }
    // Names that merely contain dots are ordinary names.
    CSubTaskInfo out;
    // Names such as "..a" and "...txt" are not parent steps and must be kept.
    EXPECT_TRUE(FillSubTaskInfo(LinkTask(), Summary(link + "..a/b..c/...txt"), out));
    EXPECT_EQ(out.local_file.path, "/save/Reports/..a/b..c/...txt");
}

TEST_F(FillSubTaskInfoTest, FolderSubTaskHasNoParts) {
    // A folder item must keep is_folder, map to its local folder and get a bitmap with no bits.
    SubTaskSummary summary = Summary("/Team/Reports/sub", 0);
    summary.is_folder = true;
    CSubTaskInfo out;
    ASSERT_TRUE(FillSubTaskInfo(StorageTask(), summary, out));
    EXPECT_TRUE(out.is_folder);
    EXPECT_EQ(out.trans_bitmap.BitCount(), 0u);
    EXPECT_EQ(out.local_file.path, "/save/Reports/sub");
}

} // namespace
