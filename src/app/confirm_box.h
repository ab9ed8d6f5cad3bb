#pragma once

#include <QString>

class QWidget;

// Questions asked before something is lost: a modal box owned by `owner` in the current
// language, with the question, a button that goes ahead and Cancel (the default, and Escape).
// The box is named "confirmation", its buttons "yes" and "cancel".

// Remove: true to remove. The box offers "keep the part downloaded so far" ("keepPart").
bool AskToRemove(QWidget* owner, const QString& question, bool& keepDownloadedPart);
// Quit while downloads run: true to quit.
bool AskToQuit(QWidget* owner, const QString& question);
