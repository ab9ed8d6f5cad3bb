// What a task list row shows for each panel mode and view state.
#include "bridge/language.h"
#include "tracking/task_row_view.h"

#include <gtest/gtest.h>

namespace {

using task_row::StateCell;

// Builds a record whose remaining 12,345,678 bytes at 1000 bytes per second take 12,345 whole
// seconds, shown as 03:25:45. Its speed of 1000 bytes shows as 1 KB/S, and its error text feeds
// the failed-mode and error cells.
CTaskViewInfo Record(int viewState) {
    CTaskViewInfo record;
    record.viewState = viewState;
    record.size = 12'345'678 + 1000;
    record.completedBytes = 1000;
    record.speed = 1000;
    record.errorText = "Disk full";
    return record;
}

// Only kModeAll shows folder records; the other modes filter by view state: in progress takes
// working, paused and preparing, completed takes completed, and failed takes error.
TEST(TaskRowView, ModesShowTheirRecords) {
    struct Case {
        int mode;
        int viewState;
        bool isFolder;
        bool shown;
    } const cases[] = {
        {task_row::kModeAll, view_state::kError, false, true},
        {task_row::kModeAll, view_state::kAbsent, false, true},
        {task_row::kModeAll, view_state::kWorking, true, true},
        {task_row::kModeInProgress, view_state::kWorking, false, true},
        {task_row::kModeInProgress, view_state::kPaused, false, true},
        {task_row::kModeInProgress, view_state::kPreparing, false, true},
        {task_row::kModeInProgress, view_state::kError, false, false},
        {task_row::kModeInProgress, view_state::kCompleted, false, false},
        {task_row::kModeCompleted, view_state::kCompleted, false, true},
        {task_row::kModeCompleted, view_state::kWorking, false, false},
        {task_row::kModeFailed, view_state::kError, false, true},
        {task_row::kModeFailed, view_state::kPaused, false, false},
        // A folder task's folders are counted on no detail tab.
        {task_row::kModeInProgress, view_state::kWorking, true, false},
        {task_row::kModeCompleted, view_state::kCompleted, true, false},
        {task_row::kModeFailed, view_state::kError, true, false},
    };
    for (const Case& c : cases) {
        CTaskViewInfo record = Record(c.viewState);
        record.isFolder = c.isFolder;
        EXPECT_EQ(task_row::ModeShows(c.mode, record), c.shown)
            << c.mode << " " << c.viewState << " " << c.isFolder;
    }
}

// Completed and failed modes override the record's own state: a working record reads Complete or
// its error text there. An absent record in kModeAll leaves the cell kUnchanged with empty text.
TEST(TaskRowView, StateCellByModeAndViewState) {
    // The language is process-wide state, so each test sets it before reading any text.
    ApplyLanguage(kLanguageEnglish);
    struct Case {
        int mode;
        int viewState;
        StateCell::Kind kind;
        const char* text;
    } const cases[] = {
        {task_row::kModeAll, view_state::kNone, StateCell::Kind::kText, "Wait"},
        {task_row::kModeAll, view_state::kCompleted, StateCell::Kind::kText, "Complete"},
        {task_row::kModeAll, view_state::kPreparing, StateCell::Kind::kText, "Preparing"},
        {task_row::kModeAll, view_state::kAbsent, StateCell::Kind::kUnchanged, ""},
        {task_row::kModeCompleted, view_state::kWorking, StateCell::Kind::kText, "Complete"},
        {task_row::kModeFailed, view_state::kWorking, StateCell::Kind::kText, "Error：Disk full"},
    };
    for (const Case& c : cases) {
        const StateCell cell = task_row::StateCellFor(c.mode, Record(c.viewState));
        EXPECT_EQ(cell.kind, c.kind) << c.mode << " " << c.viewState;
        EXPECT_EQ(cell.text, QString::fromUtf8(c.text)) << c.mode << " " << c.viewState;
    }
}

// Working, paused and failed records show their bar at the progress reached; the words under
// it say which.
TEST(TaskRowView, BarsKeepTheirProgressWithTheStateWord) {
    ApplyLanguage(kLanguageEnglish);
    struct Case {
        int mode;
        int viewState;
        const char* left;
        const char* right;
    } const cases[] = {
        {task_row::kModeAll, view_state::kWorking, "1 KB/S", "Remain：03:25:45"},
        {task_row::kModeInProgress, view_state::kWorking, "1 KB/S", "Remain：03:25:45"},
        {task_row::kModeAll, view_state::kPaused, "Pause", ""},
        {task_row::kModeInProgress, view_state::kPaused, "Pause", ""},
        {task_row::kModeAll, 2, "Pause", ""},
        {task_row::kModeAll, view_state::kError, "Error：Disk full", ""},
    };
    for (const Case& c : cases) {
        CTaskViewInfo record = Record(c.viewState);
        // Half of the 12,346,678 bytes, 6,173,339, puts the bar at exactly 50 percent.
        record.completedBytes = record.size / 2;
        const StateCell cell = task_row::StateCellFor(c.mode, record);
        EXPECT_EQ(cell.kind, StateCell::Kind::kProgress) << c.mode << " " << c.viewState;
        EXPECT_EQ(cell.percent, 50) << c.mode << " " << c.viewState;
        EXPECT_EQ(cell.leftText, QString::fromUtf8(c.left)) << c.mode << " " << c.viewState;
        // A non-folder record leaves barText empty; only folder tasks add a file count to the bar.
        EXPECT_EQ(cell.barText, "") << "a file's bar shows its percent";
    }
    // The remaining time of a working record counts from its progress.
    EXPECT_EQ(task_row::StateCellFor(task_row::kModeAll, Record(view_state::kWorking)).rightText,
              QStringLiteral("Remain：03:25:45"));

    // The state word follows the current language: the same paused record now reads the Chinese
    // word that retranslation pairs with Pause.
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(task_row::StateCellFor(task_row::kModeAll, Record(view_state::kPaused)).leftText,
              QStringLiteral("暂停"));
}

// A folder task's own folders are sub-tasks of the engine but no files.
TEST(TaskRowView, FolderTasksCountTheirFilesAndShowTheirSize) {
    // Files are sub-tasks minus sub-folders, and done is completed sub-tasks minus completed
    // sub-folders: 3002 − 2 = 3000 files and 14 − 2 = 12 done. Done is capped at the file count,
    // so 5 − 0 against 3 − 1 reads 2/2. Zero files give no text, and preparation hides the size.
    ApplyLanguage(kLanguageEnglish);
    struct Case {
        bool isFolder;
        int viewState;
        std::uint64_t subTasks, subFolders, completed, completedFolders;
        const char* files;
        const char* size;
    } const cases[] = {
        {true, view_state::kWorking, 3002, 2, 14, 2, "12/3000 files", "2.93 MB"},
        {true, view_state::kPaused, 3002, 2, 3002, 2, "3000/3000 files", "2.93 MB"},
        // Folders still uncreated count as nothing done.
        {true, view_state::kWorking, 3002, 2, 1, 1, "0/3000 files", "2.93 MB"},
        // A record read mid-update never shows more done than there are files.
        {true, view_state::kWorking, 3, 1, 5, 0, "2/2 files", "2.93 MB"},
        // Not listed yet: neither a count nor a size that would still grow.
        {true, view_state::kPreparing, 40, 1, 0, 0, "0/39 files", ""},
        {true, view_state::kPreparing, 0, 0, 0, 0, "", ""},
        {true, view_state::kWorking, 1, 1, 0, 0, "", "2.93 MB"},
        {false, view_state::kWorking, 1, 0, 0, 0, "", "2.93 MB"},
    };
    for (const Case& c : cases) {
        CTaskViewInfo record = Record(c.viewState);
        record.isFolder = c.isFolder;
        // 3,072,000 bytes is 2.93 MB; with the 1000 bytes done from Record, the bar is at 0
        // percent.
        record.size = 3072000;
        record.subTasks = c.subTasks;
        record.subFolders = c.subFolders;
        record.completedSubTasks = c.completed;
        record.completedSubFolders = c.completedFolders;
        const QString files = QString::fromUtf8(c.files);
        SCOPED_TRACE(c.files);
        EXPECT_EQ(task_row::FolderFilesText(record), files);
        EXPECT_EQ(task_row::SizeCellText(record), QString::fromUtf8(c.size));
        const StateCell cell = task_row::StateCellFor(task_row::kModeAll, record);
        // The bar repeats the file count after the percent, 1000 of 3,072,000 bytes giving 0%,
        // except when there is no count or the task is still preparing.
        EXPECT_EQ(cell.barText, files.isEmpty() || c.viewState == view_state::kPreparing
                                    ? QString()
                                    : QStringLiteral("0%  ") + files);
    }
    ApplyLanguage(kLanguageChinese);
    CTaskViewInfo folder = Record(view_state::kWorking);
    folder.isFolder = true;
    folder.subTasks = 3;
    folder.subFolders = 1;
    // Three sub-tasks of which one is a folder leave two files, none done.
    EXPECT_EQ(task_row::FolderFilesText(folder), QStringLiteral("0/2 个文件"));
}

// Only stored state words are turned into the current language, in either direction; the
// remaining-time phrase and an error text pass through unchanged.
TEST(TaskRowView, RetranslationTouchesOnlyStateWords) {
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(task_row::RetranslatedStateText("Pause"), QStringLiteral("暂停"));
    EXPECT_EQ(task_row::RetranslatedStateText(QStringLiteral("大于1天")),
              QStringLiteral("大于1天"));
    EXPECT_EQ(task_row::RetranslatedStateText(QStringLiteral("Error：Disk full")),
              QStringLiteral("Error：Disk full"));
    ApplyLanguage(kLanguageEnglish);
    EXPECT_EQ(task_row::RetranslatedStateText(QStringLiteral("完成")), QStringLiteral("Complete"));
    EXPECT_EQ(task_row::RetranslatedStateText(QStringLiteral("等待")), QStringLiteral("Wait"));
    EXPECT_EQ(task_row::RetranslatedStateText(QStringLiteral("准备中")),
              QStringLiteral("Preparing"));
}

// Weights 30, 10 and 20 of 80 set the first three columns, and the last takes the rest less 2: at
// 800, 300 + 100 + 200 leave 198, and at 81 the floors 30, 10 and 20 leave 19. When the last needs
// more, the name gives it up: 250 takes 52 from 300, leaving 248. The name never goes below 15 of
// 80, which is 150 at 800, so a minimum of 400 gets only 348.
TEST(TaskRowView, ColumnWidthsFollowTheirWeightsAndTheNameGivesWayToTheProgress) {
    struct Case {
        int width;
        int lastMinimum;
        std::array<int, 4> widths;
    } const cases[] = {
        {800, 0, {300, 100, 200, 198}},
        {81, 0, {30, 10, 20, 19}},
        {800, 198, {300, 100, 200, 198}}, // wide enough already
        {800, 250, {248, 100, 200, 250}},
        // The name keeps 15 of 80 whatever the progress would need.
        {800, 400, {150, 100, 200, 348}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(task_row::ColumnWidths(c.width, c.lastMinimum), c.widths)
            << c.width << " " << c.lastMinimum;
    }
}

} // namespace
