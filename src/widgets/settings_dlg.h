#pragma once

#include <QDialog>

class CEngineBridge;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The program's options in one place: language, the save folder Add proposes, automatic
// retries, the download speed limit, closing to the tray and notifications. Shows what the
// settings file holds; OK checks the limit, saves every value and hands the engine's options to
// `bridge` (null: the process's bridge). The language is left to the caller (Language()).
class CSettingsDlg : public QDialog {
    Q_OBJECT
public:
    CSettingsDlg(QWidget* parent, CEngineBridge* bridge);

    // The language index picked.
    int Language() const;
    // Checks and saves; false (with a message, the dialog left open) when the limit is refused.
    bool Save();

    void accept() override;

private:
    void ChooseFolder();

    CEngineBridge* m_bridge;
    QComboBox* m_language;
    QLineEdit* m_saveFolder;
    QCheckBox* m_autoRetry;
    QCheckBox* m_limit;
    QLineEdit* m_limitNumber;
    QComboBox* m_limitUnit;
    QCheckBox* m_closeToTray;
    QCheckBox* m_notifications;
};
