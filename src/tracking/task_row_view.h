#pragma once

#include "bridge/task_view_info.h"

#include <QString>

#include <array>

// What a task list panel shows, decided apart from the widgets.
namespace task_row {

// Which records a panel shows.
inline constexpr int kModeAll = 0;        // the main window
inline constexpr int kModeInProgress = 1; // neither failed nor completed
inline constexpr int kModeCompleted = 2;
inline constexpr int kModeFailed = 3;

// The detail panels list a folder task's files; its folders are no downloads of their own.
bool ModeShows(int mode, const CTaskViewInfo& record);

// The state column of a row.
struct StateCell {
    enum class Kind {
        kText,      // a plain text; any progress display goes
        kProgress,  // a progress cell with its percent and the speed and remaining texts
        kUnchanged, // preparing or absent: the cell keeps what it shows
    };
    Kind kind = Kind::kUnchanged;
    QString text;
    int percent = 0;
    QString barText;   // empty: the percent
    QString leftText;  // speed, or the state word of a paused or failed record
    QString rightText; // remaining time
};
// In the current language. Paused and failed records keep their bar at the progress reached,
// with the state word under it; a folder task's bar also counts its files.
StateCell StateCellFor(int mode, const CTaskViewInfo& record);

// A folder task's "done/total files" once it has files; empty otherwise. Its own folders are
// no files.
QString FolderFilesText(const CTaskViewInfo& record);
// The size column: a file's size; a folder's total once its contents are listed, else empty.
QString SizeCellText(const CTaskViewInfo& record);

// A state word of either language (lang_text::kStateWaiting to kMoreThanADay, and kPreparing) in
// the current language; any other text unchanged.
QString RetranslatedStateText(const QString& text);

// Column widths of a panel whose list is `width` pixels wide inside its frame: weights 30, 10
// and 20 of 80, the rest (less 2) to the last column. A last column narrower than
// `lastMinimum` takes what it lacks from the first, which keeps at least 15 of 80.
std::array<int, 4> ColumnWidths(int width, int lastMinimum = 0);

} // namespace task_row
