#pragma once

#include <QDialog>

// The program's icon, its name and version, and OK, in the current language.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
