/*
 * Turns a task record into what a list panel shows: whether a panel mode lists it, its state cell,
 * its folder file count, its size text and the panel's column widths. StateCellFor builds progress
 * cells through Progress, which takes the percent from ProgressPercent and the bar caption from
 * FolderFilesText. The speed and remaining texts come from task_texts. The functions read only
 * their arguments and the language texts, so widgets may call them in any order.
 */
#include "tracking/task_row_view.h"

#include "bridge/lang_text.h"
#include "bridge/language.h"
#include "tracking/task_texts.h"

#include <algorithm>

namespace task_row {
namespace {

constexpr int kWeightTotal = 80;
constexpr int kNameFloorWeight = 15;

// The full-width colon joins the localized error word to the record's own error text.
QString ErrorCellText(const CTaskViewInfo& record) {
    return GetLangText(lang_text::kStateError) + QStringLiteral("：") + record.errorText;
}

StateCell Text(QString text) {
    StateCell cell;
    cell.kind = StateCell::Kind::kText;
    cell.text = std::move(text);
    return cell;
}

// A bar at the progress reached, with `leftText` and `rightText` under it.
StateCell Progress(const CTaskViewInfo& record, QString leftText, QString rightText = {}) {
    StateCell cell;
    cell.kind = StateCell::Kind::kProgress;
    cell.percent = ProgressPercent(record.size, record.completedBytes);
    const QString files = FolderFilesText(record);
    // Only a folder task that has files gets a caption. For example, percent 40 gives "40%  "
    // followed by the files text; an empty barText leaves the plain percent.
    if (!files.isEmpty()) {
        cell.barText = QStringLiteral("%1%  %2").arg(cell.percent).arg(files);
    }
    cell.leftText = std::move(leftText);
    cell.rightText = std::move(rightText);
    return cell;
}

// Counts of a record read mid-update may cross: never below 0.
std::uint64_t Less(std::uint64_t count, std::uint64_t folders) {
    // For example, 5 subtasks read while 7 folders are already counted gives 0 rather than
    // wrapping to a huge unsigned value.
    return count > folders ? count - folders : 0;
}

} // namespace

bool ModeShows(int mode, const CTaskViewInfo& record) {
    // Every panel except the main window hides folder records, so a detail panel lists only files.
    if (mode != kModeAll && record.isFolder) {
        return false;
    }
    const int viewState = record.viewState;
    switch (mode) {
    case kModeInProgress:
        return viewState != view_state::kError && viewState != view_state::kCompleted;
    case kModeCompleted:
        return viewState == view_state::kCompleted;
    case kModeFailed:
        return viewState == view_state::kError;
    default:
        return true;
    }
}

StateCell StateCellFor(int mode, const CTaskViewInfo& record) {
    // The completed and failed panels show only a text, whatever view state the record holds.
    if (mode == kModeCompleted) {
        return Text(GetLangText(lang_text::kStateComplete));
    }
    if (mode == kModeFailed) {
        return Text(ErrorCellText(record));
    }
    switch (record.viewState) {
    case view_state::kNone:
        return Text(GetLangText(lang_text::kStateWaiting));
    case view_state::kWorking:
        return Progress(record, SpeedText(record.speed),
                        RemainingText(record.size, record.completedBytes, record.speed));
    case 2: // no record decodes to it today; it reads as a pause
    case view_state::kPaused:
        return Progress(record, GetLangText(lang_text::kStatePaused));
    case view_state::kError:
        return Progress(record, ErrorCellText(record));
    case view_state::kCompleted:
        return Text(GetLangText(lang_text::kStateComplete));
    case view_state::kPreparing:
        return Text(GetLangText(lang_text::kPreparing));
    // An unknown state returns a default cell, whose kind is kUnchanged, so the row keeps its
    // previous display.
    default:
        return {};
    }
}

QString FolderFilesText(const CTaskViewInfo& record) {
    const std::uint64_t total = Less(record.subTasks, record.subFolders);
    // For example, 12 subtasks of which 2 are folders give a total of 10. A folder with no files
    // returns an empty text.
    if (!record.isFolder || total == 0) {
        return {};
    }
    // Clamped so a read taken mid-update never shows more files done than the total.
    const std::uint64_t done =
        std::min(Less(record.completedSubTasks, record.completedSubFolders), total);
    return LangFormat(lang_text::kFolderFiles, static_cast<int>(done), static_cast<int>(total));
}

QString SizeCellText(const CTaskViewInfo& record) {
    // A folder shows no size until it has subtasks and has left the preparing state.
    if (record.isFolder && (record.subTasks == 0 || record.viewState == view_state::kPreparing)) {
        return {};
    }
    return SizeText(record.size);
}

QString RetranslatedStateText(const QString& text) {
    // The first word that matches either its English or its Chinese text is returned in the
    // current language, so a text shown before a language switch is translated without knowing
    // which state it came from.
    for (int number : {lang_text::kStateWaiting, lang_text::kStatePaused, lang_text::kStateComplete,
                       lang_text::kStateError, lang_text::kRemaining, lang_text::kMoreThanADay,
                       lang_text::kPreparing}) {
        if (text == GetLangText(number, kLanguageEnglish) ||
            text == GetLangText(number, kLanguageChinese)) {
            return GetLangText(number);
        }
    }
    return text;
}

std::array<int, 4> ColumnWidths(int width, int lastMinimum) {
    std::array<int, 4> widths{width * 30 / kWeightTotal, width * 10 / kWeightTotal,
                              width * 20 / kWeightTotal, 0};
    widths[3] = width - widths[0] - widths[1] - widths[2] - 2;
    // The name gives way first: a cut name has its tooltip.
    const int given =
        std::min(lastMinimum - widths[3], widths[0] - width * kNameFloorWeight / kWeightTotal);
    if (given > 0) {
        widths[0] -= given;
        widths[3] += given;
    }
    return widths;
}

} // namespace task_row
