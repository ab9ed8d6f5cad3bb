#include "widgets/task_status_bar.h"

#include <QLabel>

CTaskStatusBar::CTaskStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (QLabel*& label : m_labels) {
        label = new QLabel(this);
        label->setContentsMargins(4, 0, 12, 0); // apart enough to read as three figures
        addWidget(label);
    }
    Show(m_totals);
}

void CTaskStatusBar::Show(const TaskTotals& totals) {
    m_totals = totals;
    const std::array<QString, 3> texts = StatusTexts(totals);
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i]->setText(texts[i]);
    }
}

QStringList CTaskStatusBar::Texts() const {
    QStringList texts;
    for (const QLabel* label : m_labels) {
        texts << label->text();
    }
    return texts;
}
