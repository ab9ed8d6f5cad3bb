#pragma once

#include "tracking/task_totals.h"

#include <QStatusBar>
#include <QStringList>

#include <array>

class QLabel;

// The main window's status bar: total speed, then the running and waiting tasks.
class CTaskStatusBar : public QStatusBar {
public:
    explicit CTaskStatusBar(QWidget* parent = nullptr);

    void Show(const TaskTotals& totals);
    const TaskTotals& Shown() const { return m_totals; }
    // The texts again in the current language.
    void Retranslate() { Show(m_totals); }
    // The label texts, in order.
    QStringList Texts() const;

private:
    TaskTotals m_totals;
    std::array<QLabel*, 3> m_labels{};
};
