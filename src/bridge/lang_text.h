#pragma once

#include <QString>

// Interface texts by number, in the current language. Every number the front ends look up is
// named here once; the tables in lang_text.cpp hold each in both languages. The windows' texts
// came first (0 to 46) and parvex-cli's next (47 to 72); later groups start at round numbers,
// and either front end uses any text that fits.
namespace lang_text {
inline constexpr int kOk = 0;
inline constexpr int kCancel = 1;
inline constexpr int kTips = 2;
inline constexpr int kInternalError = 3;
// The main window's buttons, in their order, and the same actions in the list's menu.
inline constexpr int kAdd = 5;
inline constexpr int kStart = 6;
inline constexpr int kPause = 7;
inline constexpr int kRemove = 8;
inline constexpr int kDetail = 9;
inline constexpr int kSelectFolderForDetail = 10;
// A task list's column titles, in the columns' order.
inline constexpr int kColumnName = 11;
inline constexpr int kColumnSize = 12;
inline constexpr int kColumnAdded = 13;
inline constexpr int kColumnProgress = 14;
// A task's state as a list (or parvex-cli) shows it.
inline constexpr int kStateWaiting = 17;
inline constexpr int kStatePaused = 18;
inline constexpr int kStateComplete = 19;
inline constexpr int kStateError = 20;
inline constexpr int kRemaining = 21; // "Remaining: ", before the time left
inline constexpr int kMoreThanADay = 22;
// The add dialog; parvex-cli asks for a password with the same label.
inline constexpr int kAddTitle = 23;
inline constexpr int kLinkAddressLabel = 24;
inline constexpr int kLinkPasswordLabel = 25;
inline constexpr int kNoPasswordHint = 26;
inline constexpr int kEnterLinkAddress = 27;
inline constexpr int kOuterChainRefused = 28;
// The window choosing what of a link to download.
inline constexpr int kSelectFilesTitle = 29;
inline constexpr int kSelectFilesUp = 30;
inline constexpr int kSelectFilesName = 31;
inline constexpr int kSelectFilesSize = 32;
inline constexpr int kSelectFilesModified = 33;
inline constexpr int kSelectFilesSaveTo = 34;
inline constexpr int kSelectFilesDownload = 35;
inline constexpr int kSelectFiles = 36;
inline constexpr int kSelectSavePath = 37;
inline constexpr int kCreateSavePathFailed = 38;
// The task detail window: its title and its tabs' titles "Error（%d）", "Complete（%d）",
// "Downloading（%d）" in the tabs' order.
inline constexpr int kDetailTitle = 39;
inline constexpr int kDetailErrorTab = 40;
inline constexpr int kDetailCompleteTab = 41;
inline constexpr int kDetailRunningTab = 42;
inline constexpr int kInvalidLink = 43;
inline constexpr int kLoginOnlyLink = 45;
inline constexpr int kLoading = 46;

// The command-line front end's own texts.
inline constexpr int kCliUnknownItem = 47;
inline constexpr int kCliInvalidName = 48;
inline constexpr int kCliTaskFailed = 49;
inline constexpr int kCliAllDone = 50;
inline constexpr int kCliNoTasks = 51;
inline constexpr int kCliUnknownTask = 52;
inline constexpr int kCliTaskNotAdded = 53;
inline constexpr int kCliListing = 54;
inline constexpr int kPreparing = 55; // a task's state, in both front ends
inline constexpr int kCliInterrupted = 56;
inline constexpr int kCliUsage = 57;
inline constexpr int kCliPasswordNeeded = 58;
inline constexpr int kCliAdded = 59;
inline constexpr int kCliPaused = 60;
inline constexpr int kCliRemoved = 61;
inline constexpr int kCliSummary = 62;
inline constexpr int kDataFolderInUse = 63;
inline constexpr int kCliUnknownArgument = 64;
inline constexpr int kCliMissingValue = 65;
inline constexpr int kCliMissingLink = 66;
inline constexpr int kCliMissingTaskId = 67;
inline constexpr int kCliBadLanguage = 68;
inline constexpr int kCliSeeHelp = 69;
inline constexpr int kCliMissingCommand = 70;
inline constexpr int kCliUnknownCommand = 71;
inline constexpr int kCliEngineSlow = 72;
// parvex-cli: following retries, password sources, interruptions.
inline constexpr int kCliRetryWait = 150;     // "Error: %s; retry %d/%d in %d s"
inline constexpr int kCliSummaryPaused = 151; // "%d completed, %d failed, %d paused"
inline constexpr int kCliPasswordFileUnreadable = 152;
inline constexpr int kCliInterruptedIdle = 153; // interrupted before any download started
inline constexpr int kCliBadRetries = 154;
inline constexpr int kCliBadLimitRate = 155;

// The windows' texts added for confirmations, open actions and the about box.
inline constexpr int kPasswordNeeded = 80;
inline constexpr int kConfirmRemoveOne = 81;
inline constexpr int kConfirmRemoveMany = 82;
inline constexpr int kKeepDownloadedPart = 83;
inline constexpr int kConfirmQuit = 84;
inline constexpr int kQuit = 85;
inline constexpr int kOpen = 86;
inline constexpr int kOpenContainingFolder = 87;
inline constexpr int kCopyLink = 88;
inline constexpr int kAboutMenu = 89;
inline constexpr int kAboutVersion = 90;
inline constexpr int kOpenFailed = 91;
inline constexpr int kAboutTitle = 92;
inline constexpr int kConfirmQuitOne = 93;
// The main window's list and status bar.
inline constexpr int kFolderFiles = 120;   // "%d/%d files": done and total
inline constexpr int kStatusSpeed = 121;   // "Speed: %s"
inline constexpr int kStatusRunning = 122; // "Downloading: %d"
inline constexpr int kStatusWaiting = 123; // "Waiting: %d"
// A local folder of a folder downloaded file by file could not be made: "%s" is its path.
inline constexpr int kFolderNotMade = 130;
// A folder to be downloaded file by file could not be listed whole: "%s" is its service path.
inline constexpr int kFolderNotListed = 131;
// Opening a link from the command line waits and tries again after a passing failure.
inline constexpr int kRetryUnreachable = 135;   // code, message, seconds
inline constexpr int kRetryServiceFailed = 136; // HTTP status, seconds
// The tray icon's menu (its Quit is kQuit) and the question the first close to it asks.
inline constexpr int kTrayShowWindow = 160;
inline constexpr int kTrayHideWindow = 161;
inline constexpr int kTrayPauseAll = 162;
inline constexpr int kTrayStartAll = 163;
inline constexpr int kCloseToTrayQuestion = 164;
inline constexpr int kKeepRunning = 165;
inline constexpr int kDontAskAgain = 166;
// Desktop notifications of finished downloads: one task's titles (its name is the body), and
// the summaries of several that finished within a second.
inline constexpr int kNoticeCompleted = 170;
inline constexpr int kNoticeFailed = 171;
inline constexpr int kNoticeManyCompleted = 172; // "%d downloads completed"
inline constexpr int kNoticeManyFailed = 173;    // "%d downloads failed"
inline constexpr int kNoticeMixed = 174;         // "Downloads finished: %d completed, %d failed"
inline constexpr int kNoticeOpenFolder = 175;    // the notification's action
// The settings dialog.
inline constexpr int kSettings = 180;
inline constexpr int kSettingsLanguage = 181;
inline constexpr int kSettingsSaveFolder = 182;
inline constexpr int kSettingsBrowse = 183;
inline constexpr int kSettingsAutoRetry = 184;
inline constexpr int kSettingsLimitSpeed = 185;
inline constexpr int kSettingsCloseToTray = 186;
inline constexpr int kSettingsNotifications = 187;
inline constexpr int kSettingsBadLimit = 188;
inline constexpr int kStatusLimit = 189; // "Limit: %s", after the status bar's counts

} // namespace lang_text

// The text `number` in the current language (1 Chinese, anything else English); empty for a
// number the table does not hold.
QString GetLangText(int number);
// The same in the language `languageIndex`.
QString GetLangText(int number, int languageIndex);

// A format text of the table filled printf-style: "%s" takes UTF-8 (QString::toUtf8), "%d" an
// int.
template <typename... Args>
QString LangFormat(int number, Args... args) {
    // The formats are the table's own constants, each checked by the tests with its arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return QString::asprintf(GetLangText(number).toUtf8().constData(), args...);
#pragma GCC diagnostic pop
}

// A button or menu text with an Alt+`letter` mnemonic: on the letter's first occurrence when
// the text holds it, else appended as "(&X)" (the Chinese convention).
QString WithMnemonic(const QString& text, char letter);

// How the front end shows a failed request: "%s(%d)" with the message, or kInternalError when the
// message is empty, and the code.
QString ErrorMessageText(const QString& message, int code);
