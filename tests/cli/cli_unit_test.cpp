/*
 * Unit tests of the command-line layer, run in-process: option parsing and password resolution,
 * picking items from a link's listing, progress-line text, the plain and JSON progress views,
 * terminal column widths and the counting of failures through the engine's retries. Options are
 * always parsed with ParseCliOptions first; ResolvePassword then reads the file or environment the
 * parsed options point to. The views write to a temporary file that is rewound and read back to
 * compare what they printed. Tests that compare text set the language first, since the lines are
 * localised.
 */
#include "bridge/lang_text.h"
#include "bridge/language.h"
#include "cli/cli_options.h"
#include "cli/link_selection.h"
#include "cli/progress_view.h"
#include "cli/task_follow.h"
#include "cli/terminal.h"
#include "support/file_contents.h"
#include "support/json_lines.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// What a view printed to its file.
std::string Printed(std::FILE* out) {
    // The view's writes leave the position at the end; without the rewind the loop would read
    // nothing.
    std::rewind(out);
    std::string text;
    char buffer[4096];
    // fread returns 0 at the end of the file or on an error, which ends the loop.
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, out)) {
        text.append(buffer, read);
    }
    return text;
}

CTaskViewInfo Record(int viewState, std::int64_t retrySeconds = -1, int errorCode = 0) {
    CTaskViewInfo record;
    record.targetPath = "/s/a.bin";
    record.size = 100;
    record.viewState = viewState;
    record.retrySeconds = retrySeconds;
    record.errorCode = errorCode;
    // A non-zero code gives the text "cut", which FollowedLine shows as "cut(12030)".
    record.errorText = errorCode != 0 ? "cut" : "";
    return record;
}

} // namespace

TEST(CliOptions, CommandsTakeTheirOperandsAndOptionsStandAnywhere) {
    CliOptions options;
    // The options are spread before, between and after the operands on purpose: --lang comes
    // before the command, --data-dir comes last.
    ASSERT_EQ(ParseCliOptions({"--lang", "cn", "get", "https://h/link/view/A", "--to", "out",
                               "--select", "/A/x", "--select", "y", "--password", "", "--insecure",
                               "--data-dir", "d"},
                              options)
                  .textNumber,
              0);
    EXPECT_EQ(options.command, CliOptions::Command::kGet);
    EXPECT_EQ(options.link, "https://h/link/view/A");
    EXPECT_EQ(options.saveFolder, "out");
    EXPECT_EQ(options.selections, (QStringList{"/A/x", "y"}));
    // An empty --password still counts as given, which sets it apart from no password at all.
    EXPECT_TRUE(options.hasPassword);
    EXPECT_TRUE(options.password.isEmpty());
    EXPECT_TRUE(options.insecure);
    EXPECT_EQ(options.language, "cn");
    EXPECT_EQ(options.dataDir, "d");

    CliOptions resume;
    ASSERT_EQ(ParseCliOptions({"resume", "t1", "t2"}, resume).textNumber, 0);
    EXPECT_EQ(resume.taskIds, (QStringList{"t1", "t2"}));
    // With nothing asked, resume follows the engine's retries five times and prints plain text.
    EXPECT_EQ(resume.retries, 5);
    EXPECT_FALSE(resume.json);
    CliOptions help;
    EXPECT_EQ(ParseCliOptions({"--help"}, help).textNumber, 0);
    EXPECT_TRUE(help.help);

    CliOptions scripted;
    ASSERT_EQ(ParseCliOptions({"resume", "--json", "--retries", "0", "T"}, scripted).textNumber, 0);
    EXPECT_TRUE(scripted.json);
    EXPECT_EQ(scripted.retries, 0);
    EXPECT_EQ(scripted.limitRate, 0u) << "no limit unless asked";
}

// --limit-rate takes bytes per second with an optional K, M or G (the parser's own table is in
// tests/base/rate_text_test.cpp); the last one given counts.
TEST(CliOptions, LimitRateTakesBytesPerSecondWithAUnit) {
    // Units count in 1024s and case does not matter: 1.5m is 1.5 × 1048576 = 1572864. In the last
    // case 1G is replaced by 3k, which is 3 × 1024 = 3072.
    const std::pair<QStringList, std::uint64_t> cases[] = {
        {{"get", "L", "--limit-rate", "500K"}, 500 * 1024},
        {{"get", "--limit-rate", "2M", "L"}, 2 * 1048576},
        {{"--limit-rate", "1.5m", "resume"}, 1572864},
        {{"resume", "T", "--limit-rate", "4096"}, 4096},
        {{"get", "L", "--limit-rate", "1G", "--limit-rate", "3k"}, 3072},
    };
    for (const auto& [arguments, rate] : cases) {
        CliOptions options;
        ASSERT_EQ(ParseCliOptions(arguments, options).textNumber, 0)
            << arguments.join(' ').toStdString();
        EXPECT_EQ(options.limitRate, rate) << arguments.join(' ').toStdString();
    }
}

// The password's sources: the last password option wins; PARVEX_PASSWORD only without one,
// and it leaves the environment once read.
TEST(CliOptions, PasswordsComeFromAFileTheEnvironmentOrTheCommandLine) {
    TempDir dir;
    WriteFile(dir.File("pw"), "from file\r\nsecond line\n");
    // ScopedEnv puts the variable back as it was when the test ends.
    ScopedEnv environment{"PARVEX_PASSWORD", "from env"};
    struct Case {
        QStringList arguments;
        const char* password; // null: none given
    } const cases[] = {
        {{"get", "L", "--password-file", QString::fromStdString(dir.File("pw"))}, "from file"},
        {{"list", "L", "--password", "plain"}, "plain"},
        {{"list", "L", "--password", "plain", "--password-file",
          QString::fromStdString(dir.File("pw"))},
         "from file"},
        {{"get", "L"}, "from env"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Set again on each pass, because ResolvePassword removes the variable once it has read it
        // (checked below).
        setenv("PARVEX_PASSWORD", "from env", 1);
        CliOptions options;
        // In the third case, --password-file comes after --password and wins, so "from file" is
        // expected rather than "plain".
        ASSERT_EQ(ParseCliOptions(c.arguments, options).textNumber, 0);
        ASSERT_EQ(ResolvePassword(options).textNumber, 0);
        EXPECT_TRUE(options.hasPassword);
        // From a file only the first line counts, with its CR LF dropped: "from file\r\nsecond
        // line" gives "from file".
        EXPECT_EQ(options.password, QString::fromUtf8(c.password));
        EXPECT_EQ(std::getenv("PARVEX_PASSWORD"), nullptr);
    }
    // Both a missing file and a folder parse without error, because the file is first read in
    // ResolvePassword. Both then fail there, and the error names the path.
    for (const std::string& bad : {dir.File("missing"), dir.Path()}) {
        CliOptions options;
        ASSERT_EQ(
            ParseCliOptions({"get", "L", "--password-file", QString::fromStdString(bad)}, options)
                .textNumber,
            0);
        const CliUsageError error = ResolvePassword(options);
        EXPECT_EQ(error.textNumber, lang_text::kCliPasswordFileUnreadable) << bad;
        EXPECT_EQ(error.argument.toStdString(), bad);
    }
    CliOptions none;
    // An empty PARVEX_PASSWORD counts as none, so no password is set.
    setenv("PARVEX_PASSWORD", "", 1);
    ASSERT_EQ(ParseCliOptions({"get", "L"}, none).textNumber, 0);
    ASSERT_EQ(ResolvePassword(none).textNumber, 0);
    EXPECT_FALSE(none.hasPassword);
}

TEST(CliOptions, RefusedArgumentsNameTheirFault) {
    struct Case {
        QStringList arguments;
        int text;
        const char* argument;
    } cases[] = {
        {{}, lang_text::kCliMissingCommand, ""},
        {{"fetch"}, lang_text::kCliUnknownCommand, "fetch"},
        {{"get"}, lang_text::kCliMissingLink, ""},
        {{"get", "L", "--to"}, lang_text::kCliMissingValue, "--to"},
        {{"get", "L", "--speed", "9"}, lang_text::kCliUnknownArgument, "--speed"},
        {{"get", "L", "M"}, lang_text::kCliUnknownArgument, "M"},
        {{"pause"}, lang_text::kCliMissingTaskId, ""},
        {{"status", "--to", "x"}, lang_text::kCliUnknownArgument, "--to"},
        {{"resume", "--password", "p"}, lang_text::kCliUnknownArgument, "--password"},
        {{"--lang", "de", "status"}, lang_text::kCliBadLanguage, "de"},
        {{"get", "L", "--retries", "-1"}, lang_text::kCliBadRetries, "-1"},
        {{"get", "L", "--retries", "101"}, lang_text::kCliBadRetries, "101"},
        {{"get", "L", "--retries", "2x"}, lang_text::kCliBadRetries, "2x"},
        {{"list", "L", "--retries", "2"}, lang_text::kCliUnknownArgument, "--retries"},
        {{"get", "L", "--limit-rate"}, lang_text::kCliMissingValue, "--limit-rate"},
        {{"get", "L", "--limit-rate", "0"}, lang_text::kCliBadLimitRate, "0"},
        {{"get", "L", "--limit-rate", "-2M"}, lang_text::kCliBadLimitRate, "-2M"},
        {{"resume", "--limit-rate", "fast"}, lang_text::kCliBadLimitRate, "fast"},
        {{"get", "L", "--limit-rate", "2MB"}, lang_text::kCliBadLimitRate, "2MB"},
        {{"get", "L", "--limit-rate", "99999999999G"}, lang_text::kCliBadLimitRate, "99999999999G"},
        {{"list", "L", "--limit-rate", "2M"}, lang_text::kCliUnknownArgument, "--limit-rate"},
        {{"status", "--limit-rate", "2M"}, lang_text::kCliUnknownArgument, "--limit-rate"},
        {{"pause", "T", "--json"}, lang_text::kCliUnknownArgument, "--json"},
        {{"status", "--password-file", "f"}, lang_text::kCliUnknownArgument, "--password"},
    };
    // Each refusal carries the message number and the argument at fault. The argument is empty
    // when something is missing rather than wrong. For status, --password-file is reported as
    // "--password".
    for (const Case& c : cases) {
        CliOptions options;
        const CliUsageError error = ParseCliOptions(c.arguments, options);
        EXPECT_EQ(error.textNumber, c.text) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(error.argument, c.argument) << c.arguments.join(' ').toStdString();
        // Every refusal message must have text in both languages.
        EXPECT_FALSE(GetLangText(c.text, kLanguageChinese).isEmpty());
        EXPECT_FALSE(GetLangText(c.text, kLanguageEnglish).isEmpty());
    }
}

TEST(CliSelection, PathsAsListedRelativeOrTheWholeLink) {
    // root holds only its direct children, a.txt and sub. all is the flat listing and also holds
    // /Docs/sub/c.txt, which selections can reach.
    LinkItem root;
    root.path = "/Docs";
    root.isFolder = true;
    LinkItem all;
    for (const char* path : {"/Docs/a.txt", "/Docs/sub", "/Docs/sub/c.txt"}) {
        LinkItem item;
        item.path = path;
        all.children.push_back(item);
    }
    root.children = {all.children[0], all.children[1]};

    std::vector<LinkItem> picked;
    QString unknown;
    // With no selection the link's root itself is picked, and its children are dropped.
    ASSERT_TRUE(SelectLinkItems(root, all, {}, picked, unknown));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].path, "/Docs");
    EXPECT_TRUE(picked[0].children.empty());

    // A selection may be an absolute path, a path relative to the link's parent ("Docs/a.txt"),
    // one relative to the root ("a.txt"), or end in a slash. Items come out in the order they are
    // first named.
    ASSERT_TRUE(SelectLinkItems(root, all, {"/Docs/sub/c.txt", "Docs/a.txt", "sub/", "a.txt"},
                                picked, unknown));
    ASSERT_EQ(picked.size(), 3u); // a.txt named twice is picked once
    EXPECT_EQ(picked[0].path, "/Docs/sub/c.txt");
    EXPECT_EQ(picked[1].path, "/Docs/a.txt");
    EXPECT_EQ(picked[2].path, "/Docs/sub");

    // Matching is case-sensitive, so "/Docs/A.TXT" is unknown; it is returned in unknown and the
    // call fails.
    EXPECT_FALSE(SelectLinkItems(root, all, {"a.txt", "/Docs/A.TXT"}, picked, unknown));
    EXPECT_EQ(unknown, "/Docs/A.TXT");
}

TEST(CliProgress, LinesShowProgressWhileRunningAndTheStateOtherwise) {
    ApplyLanguage(kLanguageEnglish);
    CTaskViewInfo record;
    record.taskId = "T1";
    record.targetPath = "/save/data 50%1.bin";
    record.size = 48 * 1048576ull;
    record.completedBytes = 12 * 1048576ull;
    record.speed = 2 * 1048576ull;
    record.viewState = view_state::kWorking;
    // The name is the last part of targetPath, with its '%' kept as is. The rest is 12 of 48 MB =
    // 25%, and (48 − 12) MB at 2 MB/s leaves 18 s.
    EXPECT_EQ(TaskLine(record), QString::fromUtf8("data 50%1.bin  25%  12.00 MB/48.00 MB  "
                                                  "2.00 MB/S  Remain：00:00:18"));
    record.viewState = view_state::kError;
    record.errorText = "Invalid file name from the server";
    EXPECT_EQ(TaskLine(record),
              QString::fromUtf8("data 50%1.bin  Error：Invalid file name from the server"));
    record.viewState = view_state::kCompleted;
    // A completed task shows its full size instead of a count done.
    EXPECT_EQ(TaskLine(record), "data 50%1.bin  100%  48.00 MB  Complete");
    record.viewState = view_state::kPreparing;
    record.targetPath.clear();
    // Without a target path the line falls back to the task id.
    EXPECT_EQ(TaskLine(record), "T1  Preparing");
}

TEST(CliProgress, PlainOutputPrintsStateChangesAndFollowsOnlyItsTasks) {
    ApplyLanguage(kLanguageEnglish);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The last argument is the number of retries, which the JSON retry event reports.
    CProgressView view(out, CProgressView::Mode::kPlain, 5);
    view.Follow("A");
    CTaskViewInfo record;
    record.targetPath = "/s/a.bin";
    record.size = 100;
    record.viewState = view_state::kWorking;
    view.Update("A", record);
    // "other" is not followed, so its update is dropped and Find returns null for it.
    view.Update("other", record);
    EXPECT_FALSE(view.AllEnded());
    view.Render();
    // Render prints a line only when a followed task changed since the last Render.
    view.Render(); // nothing new: no second line
    record.completedBytes = 100;
    record.viewState = view_state::kCompleted;
    view.Update("A", record);
    EXPECT_TRUE(view.AllEnded());
    EXPECT_EQ(view.Tasks().Find("other"), nullptr);
    view.Render();

    std::rewind(out);
    char buffer[512] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    // 100 bytes show as "1 KB". A speed of 0 gives "more than 1 day" as the time left.
    EXPECT_EQ(std::string(buffer, read), "a.bin  0%  0 KB/1 KB  0 KB/S  Remain：more than 1 day\n"
                                         "a.bin  100%  1 KB  Complete\n");
}

TEST(CliTerminal, WideCharactersTakeTwoColumns) {
    EXPECT_EQ(DisplayWidth("abc"), 3);
    // CJK characters take two columns each: "报告a" is 2 + 2 + 1 = 5.
    EXPECT_EQ(DisplayWidth(QString::fromUtf8("报告a")), 5);
    // The text is cut at a whole character: three of these characters would need 6 columns, so at
    // 5 only two (4 columns) fit.
    EXPECT_EQ(FitToColumns(QString::fromUtf8("报告报告"), 5), QString::fromUtf8("报告"));
    EXPECT_EQ(FitToColumns("abc", 5), "abc");
}

// A failed task is followed through the engine's retries: each failure the engine counts counts
// once, also those between two reports; the task ends at failure retries + 1, or at once when
// the engine does not retry (its wait is a year), or when the wait is not known.
TEST(CliFollow, FailuresAreCountedAndEndTheTaskWhenRetriesAreSpent) {
    using Clock = CTaskFollow::Clock;
    // A wait of 365 days in seconds, which stands for a failure the engine will not retry.
    constexpr std::int64_t kYear = 31536000;
    struct Step {
        int viewState;
        std::int64_t retrySeconds;
        std::int64_t failCount; // the engine's; -1 when not reported
        int failures;
        bool ended;
    };
    struct Case {
        const char* name;
        int retries;
        std::vector<Step> steps;
    } const cases[] = {
        {"a retried failure waits, then completes",
         2,
         {{view_state::kWorking, -1, 0, 0, false},
          {view_state::kError, 30, 1, 1, false},
          {view_state::kError, 20, 1, 1, false}, // the same failure reported again
          {view_state::kWorking, -1, 1, 1, false},
          {view_state::kCompleted, -1, 1, 1, true}}},
        {"no retries: the first failure ends it", 0, {{view_state::kError, 30, 1, 1, true}}},
        {"a failure the engine does not retry ends it",
         5,
         {{view_state::kError, kYear, 1, 1, true}}},
        {"an unknown wait ends it", 5, {{view_state::kError, -1, 1, 1, true}}},
        {"failures between two reports count",
         2,
         {{view_state::kError, 0, 4, 1, false}, // three failures before this run
          {view_state::kError, 0, 6, 3, true}}},
        {"without the engine's count, entering the failure counts",
         1,
         {{view_state::kError, 2, -1, 1, false},
          {view_state::kError, 2, -1, 1, false},
          {view_state::kWorking, -1, -1, 1, false},
          {view_state::kError, 2, -1, 2, true}}},
        {"paused by another process ends it", 5, {{view_state::kPaused, -1, 0, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTaskFollow follow(c.retries);
        follow.Follow("A");
        EXPECT_FALSE(follow.AllEnded());
        Clock::time_point now{};
        // Each update comes one second after the one before, from a clock starting at zero.
        for (const Step& step : c.steps) {
            now += std::chrono::seconds(1);
            CTaskViewInfo record = Record(step.viewState, step.retrySeconds, 12030);
            record.failCount = step.failCount;
            follow.Update("A", record, now);
            const FollowedTask* task = follow.Find("A");
            ASSERT_NE(task, nullptr);
            EXPECT_EQ(task->failures, step.failures);
            EXPECT_EQ(task->Ended(), step.ended);
            EXPECT_EQ(follow.AllEnded(), step.ended);
        }
    }
}

TEST(CliFollow, RetryWaitsShowTheFailureTheAttemptAndTheSecondsLeft) {
    ApplyLanguage(kLanguageEnglish);
    // Five retries, shown as the "/5" in "retry 1/5".
    CTaskFollow follow(5);
    follow.Follow("A");
    const CTaskFollow::Clock::time_point start{};
    follow.Update("A", Record(view_state::kError, 30, 12030), start);
    const FollowedTask& task = *follow.Find("A");
    // The 30 s wait has 27.5 s left after 2.5 s, shown rounded up as 28 s.
    EXPECT_EQ(FollowedLine(task, 5, start + std::chrono::milliseconds(2500)),
              "a.bin  Error: cut(12030); retry 1/5 in 28 s");
    // Once the wait has passed, the seconds left stay at 0 and never go negative.
    EXPECT_EQ(task.SecondsToRetry(start + std::chrono::seconds(40)), 0);
}

// JSON lines: each parses alone, members are English whatever the language, and a task's
// events come in order: state changes, a retry, the end.
TEST(CliJson, FollowedTasksPrintOneEventPerLine) {
    // Chinese is set to show that member names and state values in the JSON stay English.
    ApplyLanguage(kLanguageChinese);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Three retries, reported as "retries" in the retry event below.
    CProgressView view(out, CProgressView::Mode::kJson, 3);
    view.Follow("A");
    CTaskViewInfo record = Record(view_state::kWorking);
    record.completedBytes = 40;
    record.speed = 20;
    // The first update of a task gives a state event and then a progress event.
    view.Update("A", record);
    view.Render();
    view.Render(); // nothing new
    // The error with a 30 s wait gives the retry_wait state and then a retry event. The retry
    // event has no state member, which is why it reads "retry:".
    view.Update("A", Record(view_state::kError, 30, 12030));
    view.Render();
    record = Record(view_state::kCompleted);
    record.completedBytes = 100;
    view.Update("A", record);
    view.Render();
    const std::string text = Printed(out);
    std::fclose(out);

    const std::vector<QJsonObject> events = testing_support::JsonLines(text);
    std::vector<std::string> kinds;
    for (const QJsonObject& event : events) {
        kinds.push_back(event["event"].toString().toStdString() + ":" +
                        event["state"].toString().toStdString());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"state:downloading", "progress:downloading",
                                               "state:retry_wait", "retry:", "state:completed"}))
        << text;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1]["bytes"].toInteger(), 40);
    // (100 − 40) bytes left at 20 bytes per second is 3 seconds.
    EXPECT_EQ(events[1]["remaining_seconds"].toInteger(), 3);
    EXPECT_EQ(events[3]["attempt"].toInt(), 1);
    EXPECT_EQ(events[3]["retries"].toInt(), 3);
    EXPECT_EQ(events[3]["code"].toInt(), 12030);
    EXPECT_EQ(events[4]["id"].toString(), "A");
    EXPECT_EQ(events[4]["path"].toString(), "/s/a.bin");
}
