// What the task list offers for a selection, and the questions asked before something is lost.
#include "bridge/language.h"
#include "tracking/task_actions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using task_actions::MenuState;

// The link address defaults to empty, which makes copyLink unavailable for that task.
CTaskViewInfo Task(int viewState, const char* target, bool folder = false, const char* link = "") {
    CTaskViewInfo record;
    record.viewState = viewState;
    record.targetPath = QString::fromUtf8(target);
    record.isFolder = folder;
    record.linkAddress = QString::fromUtf8(link);
    return record;
}

// open, openFolder, start, pause, remove, detail, copyLink as a string of 0 and 1.
std::string Flags(const MenuState& s) {
    std::string flags;
    for (bool on : {s.open, s.openFolder, s.start, s.pause, s.remove, s.detail, s.copyLink}) {
        flags += on ? '1' : '0';
    }
    return flags;
}

// A single done task with a link gives 1100101: open, openFolder, remove and copyLink. With
// several tasks, open and openFolder are off, and an action is on when any selected task allows
// it: done plus paused gets start from the paused task and copyLink from the done one.
TEST(TaskActions, MenuOffersWhatTheSelectionAllows) {
    const CTaskViewInfo done =
        Task(view_state::kCompleted, "/s/a.txt", false, "https://h/link/view/A");
    const CTaskViewInfo running = Task(view_state::kWorking, "/s/b", true, "https://h/link/view/B");
    const CTaskViewInfo preparing = Task(view_state::kPreparing, "/s/c");
    const CTaskViewInfo paused = Task(view_state::kPaused, "/s/d");
    const CTaskViewInfo failed = Task(view_state::kError, "/s/e");
    struct Case {
        std::vector<CTaskViewInfo> selected;
        const char* flags;
    } const cases[] = {
        {{}, "0000000"},
        {{done}, "1100101"},
        {{running}, "0101111"},
        {{preparing}, "0101100"},
        {{paused}, "0110100"},
        {{failed}, "0110100"},
        // Open and its folder need one task; the rest act on all of them.
        {{done, paused}, "0010101"},
        {{running, failed}, "0011111"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Flags(task_actions::MenuStateFor(c.selected)), c.flags)
            << c.selected.size() << " first "
            << (c.selected.empty() ? -1 : c.selected[0].viewState);
    }
    // A completed record that is an upload cannot be opened, even though the same record as a
    // download could be.
    CTaskViewInfo upload = done;
    upload.isDownload = false;
    EXPECT_FALSE(task_actions::CanOpen(upload));
}

TEST(TaskActions, QuestionsComeOnlyWhenSomethingWouldBeLost) {
    ApplyLanguage(kLanguageEnglish);
    const CTaskViewInfo done = Task(view_state::kCompleted, "/s/a.txt");
    const CTaskViewInfo paused = Task(view_state::kPaused, "/s/movie.bin");
    const CTaskViewInfo running = Task(view_state::kWorking, "/s/folder");
    // Removing only completed tasks asks nothing. A single unfinished task is named by its file
    // name, and several are counted.
    EXPECT_EQ(task_actions::RemoveQuestion({done}), "");
    EXPECT_EQ(task_actions::RemoveQuestion({done, paused}),
              "“movie.bin” is not finished. Remove it?");
    EXPECT_EQ(task_actions::RemoveQuestion({paused, running, done}),
              "2 tasks are not finished. Remove them?");

    // With no running tasks, quitting asks nothing.
    EXPECT_EQ(task_actions::QuitQuestion(0), "");
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(task_actions::QuitQuestion(3),
              QStringLiteral("还有 3 个任务正在下载。确定要退出吗？下次启动时会继续下载。"));
    // Switches back to English so later tests see English texts.
    ApplyLanguage(kLanguageEnglish);
}

TEST(TaskActions, LinksAreCopiedOnceEach) {
    const std::vector<CTaskViewInfo> selected = {
        Task(view_state::kCompleted, "/s/a", false, "https://h/link/view/B"),
        Task(view_state::kCompleted, "/s/b", false, ""),
        Task(view_state::kPaused, "/s/c", false, "https://h/link/view/A"),
        Task(view_state::kPaused, "/s/d", false, "https://h/link/view/B"),
    };
    // Each link appears once, in the order first seen, and empty links are skipped; the links are
    // joined by newlines.
    EXPECT_EQ(task_actions::LinksOf(selected), "https://h/link/view/B\nhttps://h/link/view/A");
}

} // namespace
