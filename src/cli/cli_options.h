#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// What parvex-cli was asked to do.
struct CliOptions {
    enum class Command { kNone, kList, kGet, kStatus, kResume, kPause, kRemove };

    Command command = Command::kNone;
    QString link;
    QString password;
    bool hasPassword = false;       // given by --password P (or read by ResolvePassword)
    bool passwordFromStdin = false; // --password -
    QString passwordFile;           // --password-file
    QString saveFolder;             // --to; empty: the current folder
    QStringList selections;
    QStringList taskIds;
    QString dataDir;
    QString language; // "en", "cn" or empty (the settings decide)
    QString caFile;
    bool insecure = false;
    bool json = false;
    int retries = 5;             // failures of a task followed through the engine's retries
    std::uint64_t limitRate = 0; // --limit-rate in bytes per second; 0: the engine's own
    bool help = false;
    bool version = false;
};

// Why the arguments were refused: an interface text number and the argument it names.
struct CliUsageError {
    int textNumber = 0; // 0: no error
    QString argument;
};

// Options may stand anywhere; the first free word is the command and the following free words
// its operands. Help and version need no command.
CliUsageError ParseCliOptions(const QStringList& arguments, CliOptions& options);

// Takes the password from its source: standard input for "--password -", the first line of
// the --password-file, else PARVEX_PASSWORD (removed from the environment once read). Given
// on the command line, it stays. A file that cannot be read is refused.
CliUsageError ResolvePassword(CliOptions& options);
