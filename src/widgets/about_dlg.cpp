/*
 * Builds the About dialog, with the program icon at 32 × 32 beside the localized version line on
 * top and a right-aligned default OK button below that closes the dialog by accepting it.
 */
#include "widgets/about_dlg.h"

#include "bridge/lang_text.h"
#include "widgets/app_icon.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(GetLangText(lang_text::kAboutTitle));
    setWindowIcon(AppIcon());
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* line = new QLabel(GetLangText(lang_text::kAboutVersion), this);
    line->setObjectName(QStringLiteral("versionLine"));
    auto* ok = new QPushButton(GetLangText(lang_text::kOk), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addWidget(line, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Takes the layout's natural size but no less than 320 × 110 in either direction, then fixes
    // it: a hint of 300 × 130 gives 320 × 130, and the user cannot resize the dialog.
    setFixedSize(sizeHint().expandedTo(QSize(320, 110)));
}
