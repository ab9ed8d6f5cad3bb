/*
 * Checks the application log: the level chosen by a marker in a folder, opening under the folder
 * named by PARVEX_HOME, and closing, which writes every queued line or gives up quietly when
 * nothing can be written.
 */
#include "bridge/app_log.h"
#include "bridge/data_folders.h"
#include "log/sync_my_log.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::ReadLines;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(AppLog, InformationMarkerSwitchesInformationLinesOn) {
    TempDir dir;
    // 2 is the level without a marker. An entry named Information, file or folder alike, lowers it
    // to 1.
    EXPECT_EQ(LogLevelForFolder(dir.Path()), 2);
    std::filesystem::create_directory(dir.File("Information")); // a folder counts as well
    EXPECT_EQ(LogLevelForFolder(dir.Path()), 1);
    std::filesystem::remove(dir.File("Information"));
    WriteFile(dir.File("Information"), "");
    EXPECT_EQ(LogLevelForFolder(dir.Path()), 1);
}

TEST(AppLog, OpeningCreatesTheFoldersAndClosingKeepsEveryQueuedLine) {
    TempDir dir;
    ScopedEnv home("PARVEX_HOME", dir.Path());
    CSyncMyLog* log = OpenAppLog();
    ASSERT_NE(log, nullptr);
    // Opening again returns the same log, and GetAppLog hands out that same one.
    EXPECT_EQ(OpenAppLog(), log);
    EXPECT_EQ(GetAppLog(), log);
    EXPECT_EQ(log->GetLevel(), 2);
    EXPECT_EQ(log->GetLineName(), "Parvex");

    // At level 2 the Info lines are dropped, so the file holds exactly the 50 error lines, each
    // tagged E and with the line name.
    for (int i = 0; i < 50; ++i) {
        log->ErrorFormat("error %d", i);
        log->Info("filtered");
    }
    // Closing must write every queued line before it returns, since the file is read right after.
    CloseAppLog();

    const auto lines = ReadLines(GetLogFilePath());
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_NE(lines.back().find("][E][Parvex]: error 49"), std::string::npos) << lines.back();
}

TEST(AppLog, ALogFolderThatCannotBeCreatedDoesNotStopTheProgram) {
    TempDir dir;
    WriteFile(dir.File("blocker"), "");
    // PARVEX_HOME names a regular file, so no folder can be made beneath it, yet opening must
    // still return a log.
    ScopedEnv home("PARVEX_HOME", dir.File("blocker"));
    CSyncMyLog* log = OpenAppLog();
    ASSERT_NE(log, nullptr);
    log->Error("lost, but harmlessly");
    CloseAppLog(); // returns although nothing can be written
    EXPECT_FALSE(std::filesystem::exists(GetLogFilePath()));
}
