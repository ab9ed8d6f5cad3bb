// The main window's status bar: what it sums over the task list and how it says it.
#include "bridge/language.h"
#include "tracking/task_totals.h"

#include <gtest/gtest.h>

namespace {

TEST(TaskTotals, CountsRunningAndQueuedTasksAndSumsTheSpeedOfTransfers) {
    struct Row {
        int viewState;
        bool queued;
        std::uint64_t speed;
    } const rows[] = {
        {view_state::kWorking, false, 1000},
        {view_state::kWorking, false, 2500},
        {view_state::kPreparing, false, 0},
        // Queued: waiting for a turn, whatever a stale record says of its speed.
        {view_state::kWorking, true, 700},
        {view_state::kPreparing, true, 0},
        // Neither running nor waiting.
        {view_state::kPaused, false, 900},
        {view_state::kError, false, 0},
        {view_state::kCompleted, false, 0},
        {view_state::kNone, false, 0},
        {view_state::kAbsent, false, 0},
    };
    TaskTotals totals;
    for (const Row& row : rows) {
        CTaskViewInfo record;
        record.viewState = row.viewState;
        record.queued = row.queued;
        record.speed = row.speed;
        AddToTotals(totals, record);
    }
    EXPECT_EQ(totals, (TaskTotals{3500, 3, 2}));
}

TEST(TaskTotals, StatusTextsInEitherLanguage) {
    const TaskTotals totals{3'575'000, 2, 14};
    ApplyLanguage(kLanguageEnglish);
    EXPECT_EQ(StatusTexts(totals),
              (std::array<QString, 3>{"Speed: 3.41 MB/S", "Downloading: 2", "Waiting: 14"}));
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(StatusTexts(totals),
              (std::array<QString, 3>{QStringLiteral("速度：3.41 MB/S"),
                                      QStringLiteral("下载中：2"), QStringLiteral("等待中：14")}));
    EXPECT_EQ(StatusTexts({})[0], QStringLiteral("速度：0 KB/S"));
}

} // namespace
