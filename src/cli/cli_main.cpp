// parvex-cli: downloads share links without a window, through the same engine bridge, link
// intake and task tracker as the windows.
#include "bridge/lang_text.h"
#include "bridge/language.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"

#include <QCoreApplication>

#include <cstdio>

#ifndef PARVEX_VERSION_TEXT
// Used only when the build defines no version text of its own.
#define PARVEX_VERSION_TEXT "1.0.0.0"
#endif

// Help and version win only when parsing found no error. "--version frobnicate" prints the
// version, because the parser stops checking once either flag is set. "--help --retries 500"
// instead reports the bad retries, because that value is rejected while the words are read.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    CliOptions options;
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program's own name, so the parser sees only the user's words.
    arguments.removeFirst();
    CliUsageError error = ParseCliOptions(arguments, options);
    // Only list and get open a link, so only they read a password file or standard input.
    if (error.textNumber == 0 && (options.command == CliOptions::Command::kList ||
                                  options.command == CliOptions::Command::kGet)) {
        error = ResolvePassword(options);
    }
    if (options.version && error.textNumber == 0) {
        std::printf("parvex-cli %s\n", PARVEX_VERSION_TEXT);
        return kExitDone;
    }

    CCliSession session(options);
    // Help is printed after the session is built, unlike the version, which needs nothing from it.
    if (options.help && error.textNumber == 0) {
        std::fputs(GetLangText(lang_text::kCliUsage).toUtf8().constData(), stdout);
        return kExitDone;
    }
    if (error.textNumber != 0) {
        CCliSession::Complain(LangFormat(error.textNumber, error.argument.toUtf8().constData()));
        CCliSession::Complain(GetLangText(lang_text::kCliSeeHelp));
        return kExitUsage;
    }
    switch (options.command) {
    case CliOptions::Command::kList:
        return RunList(session, options);
    case CliOptions::Command::kGet:
        return RunGet(session, options);
    case CliOptions::Command::kStatus:
        return RunStatus(session, options);
    case CliOptions::Command::kResume:
        return RunResume(session, options);
    case CliOptions::Command::kPause:
        return RunPause(session, options);
    case CliOptions::Command::kRemove:
        return RunRemove(session, options);
    // The parser returns an error before reaching here with kNone, so this exit is a fallback.
    case CliOptions::Command::kNone:
        break;
    }
    return kExitUsage;
}
