/*
 * Turns the command line of parvex-cli into a CliOptions and a usage error, and then turns the
 * chosen password source into the password itself. ParseCliOptions makes one pass, accepting
 * options anywhere among the words. It then takes the first operand as the command, rejects
 * options that command does not take, and hands the remaining operands out as a link or task ids.
 * ResolvePassword reads the file or standard input that the parse only recorded, so it runs after
 * a parse without error. An error whose textNumber is 0 means success.
 */
#include "cli/cli_options.h"

#include "base/rate_text.h"
#include "bridge/lang_text.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using Command = CliOptions::Command;

// Exact, case-sensitive match; any other word gives kNone, which the parser reports as an unknown
// command.
Command CommandFromWord(const QString& word) {
    if (word == "list") {
        return Command::kList;
    }
    if (word == "get") {
        return Command::kGet;
    }
    if (word == "status") {
        return Command::kStatus;
    }
    if (word == "resume") {
        return Command::kResume;
    }
    if (word == "pause") {
        return Command::kPause;
    }
    if (word == "remove") {
        return Command::kRemove;
    }
    return Command::kNone;
}

// Which options each command takes beyond the global ones.
bool TakesLinkOptions(Command command) {
    return command == Command::kList || command == Command::kGet;
}
// Only get and resume follow tasks to the end, so only they accept --retries and --limit-rate.
bool FollowsTasks(Command command) {
    return command == Command::kGet || command == Command::kResume;
}
// Pause and remove print a single sentence and take no --json.
bool TakesJson(Command command) {
    return command != Command::kPause && command != Command::kRemove;
}

constexpr int kMaxRetries = 100;
// A password is one line; more is not a password.
constexpr qint64 kMaxPasswordBytes = 4096;

// The first line of `bytes`, without its line end.
QString FirstLine(const QByteArray& bytes) {
    // With no line end the whole text is the line: "secret\r\nmore" gives "secret", and "secret"
    // gives "secret".
    QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

} // namespace

// Each option sets a seen flag or its field as it is read, but whether the command takes it is
// checked only after the command word is known. That is why "--to x get LINK" and "get LINK --to
// x" parse alike.
CliUsageError ParseCliOptions(const QStringList& arguments, CliOptions& options) {
    QStringList operands;
    bool seenPassword = false;
    bool seenTo = false;
    bool seenRetries = false;
    bool seenLimitRate = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Consumes the following word by advancing the loop index, so a value is never read again
        // as an option or operand.
        const auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) {
                return false;
            }
            out = arguments[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--insecure") {
            options.insecure = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--data-dir" || arg == "--lang" || arg == "--ca-file" ||
                   arg == "--password" || arg == "--password-file" || arg == "--to" ||
                   arg == "--select" || arg == "--retries" || arg == "--limit-rate") {
            QString text;
            if (!value(text)) {
                return {lang_text::kCliMissingValue, arg};
            }
            if (arg == "--data-dir") {
                options.dataDir = text;
            } else if (arg == "--lang") {
                if (text != "en" && text != "cn") {
                    return {lang_text::kCliBadLanguage, text};
                }
                options.language = text;
            } else if (arg == "--ca-file") {
                options.caFile = text;
            } else if (arg == "--password") {
                // "-" means read it from standard input later. The last of --password and
                // --password-file wins, since each clears the other: "--password-file f --password
                // x" leaves password x and no file.
                options.passwordFromStdin = text == "-";
                options.password = options.passwordFromStdin ? QString() : text;
                options.hasPassword = !options.passwordFromStdin;
                options.passwordFile.clear();
                seenPassword = true;
            } else if (arg == "--password-file") {
                options.passwordFile = text;
                options.password.clear();
                options.hasPassword = options.passwordFromStdin = false;
                seenPassword = true;
            } else if (arg == "--retries") {
                bool number = false;
                const int retries = text.toInt(&number);
                // The whole text must be a number from 0 through 100; "5x", "-1" and "101" are all
                // refused, naming the text.
                if (!number || retries < 0 || retries > kMaxRetries) {
                    return {lang_text::kCliBadRetries, text};
                }
                options.retries = retries;
                seenRetries = true;
            } else if (arg == "--limit-rate") {
                const std::optional<std::uint64_t> rate = ParseRateText(text.toStdString());
                if (!rate) {
                    return {lang_text::kCliBadLimitRate, text};
                }
                options.limitRate = *rate;
                seenLimitRate = true;
            } else if (arg == "--to") {
                options.saveFolder = text;
                seenTo = true;
            } else {
                // Repeated --select values accumulate in order rather than replacing each other.
                options.selections.append(text);
            }
        } else if (arg.startsWith("--")) {
            return {lang_text::kCliUnknownArgument, arg};
        } else {
            operands.append(arg);
        }
    }
    if (options.help || options.version) {
        return {};
    }
    if (operands.isEmpty()) {
        return {lang_text::kCliMissingCommand, {}};
    }
    options.command = CommandFromWord(operands.front());
    if (options.command == Command::kNone) {
        return {lang_text::kCliUnknownCommand, operands.front()};
    }
    operands.removeFirst();

    // These rejections name the option rather than its value: "status --to x" reports "--to".
    if (!TakesLinkOptions(options.command) && seenPassword) {
        return {lang_text::kCliUnknownArgument, "--password"};
    }
    if (!FollowsTasks(options.command) && seenRetries) {
        return {lang_text::kCliUnknownArgument, "--retries"};
    }
    if (!FollowsTasks(options.command) && seenLimitRate) {
        return {lang_text::kCliUnknownArgument, "--limit-rate"};
    }
    if (!TakesJson(options.command) && options.json) {
        return {lang_text::kCliUnknownArgument, "--json"};
    }
    if (options.command != Command::kGet && (seenTo || !options.selections.isEmpty())) {
        return {lang_text::kCliUnknownArgument, seenTo ? QString("--to") : QString("--select")};
    }
    // list and get take exactly one link, pause and remove exactly one task id, and resume any
    // number of ids (none means all). Anything left over is refused by the check below.
    switch (options.command) {
    case Command::kList:
    case Command::kGet:
        if (operands.isEmpty()) {
            return {lang_text::kCliMissingLink, {}};
        }
        options.link = operands.takeFirst();
        break;
    case Command::kPause:
    case Command::kRemove:
        if (operands.isEmpty()) {
            return {lang_text::kCliMissingTaskId, {}};
        }
        options.taskIds.append(operands.takeFirst());
        break;
    case Command::kResume:
        options.taskIds = operands;
        operands.clear();
        break;
    case Command::kStatus:
    case Command::kNone:
        break;
    }
    if (!operands.isEmpty()) {
        return {lang_text::kCliUnknownArgument, operands.front()};
    }
    return {};
}

CliUsageError ResolvePassword(CliOptions& options) {
    // A password from standard input counts as given even when it is empty or cannot be read, so
    // an empty one is sent as it is.
    if (options.passwordFromStdin) {
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly)) {
            options.password = FirstLine(input.readLine(kMaxPasswordBytes));
        }
        options.hasPassword = true;
    } else if (!options.passwordFile.isEmpty()) {
        QFile file(options.passwordFile);
        // A directory or an unopenable path is a usage error naming the file; only its first line,
        // from at most 4096 bytes, is used.
        if (QFileInfo(options.passwordFile).isDir() || !file.open(QIODevice::ReadOnly)) {
            return {lang_text::kCliPasswordFileUnreadable, options.passwordFile};
        }
        options.password = FirstLine(file.read(kMaxPasswordBytes));
        options.hasPassword = true;
    } else if (!options.hasPassword) {
        const char* fromEnvironment = std::getenv("PARVEX_PASSWORD");
        if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
            options.password = QString::fromUtf8(fromEnvironment);
            options.hasPassword = true;
        }
    }
    // Nothing this process starts needs it.
    unsetenv("PARVEX_PASSWORD");
    return {};
}
