/*
 * Holds the interface texts of two languages as tables that pair a text number with its text, and
 * looks them up by number. Each table is turned into a std::map on first use under its own
 * once_flag, so lookups from several threads all see a complete map; after that, lookups only
 * read. Any language index other than Chinese gets the English table. WithMnemonic and
 * ErrorMessageText build menu labels and error lines on top of looked-up texts.
 */
#include "bridge/lang_text.h"

#include "bridge/language.h"

#include <map>
#include <mutex>

namespace {

// The number is the key GetLangText is called with, and text is a UTF-8 literal. A text exists in
// both languages only when both tables hold its number.
struct Entry {
    int number;
    const char* text;
};

// Entries need not be in numeric order (the 150s come before the 80s), because BuildMap sorts them
// into a map. A number missing from a table makes GetLangText return an empty QString for that
// language. Texts holding %d and %s are format strings. The two texts of one number carry the same
// placeholders in the same order, so one set of values fits either language.
constexpr Entry kChinese[] = {
    {0, "确定"},
    {1, "取消"},
    {2, "提示"},
    {3, "服务器内部错误"},
    {4, "链接下载工具"},
    {5, "添加"},
    {6, "开始"},
    {7, "暂停"},
    {8, "移除"},
    {9, "详情"},
    {10, "请选择要显示详情的文件夹"},
    {11, "文件名"},
    {12, "大小"},
    {13, "添加时间"},
    {14, "进度"},
    {15, "速度"},
    {16, "剩余时间"},
    {17, "等待"},
    {18, "暂停"},
    {19, "完成"},
    {20, "错误"},
    {21, "剩余："},
    {22, "大于1天"},
    {23, "添加下载任务"},
    {24, "链接地址："},
    {25, "链接密码："},
    {26, "（无密码请置空）"},
    {27, "请输入链接地址"},
    {28, "不能从链接下载工具下载该链接"},
    {29, "选择下载文件"},
    {30, "向上"},
    {31, "文件名"},
    {32, "大小"},
    {33, "修改时间"},
    {34, "下载到："},
    {35, "下载"},
    {36, "请选择要下载的文件"},
    {37, "请选择下载路径"},
    {38, "创建保存路径失败（%d）：%s"},
    {39, "任务详情"},
    {40, "错误（%d）"},
    {41, "完成（%d）"},
    {42, "正在（%d）"},
    {43, "无效的链接地址！"},
    {44, "无效的提取码！（%d）"},
    {45, "不能从链接下载工具下载该链接"},
    {46, "正在加载，请稍后。。。。"},
    {47, "链接中没有这一项：%s"},
    {48, "服务器返回的文件名无效：%s"},
    {49, "%s：失败（%d）：%s"},
    {50, "全部完成。文件在：%s"},
    {51, "没有任务"},
    {52, "没有这个任务：%s"},
    {53, "无法添加任务：%s"},
    {54, "正在读取链接内容。。。"},
    {55, "准备中"},
    {56, "已中断。运行 parvex-cli resume 可继续下载。"},
    {57, "用法：parvex-cli [选项] 命令\n"
         "\n"
         "命令：\n"
         "  list 链接地址        列出链接中的文件和文件夹\n"
         "  get 链接地址 [--to 文件夹] [--select 路径 ...]\n"
         "      下载链接（默认下载整个链接）到文件夹（默认当前文件夹），直到全部完成或失败\n"
         "  status               显示未完成的任务\n"
         "  resume [任务编号 ...] 继续下载未完成的任务（不带编号时跳过已暂停的任务）\n"
         "  pause 任务编号       暂停任务\n"
         "  remove 任务编号      移除任务（已下载完成的文件保留）\n"
         "\n"
         "链接密码（list、get），按以下顺序：\n"
         "  --password-file 文件 文件的第一行\n"
         "  --password -         从标准输入读取一行\n"
         "  --password 密码      直接给出密码（其他用户可在进程列表中看到）\n"
         "  PARVEX_PASSWORD      未用选项给出密码时使用此环境变量\n"
         "  在终端中运行时，需要密码的链接会提示输入。\n"
         "\n"
         "选项：\n"
         "  --retries 次数       get、resume：失败的任务跟随下载引擎自动重试，最多重试此次数\n"
         "                       （默认 5；0 表示第一次失败即结束）\n"
         "  --limit-rate 速率    get、resume：所有下载合计每秒最多读取的字节数，可加单位 K、M、G\n"
         "                       （KiB/s、MiB/s、GiB/s），如 500K、2M、1.5M（默认不限速）\n"
         "  --json               list、get、resume、status：在标准输出上每行输出一个 JSON 对象，\n"
         "                       提示信息输出到标准错误\n"
         "  --data-dir 文件夹    数据文件夹（设置、日志、任务数据库）\n"
         "  --lang en|cn         界面语言（默认：已保存的设置，否则跟随系统区域设置）\n"
         "  --ca-file 文件       信任此证书文件签发的服务器证书\n"
         "  --insecure           不验证服务器证书\n"
         "  --help               显示本说明\n"
         "  --version            显示版本\n"
         "\n"
         "退出状态：0 全部完成；1 有任务失败；2 参数错误；3 无法打开链接；130 被中断（Ctrl-C 或 "
         "SIGTERM）。\n"},
    {58, "此链接需要密码，请用 --password 提供"},
    {59, "已添加：%s → %s"},
    {60, "已暂停：%s"},
    {61, "已移除：%s"},
    {62, "完成 %d 个，失败 %d 个"},
    {63, "另一个程序实例正在使用此数据文件夹"},
    {64, "未知的参数：%s"},
    {65, "%s 需要一个值"},
    {66, "缺少链接地址"},
    {67, "缺少任务编号"},
    {68, "--lang 只能是 en 或 cn"},
    {69, "运行 parvex-cli --help 查看用法"},
    {70, "缺少命令"},
    {71, "未知的命令：%s"},
    {72, "下载引擎没有及时响应"},
    {150, "错误：%s；第 %d/%d 次重试将在 %d 秒后开始"},
    {151, "完成 %d 个，失败 %d 个，暂停 %d 个"},
    {152, "无法读取密码文件：%s"},
    {153, "已中断。"},
    {154, "--retries 只能是 0 到 100 之间的整数：%s"},
    {155, "--limit-rate 只能是正数（字节/秒），可加单位 K、M 或 G 表示 KiB/s、MiB/s 或 GiB/s"
          "（如 500K、2M、1.5M）：%s"},
    {80, "此链接需要密码，请输入链接密码"},
    {81, "“%s”尚未下载完成。确定要移除吗？"},
    {82, "%d 个任务尚未下载完成。确定要移除吗？"},
    {83, "保留已下载的部分"},
    {84, "还有 %d 个任务正在下载。确定要退出吗？下次启动时会继续下载。"},
    {85, "退出"},
    {86, "打开"},
    {87, "打开所在文件夹"},
    {88, "复制链接"},
    {89, "关于 Parvex(&A)..."},
    {90, "链接下载工具，1.0.0.0"},
    {91, "无法打开：%s"},
    {92, "关于 Parvex"},
    {93, "还有 1 个任务正在下载。确定要退出吗？下次启动时会继续下载。"},
    {120, "%d/%d 个文件"},
    {121, "速度：%s"},
    {122, "下载中：%d"},
    {123, "等待中：%d"},
    {130, "无法创建文件夹：%s"},
    {131, "未能读取 %s 下的全部内容，其中的文件都没有添加"},
    {135, "无法连接服务（%d %s），%d 秒后重试"},
    {136, "服务出错（HTTP %d），%d 秒后重试"},
    {160, "显示窗口"},
    {161, "隐藏窗口"},
    {162, "全部暂停"},
    {163, "全部开始"},
    {164, "还有下载正在进行。关闭窗口后，Parvex 在系统托盘中继续下载，还是退出？"},
    {165, "在托盘中继续"},
    {166, "不再询问"},
    {170, "下载完成"},
    {171, "下载失败"},
    {172, "%d 个下载已完成"},
    {173, "%d 个下载失败"},
    {174, "下载结束：%d 个已完成，%d 个失败"},
    {175, "打开文件夹"},
    {180, "设置"},
    {181, "语言："},
    {182, "默认保存位置："},
    {183, "浏览..."},
    {184, "自动重试失败的下载"},
    {185, "限制下载速度："},
    {186, "下载时关闭窗口，程序在系统托盘中继续运行"},
    {187, "下载完成或失败时通知我"},
    {188, "下载限速必须是大于 0 的数字"},
    {189, "限速：%s"},
};

// Uses the same numbers as the Chinese table; number 57 is the whole usage text as one entry, with
// its own line breaks.
constexpr Entry kEnglish[] = {
    {0, "OK"},
    {1, "Cancel"},
    {2, "Tips"},
    {3, "Internal error"},
    {4, "Parvex"},
    {5, "Add"},
    {6, "Start"},
    {7, "Pause"},
    {8, "Remove"},
    {9, "Detail"},
    {10, "Please select the folder first"},
    {11, "FileName"},
    {12, "Size"},
    {13, "AddTime"},
    {14, "Progress"},
    {15, "Speed"},
    {16, "RemainTime"},
    {17, "Wait"},
    {18, "Pause"},
    {19, "Complete"},
    {20, "Error"},
    {21, "Remain："},
    {22, "more than 1 day"},
    {23, "Add Download Task"},
    {24, "Send Link URL："},
    {25, "Send Link Password："},
    {26, "（Keep empty if password not exist）"},
    {27, "Please input send link URL"},
    {28, "Can't download the Outer Chain from the Download Tool"},
    {29, "Select Download files"},
    {30, "UP"},
    {31, "FileName"},
    {32, "Size"},
    {33, "ModifyTime"},
    {34, "Save To："},
    {35, "Download"},
    {36, "Please select downloaded files "},
    {37, "Please select saved path"},
    {38, "Fail to create saved path（%d）：%s"},
    {39, "Task Detail"},
    {40, "Error（%d）"},
    {41, "Complete（%d）"},
    {42, "Downloading（%d）"},
    {43, "Invalid Link!"},
    {44, "invalid password （%d）"},
    {45, "Cannot download the link from the Link Download Tool"},
    {46, "Loading, please wait..."},
    {47, "The link has no item %s"},
    {48, "Invalid file name from the server: %s"},
    {49, "%s: failed（%d）：%s"},
    {50, "All done. The files are in %s"},
    {51, "No tasks"},
    {52, "No task with the id %s"},
    {53, "Could not add a task for %s"},
    {54, "Listing the link..."},
    {55, "Preparing"},
    {56, "Interrupted. Run parvex-cli resume to continue."},
    {57,
     "Usage: parvex-cli [options] command\n"
     "\n"
     "Commands:\n"
     "  list LINK            list the files and folders of a share link\n"
     "  get LINK [--to DIR] [--select PATH ...]\n"
     "      download the link (all of it by default) into DIR (default: the current\n"
     "      folder) and follow the downloads until every one completed or failed\n"
     "  status               show the unfinished tasks\n"
     "  resume [ID ...]      continue the unfinished tasks (without ids, paused ones stay paused)\n"
     "  pause ID             pause a task\n"
     "  remove ID            remove a task (files already finished are kept)\n"
     "\n"
     "The link's password (list, get), in this order:\n"
     "  --password-file FILE the first line of FILE\n"
     "  --password -         one line read from standard input\n"
     "  --password P         the password itself (other users see it in the process list)\n"
     "  PARVEX_PASSWORD      this environment variable, when no option gives one\n"
     "  On a terminal, a link that needs a password asks for it.\n"
     "\n"
     "Options:\n"
     "  --retries N          get, resume: follow the engine's automatic retries of a failed\n"
     "                       task up to N times (default 5; 0: end at the first failure)\n"
     "  --limit-rate RATE    get, resume: read at most RATE bytes per second over all downloads\n"
     "                       together; K, M or G after the number: KiB/s, MiB/s or GiB/s\n"
     "                       (500K, 2M, 1.5M; default: no limit)\n"
     "  --json               list, get, resume, status: one JSON object per line on standard\n"
     "                       output; messages go to standard error\n"
     "  --data-dir DIR       data folder (settings, log, task databases)\n"
     "  --lang en|cn         language of the messages (default: the setting, else the locale)\n"
     "  --ca-file FILE       trust server certificates issued by this CA file\n"
     "  --insecure           do not verify server certificates\n"
     "  --help               show this text\n"
     "  --version            show the version\n"
     "\n"
     "Exit status: 0 all completed; 1 a task failed; 2 bad arguments; 3 the link could not be\n"
     "opened; 130 interrupted (Ctrl-C or SIGTERM).\n"},
    {58, "This link needs a password: give it with --password"},
    {59, "Added: %s → %s"},
    {60, "Paused: %s"},
    {61, "Removed: %s"},
    {62, "%d completed, %d failed"},
    {63, "Another copy of the program is already using this data folder"},
    {64, "Unknown argument: %s"},
    {65, "%s needs a value"},
    {66, "The link address is missing"},
    {67, "The task id is missing"},
    {68, "--lang takes en or cn"},
    {69, "Run parvex-cli --help for usage"},
    {70, "No command given"},
    {71, "Unknown command: %s"},
    {72, "The download engine did not answer in time"},
    {150, "Error: %s; retry %d/%d in %d s"},
    {151, "%d completed, %d failed, %d paused"},
    {152, "Could not read the password file: %s"},
    {153, "Interrupted."},
    {154, "--retries takes a whole number from 0 to 100: %s"},
    {155, "--limit-rate takes a positive number of bytes per second, optionally followed by K, M "
          "or G for KiB/s, MiB/s or GiB/s (500K, 2M, 1.5M): %s"},
    {80, "This link needs a password. Please enter it."},
    {81, "“%s” is not finished. Remove it?"},
    {82, "%d tasks are not finished. Remove them?"},
    {83, "Keep the part downloaded so far"},
    {84, "%d downloads are still running. Quit anyway? They continue when Parvex starts again."},
    {85, "Quit"},
    {86, "Open"},
    {87, "Open containing folder"},
    {88, "Copy link"},
    {89, "&About Parvex..."},
    {90, "Link download tool, 1.0.0.0"},
    {91, "Could not open %s"},
    {92, "About Parvex"},
    {93, "A download is still running. Quit anyway? It continues when Parvex starts again."},
    {120, "%d/%d files"},
    {121, "Speed: %s"},
    {122, "Downloading: %d"},
    {123, "Waiting: %d"},
    {130, "Could not create the folder %s"},
    {131, "Not everything below %s could be listed: none of its files were added"},
    {135, "Could not reach the service (%d %s); trying again in %d s"},
    {136, "The service failed (HTTP %d); trying again in %d s"},
    {160, "Show window"},
    {161, "Hide window"},
    {162, "Pause all"},
    {163, "Start all"},
    {164, "Downloads are still running. Keep Parvex running in the system tray so they go on, "
          "or quit?"},
    {165, "Keep running"},
    {166, "Don't ask again"},
    {170, "Download completed"},
    {171, "Download failed"},
    {172, "%d downloads completed"},
    {173, "%d downloads failed"},
    {174, "Downloads finished: %d completed, %d failed"},
    {175, "Open folder"},
    {180, "Settings"},
    {181, "Language:"},
    {182, "Default save folder:"},
    {183, "Browse..."},
    {184, "Retry failed downloads automatically"},
    {185, "Limit the download speed:"},
    {186, "Closing the window during downloads keeps Parvex running in the system tray"},
    {187, "Notify me when a download completes or fails"},
    {188, "The speed limit must be a number greater than 0"},
    {189, "Limit: %s"},
};

using TextMap = std::map<int, QString>;

// map[] assigns, so if a number appeared twice the later entry would win. Each text is decoded
// from UTF-8 once here, and lookups afterwards only copy the QString.
template <std::size_t N>
TextMap BuildMap(const Entry (&entries)[N]) {
    TextMap map;
    for (const Entry& entry : entries) {
        map[entry.number] = QString::fromUtf8(entry.text);
    }
    return map;
}

// Filled once per language on first use; the windows and the command-line front end look texts
// up from more than one thread (listing threads format messages too), so the fill is guarded.
const TextMap& MapFor(int languageIndex) {
    static std::once_flag chineseOnce;
    static std::once_flag englishOnce;
    static TextMap chinese;
    static TextMap english;
    // Only kLanguageChinese selects Chinese; any other index, including one out of range, falls
    // back to English.
    if (languageIndex == kLanguageChinese) {
        // call_once runs the fill exactly once even when threads race; the others wait until it
        // has finished and then read the filled map.
        std::call_once(chineseOnce, [] { chinese = BuildMap(kChinese); });
        return chinese;
    }
    std::call_once(englishOnce, [] { english = BuildMap(kEnglish); });
    return english;
}

} // namespace

QString GetLangText(int number) {
    // Reads the current language index on every call, so a language switch shows in the next
    // lookup with no cache to clear.
    return GetLangText(number, GetLanguageIndex());
}

QString GetLangText(int number, int languageIndex) {
    const TextMap& map = MapFor(languageIndex);
    const auto found = map.find(number);
    // An unknown number gives an empty QString rather than any marker text.
    return found != map.end() ? found->second : QString();
}

QString WithMnemonic(const QString& text, char letter) {
    // The search ignores case, so "Settings" with 's' becomes "&Settings". A text without the
    // letter, such as a Chinese label, gets "(&S)" appended instead.
    const qsizetype at = text.indexOf(QLatin1Char(letter), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        return text.left(at) + u'&' + text.mid(at);
    }
    return text + QStringLiteral("(&") + QLatin1Char(letter) + u')';
}

QString ErrorMessageText(const QString& message, int code) {
    // An empty message falls back to the internal-error text of the current language. For example,
    // "Timeout" with code 7 gives "Timeout(7)".
    const QString shown = message.isEmpty() ? GetLangText(lang_text::kInternalError) : message;
    return shown + u'(' + QString::number(code) + u')';
}
