#pragma once

#include "bridge/task_view_info.h"

#include <QString>

#include <vector>

// What the task list offers for the rows the user picked: the context menu's choices, the
// questions asked before a task or the program goes, and the links to copy.
namespace task_actions {

// A finished download can be opened: its file with the default application, its folder in the
// file manager.
bool CanOpen(const CTaskViewInfo& record);

struct MenuState {
    bool open = false;       // one finished download
    bool openFolder = false; // one task
    bool start = false;      // something paused or failed
    bool pause = false;      // something running
    bool remove = false;     // anything
    bool detail = false;     // a folder task
    bool copyLink = false;   // a task whose link is known
};
MenuState MenuStateFor(const std::vector<CTaskViewInfo>& selected);

// The question Remove asks first; empty when every selected task is finished, so nothing
// downloaded would be lost.
QString RemoveQuestion(const std::vector<CTaskViewInfo>& selected);

// The question closing the window asks; empty when nothing runs.
QString QuitQuestion(int running);

// The selected tasks' links, each once, one per line, in the order of the selection.
QString LinksOf(const std::vector<CTaskViewInfo>& selected);

} // namespace task_actions
