/*
 * Builds parvex-cli's JSON lines. StateWord maps a task record to one stable word, TaskJson and
 * ItemJson turn task records and listed items into objects, and EventJson tags an object with its
 * "event" member. PrintJsonLine then writes the object as one line. Callers build an object, pass
 * it through EventJson, then hand it to PrintJsonLine.
 */
#include "cli/json_lines.h"

#include <QJsonDocument>

#include <algorithm>

void PrintJsonLine(std::FILE* out, const QJsonObject& object) {
    // Compact output has no newline of its own, so the appended one ends exactly one line per
    // object, and the flush lets a reader see each line as soon as it is written.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
    std::fflush(out);
}

// A queued task reads "waiting" whether it is working or preparing, and any view state not listed
// below also reads "waiting".
QString StateWord(const CTaskViewInfo& record, bool retrying) {
    switch (record.viewState) {
    case view_state::kWorking:
        return record.queued ? QStringLiteral("waiting") : QStringLiteral("downloading");
    case view_state::kPreparing:
        return record.queued ? QStringLiteral("waiting") : QStringLiteral("preparing");
    case view_state::kPaused:
        return QStringLiteral("paused");
    case view_state::kCompleted:
        return QStringLiteral("completed");
    case view_state::kError:
        return retrying ? QStringLiteral("retry_wait") : QStringLiteral("failed");
    default:
        return QStringLiteral("waiting");
    }
}

QJsonObject TaskJson(const QString& taskId, const CTaskViewInfo& record, bool retrying) {
    QJsonObject task{
        {"id", taskId},
        {"path", record.targetPath},
        {"state", StateWord(record, retrying)},
        {"bytes", static_cast<qint64>(record.completedBytes)},
        {"size", static_cast<qint64>(record.size)},
    };
    if (record.isFolder) {
        // Subfolders are subtracted so only files are counted, and std::min keeps the difference
        // from going below zero: 3 subtasks and 5 subfolders give 0 files, not a negative count.
        task.insert("files", static_cast<qint64>(record.subTasks -
                                                 std::min(record.subTasks, record.subFolders)));
        task.insert("files_done", static_cast<qint64>(record.completedSubTasks -
                                                      std::min(record.completedSubTasks,
                                                               record.completedSubFolders)));
    }
    if (record.viewState == view_state::kError) {
        task.insert("code", record.errorCode);
        task.insert("message", record.errorText);
    }
    return task;
}

QJsonObject ItemJson(const LinkItem& item) {
    QJsonObject object{
        {"path", item.path},
        {"type", item.isFolder ? QStringLiteral("folder") : QStringLiteral("file")},
        {"downloadable", item.convertedUrl.isEmpty() && item.watermarkUrl.isEmpty()},
    };
    if (!item.isFolder) {
        // A negative byte count is shown as size 0.
        object.insert("size", static_cast<qint64>(std::max<std::int64_t>(item.bytes, 0)));
    }
    return object;
}

// The object is taken by value, so the caller's copy is untouched; an "event" member already
// present is replaced.
QJsonObject EventJson(const char* event, QJsonObject object) {
    object.insert("event", QString::fromLatin1(event));
    return object;
}
