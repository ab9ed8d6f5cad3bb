#pragma once

#include "cli/task_follow.h"
#include "intake/link_item.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>

// parvex-cli's machine-readable output: one JSON object per line, members named in English
// and never translated; "event" tells what the line is.

// Writes `object` as one compact line and flushes.
void PrintJsonLine(std::FILE* out, const QJsonObject& object);

// A task's state as one stable word: "waiting", "preparing", "downloading", "paused",
// "completed", "failed", or "retry_wait" (failed, and the engine tries it again).
QString StateWord(const CTaskViewInfo& record, bool retrying);

// What is known of a task: "id", "path" (local), "state", "bytes", "size", for a folder
// "files" and "files_done", for a failure "code" and "message".
QJsonObject TaskJson(const QString& taskId, const CTaskViewInfo& record, bool retrying);

// A listed item: "path" (in the link), "type" ("file" or "folder"), a file's "size" in bytes,
// and "downloadable" (false for converted documents and watermarked copies).
QJsonObject ItemJson(const LinkItem& item);

// `object` with its "event" member.
QJsonObject EventJson(const char* event, QJsonObject object = {});
