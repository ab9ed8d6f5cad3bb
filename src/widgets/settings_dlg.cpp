/*
 * Shows the settings dialog, filled from the stored settings, and writes them back on OK. The
 * constructor reads each setting into its control; accept calls Save, which checks the speed limit
 * before writing anything and leaves the dialog open when the check fails. After a successful
 * write the bridge is told to apply the stored options.
 */
#include "widgets/settings_dlg.h"

#include "bridge/engine_bridge.h"
#include "bridge/lang_text.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "tracking/speed_limit.h"
#include "widgets/app_icon.h"
#include "widgets/message_box.h"
#include "widgets/parvex_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace {

// A check box under `parent` with the translated text `text`, the object name `name` and the given
// initial state.
QCheckBox* NewCheckBox(QWidget* parent, const char* name, int text, bool checked) {
    auto* box = new QCheckBox(GetLangText(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

} // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent, CEngineBridge* bridge)
    : QDialog(parent), m_bridge(bridge) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(GetLangText(lang_text::kSettings));
    setWindowIcon(AppIcon());

    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    for (const char* item : CParvexDlg::kLanguageItems) {
        m_language->addItem(QString::fromUtf8(item));
    }
    // The selector lists CParvexDlg's language items in the same order, so the stored language
    // index selects the item directly.
    m_language->setCurrentIndex(GetLanguageIndex());

    m_saveFolder = new QLineEdit(QString::fromStdString(ReadSetting(kSettingSavePath, "")), this);
    m_saveFolder->setObjectName(QStringLiteral("saveFolder"));
    m_saveFolder->setReadOnly(true); // chosen through the folder picker, so it always exists
    m_saveFolder->setMinimumWidth(260);
    auto* browse = new QPushButton(GetLangText(lang_text::kSettingsBrowse), this);
    browse->setObjectName(QStringLiteral("browse"));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &CSettingsDlg::ChooseFolder);

    m_autoRetry = NewCheckBox(this, "autoRetry", lang_text::kSettingsAutoRetry,
                              ReadFlagSetting(kSettingAutoRetry, true));

    const std::uint64_t limit = ReadDownloadLimit();
    // A stored limit of 0 means no limit: the box starts unchecked and the number and unit show
    // 1024 * 1024 as speed_limit::Show splits it, which is the value turning the limit on starts
    // from.
    const speed_limit::Shown shown = speed_limit::Show(limit > 0 ? limit : 1024 * 1024);
    m_limit = NewCheckBox(this, "limitSpeed", lang_text::kSettingsLimitSpeed, limit > 0);
    m_limitNumber = new QLineEdit(shown.number, this);
    m_limitNumber->setObjectName(QStringLiteral("limitNumber"));
    m_limitNumber->setMaximumWidth(100);
    m_limitUnit = new QComboBox(this);
    m_limitUnit->setObjectName(QStringLiteral("limitUnit"));
    for (const char* unit : speed_limit::kUnitNames) {
        m_limitUnit->addItem(QString::fromLatin1(unit));
    }
    m_limitUnit->setCurrentIndex(shown.unit);
    // The number and unit follow the check box, set once now and again on every toggle.
    const auto enableLimit = [this](bool on) {
        m_limitNumber->setEnabled(on);
        m_limitUnit->setEnabled(on);
    };
    enableLimit(m_limit->isChecked());
    connect(m_limit, &QCheckBox::toggled, this, enableLimit);

    m_closeToTray = NewCheckBox(this, "closeToTray", lang_text::kSettingsCloseToTray,
                                ReadFlagSetting(kSettingCloseToTray, true));
    m_notifications = NewCheckBox(this, "notifications", lang_text::kSettingsNotifications,
                                  ReadFlagSetting(kSettingNotifications, true));

    auto* ok = new QPushButton(GetLangText(lang_text::kOk), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSettingsDlg::accept);
    auto* cancel = new QPushButton(GetLangText(lang_text::kCancel), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(GetLangText(lang_text::kSettingsLanguage), m_language);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_saveFolder, 1);
    folderRow->addWidget(browse);
    form->addRow(GetLangText(lang_text::kSettingsSaveFolder), folderRow);
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(m_limit);
    limitRow->addWidget(m_limitNumber);
    limitRow->addWidget(m_limitUnit);
    limitRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addWidget(m_autoRetry);
    layout->addLayout(limitRow);
    layout->addWidget(m_closeToTray);
    layout->addWidget(m_notifications);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // Fixed at the layout's preferred size, so the dialog cannot be resized.
    setFixedSize(sizeHint());
}

int CSettingsDlg::Language() const {
    // Any index other than Chinese, including -1 for no selection, is English.
    return m_language->currentIndex() == kLanguageChinese ? kLanguageChinese : kLanguageEnglish;
}

void CSettingsDlg::ChooseFolder() {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, GetLangText(lang_text::kSelectSavePath), m_saveFolder->text());
    if (!chosen.isEmpty()) {
        m_saveFolder->setText(chosen);
    }
}

bool CSettingsDlg::Save() {
    // Stays 0 while limiting is off; 0 is stored as no limit.
    std::uint64_t limit = 0;
    if (m_limit->isChecked()) {
        const auto parsed = speed_limit::Parse(m_limitNumber->text(), m_limitUnit->currentIndex());
        // A number Parse rejects keeps the dialog open with the number selected for retyping;
        // nothing is written, since this check comes before every write.
        if (!parsed) {
            ShowMessage(this, GetLangText(lang_text::kSettingsBadLimit));
            m_limitNumber->setFocus();
            m_limitNumber->selectAll();
            return false;
        }
        limit = *parsed;
    }
    // An empty folder was never chosen: the add dialog keeps proposing its own.
    if (!m_saveFolder->text().isEmpty()) {
        WriteSetting(kSettingSavePath, m_saveFolder->text().toStdString());
    }
    WriteFlagSetting(kSettingAutoRetry, m_autoRetry->isChecked());
    // The limit is stored as a decimal string, "0" when off.
    WriteSetting(kSettingDownloadLimit, std::to_string(limit));
    WriteFlagSetting(kSettingCloseToTray, m_closeToTray->isChecked());
    WriteFlagSetting(kSettingNotifications, m_notifications->isChecked());
    // A null m_bridge stands for the process's instance; when that is null too, the settings are
    // only stored.
    if (CEngineBridge* bridge = m_bridge ? m_bridge : CEngineBridge::Instance()) {
        bridge->ApplyStoredOptions();
    }
    return true;
}

void CSettingsDlg::accept() {
    // When Save returns false the dialog stays open.
    if (Save()) {
        QDialog::accept();
    }
}
