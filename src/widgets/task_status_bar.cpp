/*
 * A status bar with three labels for the totals, filled from StatusTexts, and a fourth for the
 * download limit. Show and ShowLimit store their inputs so that Retranslate can redraw both from
 * them.
 */
#include "widgets/task_status_bar.h"

#include "bridge/lang_text.h"
#include "tracking/speed_limit.h"

#include <QLabel>

CTaskStatusBar::CTaskStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (QLabel*& label : m_labels) {
        label = new QLabel(this);
        // The same margins are used for the limit label below.
        label->setContentsMargins(4, 0, 12, 0); // apart enough to read as three figures
        addWidget(label);
    }
    m_limitLabel = new QLabel(this);
    m_limitLabel->setObjectName(QStringLiteral("limit"));
    m_limitLabel->setContentsMargins(4, 0, 12, 0);
    addWidget(m_limitLabel);
    // Drawn once from default totals and a zero limit, so the limit label starts empty and hidden.
    Show(m_totals);
    ShowLimit(m_limit);
}

// 0 clears and hides the label. Any other value is formatted by speed_limit::Text and placed into
// kStatusLimit.
void CTaskStatusBar::ShowLimit(std::uint64_t bytesPerSecond) {
    m_limit = bytesPerSecond;
    m_limitLabel->setText(bytesPerSecond == 0
                              ? QString()
                              : LangFormat(lang_text::kStatusLimit,
                                           speed_limit::Text(bytesPerSecond).toUtf8().constData()));
    m_limitLabel->setVisible(bytesPerSecond != 0);
}

QString CTaskStatusBar::LimitText() const {
    return m_limitLabel->text();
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
