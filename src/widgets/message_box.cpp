/*
 * Shows every message either through a replaceable handler or, when none is set, in a modal box
 * with one OK button. The handler is a function-local static, so a test can set it once and clear
 * it later.
 */
#include "widgets/message_box.h"

#include "bridge/lang_text.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}

} // namespace

void ShowMessage(QWidget* owner, const QString& text) {
    // An empty std::function tests false, so clearing the handler brings the real box back.
    if (Handler()) {
        Handler()(owner, text);
        return;
    }
    QMessageBox box(owner);
    box.setWindowTitle(GetLangText(lang_text::kTips));
    box.setText(text);
    box.setIcon(QMessageBox::NoIcon);
    QPushButton* ok = box.addButton(GetLangText(lang_text::kOk), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // OK is both the default and the escape button, so Enter and Escape both dismiss the box.
    box.setEscapeButton(ok);
    box.exec();
}

void SetMessageHandler(MessageHandler handler) {
    Handler() = std::move(handler);
}
