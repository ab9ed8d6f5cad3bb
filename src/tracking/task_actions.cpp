/*
 * Derives the task list's menu state, confirmation questions and copied links from the selected
 * task records. Running means working or preparing; stopped short means paused, failed or without
 * a state, and these decide whether Start and Pause are offered. Open and Open folder need exactly
 * one selected record, while the other entries apply when any selected record qualifies.
 */
#include "tracking/task_actions.h"

#include "bridge/lang_text.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace task_actions {

namespace {

bool IsRunning(const CTaskViewInfo& record) {
    return record.viewState == view_state::kWorking || record.viewState == view_state::kPreparing;
}

bool IsStoppedShort(const CTaskViewInfo& record) {
    return record.viewState == view_state::kPaused || record.viewState == view_state::kError ||
           record.viewState == view_state::kNone;
}

template <typename Test>
bool Any(const std::vector<CTaskViewInfo>& records, Test test) {
    return std::any_of(records.begin(), records.end(), test);
}

} // namespace

bool CanOpen(const CTaskViewInfo& record) {
    return record.isDownload && record.viewState == view_state::kCompleted &&
           !record.targetPath.isEmpty();
}

MenuState MenuStateFor(const std::vector<CTaskViewInfo>& selected) {
    MenuState state;
    const bool one = selected.size() == 1;
    // Open needs a completed download with a target path; Open folder needs only the path, so an
    // unfinished task's folder can still be opened.
    state.open = one && CanOpen(selected[0]);
    state.openFolder = one && !selected[0].targetPath.isEmpty();
    state.start = Any(selected, IsStoppedShort);
    state.pause = Any(selected, IsRunning);
    state.remove = !selected.empty();
    state.detail = Any(selected, [](const CTaskViewInfo& r) { return r.isFolder; });
    state.copyLink = Any(selected, [](const CTaskViewInfo& r) { return !r.linkAddress.isEmpty(); });
    return state;
}

QString RemoveQuestion(const std::vector<CTaskViewInfo>& selected) {
    std::vector<const CTaskViewInfo*> unfinished;
    // Only unfinished tasks are asked about; a selection of completed tasks alone gives an empty
    // text.
    for (const CTaskViewInfo& record : selected) {
        if (record.viewState != view_state::kCompleted) {
            unfinished.push_back(&record);
        }
    }
    if (unfinished.empty()) {
        return {};
    }
    if (unfinished.size() == 1) {
        // A single unfinished task is named by its file name, so "/save/a/b.txt" gives "b.txt";
        // several are only counted.
        return LangFormat(lang_text::kConfirmRemoveOne,
                          QFileInfo(unfinished[0]->targetPath).fileName().toUtf8().constData());
    }
    return LangFormat(lang_text::kConfirmRemoveMany, static_cast<int>(unfinished.size()));
}

QString QuitQuestion(int running) {
    // A zero or negative running count needs no question and gives an empty text.
    if (running <= 0) {
        return {};
    }
    return running == 1 ? GetLangText(lang_text::kConfirmQuitOne)
                        : LangFormat(lang_text::kConfirmQuit, running);
}

QString LinksOf(const std::vector<CTaskViewInfo>& selected) {
    QStringList links;
    for (const CTaskViewInfo& record : selected) {
        // Duplicate links are dropped, keeping the order first seen; the result has one link per
        // line and no trailing newline.
        if (!record.linkAddress.isEmpty() && !links.contains(record.linkAddress)) {
            links << record.linkAddress;
        }
    }
    return links.join(u'\n');
}

} // namespace task_actions
