#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

// Questions asked before something is lost: a modal box owned by `owner` in the current
// language, with the question, a button that goes ahead and Cancel (the default, and Escape).
// The box is named "confirmation", its buttons "yes" and "cancel".

// The box itself, not yet shown: `goText` is the text number of the button that goes ahead;
// with `offerKeepPart` it carries the check box.
std::unique_ptr<QMessageBox> NewQuestionBox(QWidget* owner, const QString& question, int goText,
                                            bool offerKeepPart);

// Remove: true to remove. The box offers "keep the part downloaded so far" ("keepPart").
bool AskToRemove(QWidget* owner, const QString& question, bool& keepDownloadedPart);
// Quit while downloads run: true to quit.
bool AskToQuit(QWidget* owner, const QString& question);

// The first close while downloads run, where a tray exists: keep running there, quit, or
// neither. `dontAskAgain` gets the state of the box's check box ("dontAskAgain").
enum class FirstCloseAnswer { kKeepRunning, kQuit, kCancel };
FirstCloseAnswer AskFirstClose(QWidget* owner, bool& dontAskAgain);
