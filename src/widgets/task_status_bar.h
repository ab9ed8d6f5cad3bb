#pragma once

#include "tracking/task_totals.h"

#include <QStatusBar>
#include <QStringList>

#include <array>
#include <cstdint>

class QLabel;

// The main window's status bar: total speed, then the running and waiting tasks.
class CTaskStatusBar : public QStatusBar {
public:
    explicit CTaskStatusBar(QWidget* parent = nullptr);

    void Show(const TaskTotals& totals);
    // The download limit after the counts, "Limit: 2 MiB/s"; nothing for 0 (no limit).
    void ShowLimit(std::uint64_t bytesPerSecond);
    QString LimitText() const;
    const TaskTotals& Shown() const { return m_totals; }
    // The texts again in the current language.
    void Retranslate() {
        Show(m_totals);
        ShowLimit(m_limit);
    }
    // The label texts, in order.
    QStringList Texts() const;

private:
    TaskTotals m_totals;
    std::array<QLabel*, 3> m_labels{};
    std::uint64_t m_limit = 0;
    QLabel* m_limitLabel;
};
