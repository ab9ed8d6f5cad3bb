#include "app/confirm_box.h"

#include "app/lang_text.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr int kRemoveText = 8;

// `option`, when given, is offered as a check box named "keepPart" and set to its final state.
bool Ask(QWidget* owner, const QString& question, int goText, bool* option) {
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("confirmation"));
    box.setWindowTitle(GetLangText(lang_text::kTips));
    box.setIcon(QMessageBox::Question);
    box.setText(question);
    QPushButton* go = box.addButton(GetLangText(goText), QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("yes"));
    QPushButton* cancel = box.addButton(GetLangText(lang_text::kCancel), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // A stray Enter must not destroy anything.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    if (option) {
        auto* keep = new QCheckBox(GetLangText(lang_text::kKeepDownloadedPart));
        keep->setObjectName(QStringLiteral("keepPart"));
        keep->setChecked(*option);
        box.setCheckBox(keep); // the box owns it
    }
    box.exec();
    if (option) {
        *option = box.checkBox()->isChecked();
    }
    return box.clickedButton() == go;
}

} // namespace

bool AskToRemove(QWidget* owner, const QString& question, bool& keepDownloadedPart) {
    return Ask(owner, question, kRemoveText, &keepDownloadedPart);
}

bool AskToQuit(QWidget* owner, const QString& question) {
    return Ask(owner, question, lang_text::kQuit, nullptr);
}
