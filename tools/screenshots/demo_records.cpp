/*
 * Builds fixed task records for the screenshots. Small helpers each fill or adjust one aspect of a
 * CTaskViewInfo: identity and paths, progress, folder counts, error or completion. They take and
 * return records by value, so each row reads as one nested expression. Tasks gives the main
 * window's rows keyed by task id; DetailTask is the first of them, and SubTasks derives its rows
 * from it. Error texts are looked up in the language current when these functions are called, so
 * callers must set the language first.
 */
#include "demo_records.h"

#include "base/message_texts.h"
#include "base/platform_error.h"
#include "bridge/language.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>

namespace demo_records {
namespace {

// Bytes in one mebibyte, used to write the demo sizes readably.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Fixed local times, so the pictures do not change from one run to the next.
std::uint64_t AddTime(int day, int hour, int minute, int second) {
    // Interpreted as local time, so the milliseconds since the epoch vary with the machine's time
    // zone.
    const QDateTime time(QDate(2024, 5, day), QTime(hour, minute, second));
    return static_cast<std::uint64_t>(time.toMSecsSinceEpoch());
}

QString EngineError(int code) {
    return QString::fromStdString(GetErrorText(code, GetLanguageCode()));
}

CTaskViewInfo Record(const QString& id, const QString& name, bool isFolder, std::uint64_t size,
                     int viewState, std::uint64_t addTime) {
    CTaskViewInfo record;
    record.taskId = id;
    record.isFolder = isFolder;
    // Target is the save folder plus the name; source is the same name under the root. Both are
    // mirrored into the nested info.
    record.targetPath = QString::fromLatin1(kSaveFolder) + u'/' + name;
    record.sourcePath = u'/' + name;
    record.info.sourcePath = record.sourcePath;
    record.info.targetPath = record.targetPath;
    record.size = size;
    record.viewState = viewState;
    record.addTime = addTime;
    record.linkAddress = QStringLiteral("https://share.example.com/link/view/demo2024");
    return record;
}

// Working at `percent` of its size (rounded up, so the bar shows that very percent).
CTaskViewInfo Working(CTaskViewInfo record, int percent, std::uint64_t speed) {
    // Rounds up. Example: 734 MiB is 769654784 bytes; times 40 gives 30786191360; adding 99 and
    // dividing by 100 gives 307861914, one more than the truncated 307861913.
    record.completedBytes = (record.size * static_cast<std::uint64_t>(percent) + 99) / 100;
    record.speed = speed;
    return record;
}

// A folder task of `files` files in `folders` folders (its own included), `done` of them
// complete.
CTaskViewInfo Listed(CTaskViewInfo record, std::uint64_t done, std::uint64_t files,
                     std::uint64_t folders) {
    // Folders count among the sub-tasks and are always shown complete. The downloading folder (112
    // of 286 files in 9 folders) therefore reads 121 of 295 done.
    record.subTasks = files + folders;
    record.subFolders = folders;
    record.completedSubTasks = done + folders;
    record.completedSubFolders = folders;
    return record;
}

CTaskViewInfo Failed(CTaskViewInfo record, int code) {
    record.errorCode = code;
    record.errorText = EngineError(code);
    return record;
}

CTaskViewInfo Completed(CTaskViewInfo record) {
    record.completedBytes = record.size;
    return record;
}

} // namespace

std::vector<Keyed> Tasks() {
    using namespace view_state;
    // Order matters: DetailTask takes the first row, the downloading folder. The remove-question
    // picture needs the single paused row here.
    const std::vector<CTaskViewInfo> records = {
        Listed(Working(Record("task-atlas", "Project-Atlas-Design", true, 734 * kMiB, kWorking,
                              AddTime(14, 9, 12, 3)),
                       40, 3 * kMiB + 420 * 1024),
               112, 286, 9),
        Record("task-reports", "Quarterly-Reports", true, 42 * kMiB, kNone, AddTime(14, 9, 15, 41)),
        Working(Record("task-training", "onboarding-training-2024.mp4", false, 1229 * kMiB, kPaused,
                       AddTime(13, 17, 48, 10)),
                62, 0),
        Failed(Record("task-contracts", "supplier-contracts.zip", false, 86 * kMiB, kError,
                      AddTime(13, 16, 2, 55)),
               platform_error::kAccessDenied),
        Completed(Record("task-annual", "annual-report-2023.pdf", false, 5 * kMiB + 300 * 1024,
                         kCompleted, AddTime(12, 11, 30, 18))),
        Listed(Completed(Record("task-photos", "team-offsite-photos", true, 318 * kMiB, kCompleted,
                                AddTime(10, 8, 5, 47))),
               240, 240, 3),
    };
    // The task id is the key, as the main window's list is keyed.
    std::vector<Keyed> rows;
    for (const CTaskViewInfo& record : records) {
        rows.push_back({record.taskId, record});
    }
    return rows;
}

CTaskViewInfo DetailTask() {
    // Builds every row again on each call and keeps only the first.
    return Tasks().front().record;
}

std::vector<Keyed> SubTasks() {
    using namespace view_state;
    const CTaskViewInfo task = DetailTask();
    const auto sub = [&task](const char* path, std::uint64_t size, int viewState) {
        // Every sub-task carries the parent's task id and add time. Its empty name gives
        // placeholder paths that the next lines replace with paths under the parent's own.
        CTaskViewInfo record = Record(task.taskId, QString(), false, size, viewState, task.addTime);
        record.targetPath = task.targetPath + u'/' + QString::fromLatin1(path);
        record.sourcePath = task.sourcePath + u'/' + QString::fromLatin1(path);
        record.info.sourcePath = record.sourcePath;
        record.info.targetPath = record.targetPath;
        return record;
    };
    const std::vector<CTaskViewInfo> records = {
        Failed(sub("renders/atrium-night.png", 24 * kMiB, kError), platform_error::kAccessDenied),
        Failed(sub("models/structure-v3.ifc", 212 * kMiB, kError), platform_error::kNameTooLong),
        Completed(sub("drawings/floor-plan-L1.dwg", 3 * kMiB + 800 * 1024, kCompleted)),
        Completed(sub("drawings/floor-plan-L2.dwg", 3 * kMiB + 512 * 1024, kCompleted)),
        Completed(sub("drawings/elevations.pdf", 12 * kMiB, kCompleted)),
        Completed(sub("documents/materials.xlsx", 640 * 1024, kCompleted)),
        Completed(sub("README.txt", 6 * 1024, kCompleted)),
        Working(sub("renders/lobby-4k.png", 48 * kMiB, kWorking), 62, 1 * kMiB + 600 * 1024),
        Working(sub("video/walkthrough.mp4", 356 * kMiB, kWorking), 18, 2 * kMiB + 100 * 1024),
        sub("models/site-context.ifc", 64 * kMiB, kNone),
        sub("photos/site-visit.zip", 18 * kMiB, kPaused),
    };
    std::vector<Keyed> rows;
    for (const CTaskViewInfo& record : records) {
        // Keyed by target path because all sub-tasks share the parent's task id, which could not
        // tell them apart.
        rows.push_back({record.targetPath, record});
    }
    return rows;
}

} // namespace demo_records
