#pragma once

class QFontMetrics;

// The width the task list's progress column needs to show its longest speed and remaining-time
// texts of either language whole, in the font of `metrics`.
int ProgressColumnMinimum(const QFontMetrics& metrics);
