#pragma once

#include "bridge/task_view_info.h"

class QWidget;

// Hands a task's download to the desktop: the file to its default application, a folder to
// the file manager. A refusal is reported in a message owned by `owner`.
void OpenTaskTarget(QWidget* owner, const CTaskViewInfo& record);
// The folder that holds the task's download, in the file manager.
void OpenContainingFolder(QWidget* owner, const CTaskViewInfo& record);
