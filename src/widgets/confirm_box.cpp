/*
 * Builds and runs the modal question boxes for removing, quitting and the first close.
 * NewQuestionBox makes the box with a go-ahead button named "yes", and with Cancel as both the
 * default and the Escape button. Ask and AskFirstClose run it with exec and tell the answer by
 * finding that named button again. AskFirstClose also compares against its own extra button.
 */
#include "widgets/confirm_box.h"

#include "bridge/lang_text.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

// `option`, when given, is offered as the check box and set to its final state.
bool Ask(QWidget* owner, const QString& question, int goText, bool* option) {
    // The check box is requested exactly when there is a flag to show and write back.
    const std::unique_ptr<QMessageBox> box =
        NewQuestionBox(owner, question, goText, option != nullptr);
    if (option) {
        box->checkBox()->setChecked(*option);
    }
    box->exec();
    // Read back after exec returns, so the flag gets the box's final state even when the answer is
    // Cancel.
    if (option) {
        *option = box->checkBox()->isChecked();
    }
    // Only a click on the go-ahead button gives true; Cancel, Escape and closing the box do not.
    return box->clickedButton() == box->findChild<QPushButton*>(QStringLiteral("yes"));
}

} // namespace

std::unique_ptr<QMessageBox> NewQuestionBox(QWidget* owner, const QString& question, int goText,
                                            bool offerKeepPart) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setObjectName(QStringLiteral("confirmation"));
    box->setWindowTitle(GetLangText(lang_text::kTips));
    box->setIcon(QMessageBox::Question);
    box->setText(question);
    QPushButton* go = box->addButton(GetLangText(goText), QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("yes"));
    QPushButton* cancel = box->addButton(GetLangText(lang_text::kCancel), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // A stray Enter must not destroy anything.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    if (offerKeepPart) {
        auto* keep = new QCheckBox(GetLangText(lang_text::kKeepDownloadedPart));
        keep->setObjectName(QStringLiteral("keepPart"));
        box->setCheckBox(keep); // the box owns it
    }
    return box;
}

bool AskToRemove(QWidget* owner, const QString& question, bool& keepDownloadedPart) {
    return Ask(owner, question, lang_text::kRemove, &keepDownloadedPart);
}

bool AskToQuit(QWidget* owner, const QString& question) {
    return Ask(owner, question, lang_text::kQuit, nullptr);
}

FirstCloseAnswer AskFirstClose(QWidget* owner, bool& dontAskAgain) {
    const std::unique_ptr<QMessageBox> box = NewQuestionBox(
        owner, GetLangText(lang_text::kCloseToTrayQuestion), lang_text::kQuit, false);
    QPushButton* keep = box->addButton(GetLangText(lang_text::kKeepRunning), QMessageBox::YesRole);
    keep->setObjectName(QStringLiteral("keepRunning"));
    // Going on with the downloads loses nothing: Enter keeps running.
    box->setDefaultButton(keep);
    auto* dontAsk = new QCheckBox(GetLangText(lang_text::kDontAskAgain));
    dontAsk->setObjectName(QStringLiteral("dontAskAgain"));
    box->setCheckBox(dontAsk);
    box->exec();
    // Read before the button is looked at, so the choice to stop asking holds whatever the answer,
    // Cancel included.
    dontAskAgain = dontAsk->isChecked();
    if (box->clickedButton() == keep) {
        return FirstCloseAnswer::kKeepRunning;
    }
    // Any click other than on the two named buttons, Escape included, counts as cancel.
    const bool quit = box->clickedButton() == box->findChild<QPushButton*>(QStringLiteral("yes"));
    return quit ? FirstCloseAnswer::kQuit : FirstCloseAnswer::kCancel;
}
