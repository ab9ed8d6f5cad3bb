// parvex-screenshots OUTDIR: renders the main window, the add and selection dialogs and the
// detail dialog in English and Chinese into PNG files, over an engine on a temporary data
// folder and the in-process service with the demo scenario.
#include "demo_records.h"

#include "bridge/engine_bridge.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "scenario.h"
#include "service_server.h"
#include "tracking/task_actions.h"
#include "widgets/add_dlg.h"
#include "widgets/confirm_box.h"
#include "widgets/detail_dlg.h"
#include "widgets/file_icon_list.h"
#include "widgets/parvex_dlg.h"
#include "widgets/select_file.h"
#include "widgets/settings_dlg.h"
#include "widgets/sub_dlg_task_list.h"
#include "widgets/x_list_ctrl.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// How long a window may take to be exposed on screen before its picture is given up.
constexpr auto kShowDeadline = 10s;
// The longer allowance for the selection dialog, which waits for listings from the local service.
constexpr auto kListingDeadline = 30s;
// Wakes the event loop while a condition that no event signals is polled.
constexpr auto kPollTick = 20ms;
// A fixed port keeps the link in the pictures the same from run to run; any free one will do.
constexpr int kPreferredPort = 47080;
// Code and password of the demo link; the code is also the last part of the link address written
// into the settings.
constexpr char kDemoCode[] = "demo2024";
constexpr char kDemoPassword[] = "parvex";
// Rows of the demo link's folder that the selection picture shows checked.
const QStringList kCheckedNames = {QStringLiteral("summary.txt"), QStringLiteral("2024")};

constexpr int kRemoveText = 8;
const QColor kDesktopColour(0x5a, 0x6b, 0x7d);
// Columns of the selection dialog's list: the checkbox and the file name.
constexpr int kCheckColumn = 0;
constexpr int kNameColumn = 1;

void Fail(const std::string& what) {
    std::fprintf(stderr, "parvex-screenshots: %s\n", what.c_str());
}

// Delivers events until `condition` holds or the deadline passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    // The running timer delivers an event every tick, so WaitForMoreEvents returns and the
    // condition is checked again even when nothing else happens.
    QTimer tick;
    tick.start(kPollTick);
    const QDeadlineTimer end(deadline);
    while (!condition()) {
        if (end.hasExpired()) {
            // One last check, so a condition that became true just as time ran out still counts.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets pending layout requests, delayed item layouts and repaints run.
void Settle() {
    // Three rounds, because work posted while one round runs, such as a relayout after a resize,
    // is handled only by the next round.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class Shooter {
public:
    // The output folder already exists; main creates it before any Shooter is made.
    explicit Shooter(QDir outDir) : m_outDir(std::move(outDir)) {}

    // Shows the window, waits until it is on screen and laid out, and writes it as NAME.png.
    void Shoot(QWidget& window, const QString& name) {
        // Raised so the window is mapped and on top before the exposure wait.
        window.show();
        window.raise();
        const bool exposed = WaitFor(
            [&window] {
                return window.windowHandle() != nullptr && window.windowHandle()->isExposed();
            },
            kShowDeadline);
        if (!exposed) {
            Fail(name.toStdString() + ": the window was never shown");
            m_failed = true;
            return;
        }
        Settle();
        const QString file = m_outDir.filePath(name + QStringLiteral(".png"));
        // grab renders the widget itself, so other windows lying over it do not appear in this
        // picture.
        if (!window.grab().save(file, "PNG")) {
            Fail("cannot write " + file.toStdString());
            m_failed = true;
            return;
        }
        // Each written file's path goes to standard output, one per line. A failure marks the run
        // failed but lets later pictures go on.
        std::printf("%s\n", qPrintable(file));
    }

    // Several windows shown together (a menu or a dialog over the main window), each drawn
    // where it sits, the later over the earlier, on a plain desktop colour.
    void ShootTogether(const std::vector<QWidget*>& windows, const QString& name) {
        // The bounding box of every window's geometry gives the picture's size and its origin on
        // screen.
        QRect area;
        for (QWidget* window : windows) {
            window->show();
            window->raise();
            const bool exposed = WaitFor(
                [window] {
                    return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
                },
                kShowDeadline);
            if (!exposed) {
                // Stops at the first window that never appears; no picture is written for this
                // name.
                Failed(name.toStdString() + ": a window was never shown");
                return;
            }
            // Collected only after the window is exposed, when its geometry reflects where it was
            // placed.
            area |= window->geometry();
        }
        Settle();
        const QString file = m_outDir.filePath(name + QStringLiteral(".png"));
        QPixmap picture(area.size());
        // Parts of the box covered by no window show this plain colour.
        picture.fill(kDesktopColour);
        {
            QPainter painter(&picture);
            for (QWidget* window : windows) {
                // Each grab is drawn at its window's offset from the box's corner, in list order,
                // so later windows cover earlier ones.
                painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
            }
        }
        if (!picture.save(file, "PNG")) {
            Failed("cannot write " + file.toStdString());
            return;
        }
        std::printf("%s\n", qPrintable(file));
    }

    void Failed(const std::string& what) {
        Fail(what);
        m_failed = true;
    }
    bool AnyFailed() const { return m_failed; }

private:
    QDir m_outDir;
    bool m_failed = false;
};

constexpr QPoint kMainWindowAt(16, 16);

void FillMainWindow(CParvexDlg& window) {
    // The same corner for every main window, which the detail-over-main picture offsets from.
    window.move(kMainWindowAt);
    for (const demo_records::Keyed& row : demo_records::Tasks()) {
        window.TaskList().Apply(row.key, row.record);
    }
}

void ShootMainWindow(Shooter& shooter, CEngineBridge* bridge, const QString& lang) {
    // Each picture gets a main window of its own, destroyed when the function returns.
    CParvexDlg window(nullptr, bridge);
    FillMainWindow(window);
    shooter.Shoot(window, QStringLiteral("main-window-") + lang);
}

// The context menu of the downloading folder, at its row.
void ShootTaskMenu(Shooter& shooter, CEngineBridge* bridge, const QString& lang) {
    CParvexDlg window(nullptr, bridge);
    FillMainWindow(window);
    window.show();
    Settle();
    CXListCtrl& list = window.TaskList().List();
    // Selects the first row, the downloading folder from demo_records::Tasks, before the menu is
    // built.
    list.SelectRow(0);
    const std::unique_ptr<QMenu> menu = window.NewTaskMenu();
    // The first row's rectangle in viewport coordinates, mapped to global ones below because the
    // menu is a top-level window.
    const QRect row = list.visualRect(list.model()->index(0, 0));
    // Placed 40 pixels right of the row's centre, as if the row had been right-clicked there.
    menu->move(list.viewport()->mapToGlobal(row.center() + QPoint(40, 0)));
    shooter.ShootTogether({&window, menu.get()}, QStringLiteral("main-menu-") + lang);
}

// Remove on the paused download: the question before it goes.
void ShootRemoveQuestion(Shooter& shooter, CEngineBridge* bridge, const QString& lang) {
    CParvexDlg window(nullptr, bridge);
    FillMainWindow(window);
    const std::vector<demo_records::Keyed> tasks = demo_records::Tasks();
    // demo_records::Tasks holds exactly one paused row, so the search finds it.
    const auto paused = std::find_if(tasks.begin(), tasks.end(), [](const auto& row) {
        return row.record.viewState == view_state::kPaused;
    });
    const std::unique_ptr<QMessageBox> box =
        NewQuestionBox(&window, task_actions::RemoveQuestion({paused->record}), kRemoveText, true);
    window.show();
    Settle();
    // Sized before centring, since its rect is used to put its centre on the main window's centre.
    box->adjustSize();
    box->move(window.geometry().center() - box->rect().center());
    shooter.ShootTogether({&window, box.get()}, QStringLiteral("confirm-remove-") + lang);
}

void ShootAddDialog(Shooter& shooter, CEngineBridge* bridge, const QString& lang) {
    CAddDlg dialog(nullptr, bridge);
    shooter.Shoot(dialog, QStringLiteral("add-dialog-") + lang);
}

void ShootSettingsDialog(Shooter& shooter, CEngineBridge* bridge, const QString& lang) {
    CSettingsDlg dialog(nullptr, bridge);
    shooter.Shoot(dialog, QStringLiteral("settings-dialog-") + lang);
}

void ShootSelectDialog(Shooter& shooter, CEngineBridge* bridge, const QString& serviceAddress,
                       const QString& token, const QString& lang) {
    const QString name = QStringLiteral("select-dialog-") + lang;
    // Opens the demo link through the local service with the token from AuthenticateLink.
    CSelectFile dialog(serviceAddress, QString::fromLatin1(kDemoCode), token, nullptr, bridge);
    // The list and path box are found by object name; without them the picture cannot be set up.
    auto* items = dialog.findChild<CXListCtrl*>(QStringLiteral("items"));
    auto* currentPath = dialog.findChild<QLineEdit*>(QStringLiteral("currentPath"));
    if (items == nullptr || currentPath == nullptr) {
        shooter.Failed(name.toStdString() + ": the dialog's list or path box is missing");
        return;
    }
    dialog.show();
    // The listing must finish and its first row must have a checkbox; a negative value from
    // GetCheckbox is taken as no listed row.
    if (!WaitFor([&] { return !dialog.IsLoading(); }, kListingDeadline) ||
        items->GetCheckbox(0, kCheckColumn) < 0) {
        shooter.Failed(name.toStdString() + ": the link was not listed");
        return;
    }
    // Into the link's folder, as a double click on its row does.
    emit items->doubleClicked(items->model()->index(0, kNameColumn));
    // The path box leaving the root is taken as the sign that the folder opened.
    if (!WaitFor([&] { return currentPath->text() != QStringLiteral("/"); }, kListingDeadline)) {
        shooter.Failed(name.toStdString() + ": the link's folder did not open");
        return;
    }
    // Checks only the rows whose name is in kCheckedNames; other rows keep their state.
    for (int row = 0; row < items->GetItemCount(); ++row) {
        if (kCheckedNames.contains(items->GetItemText(row, kNameColumn))) {
            items->SetCheckbox(row, kCheckColumn, 1);
        }
    }
    shooter.Shoot(dialog, name);
}

void FillDetailDialog(CDetailDlg& dialog) {
    // Each panel, from the failed tab to the in-progress tab, is given every sub-task record, not
    // only those of its own state.
    for (int tab = CDetailDlg::kFailedTab; tab <= CDetailDlg::kInProgressTab; ++tab) {
        for (const demo_records::Keyed& row : demo_records::SubTasks()) {
            dialog.Panel(tab).Apply(row.key, row.record);
        }
    }
}

void ShootDetailDialog(Shooter& shooter, CEngineBridge* bridge, const QString& lang) {
    CDetailDlg dialog(demo_records::DetailTask(), bridge, 500ms);
    FillDetailDialog(dialog);
    // Indexed by the tab number itself, so the tabs must be numbered from 0 in this order.
    const char* tabNames[] = {"error", "complete", "downloading"};
    for (int tab = CDetailDlg::kFailedTab; tab <= CDetailDlg::kInProgressTab; ++tab) {
        dialog.Tabs().setCurrentIndex(tab);
        // The same dialog is shown again for each tab, giving names such as detail-en-error.
        shooter.Shoot(dialog, QStringLiteral("detail-%1-%2").arg(lang, tabNames[tab]));
    }
}

// The detail window as it opens: a window of its own over the main window.
void ShootDetailOverMain(Shooter& shooter, CEngineBridge* bridge, const QString& lang) {
    CParvexDlg window(nullptr, bridge);
    FillMainWindow(window);
    CDetailDlg dialog(demo_records::DetailTask(), bridge, 500ms);
    FillDetailDialog(dialog);
    dialog.Tabs().setCurrentIndex(CDetailDlg::kInProgressTab);
    // Offset from the main window's corner so both windows show in the combined picture.
    dialog.move(kMainWindowAt + QPoint(160, 120));
    shooter.ShootTogether({&window, &dialog}, QStringLiteral("detail-over-main-") + lang);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: parvex-screenshots OUTDIR\n");
        return 2;
    }
    // Settings, logs and task databases go to a folder of the tool's own, never the user's.
    QTemporaryDir home;
    if (!home.isValid()) {
        Fail("cannot create a temporary folder");
        return 1;
    }
    qputenv("PARVEX_HOME", home.path().toUtf8());

    QApplication application(argc, argv);
    // The output folder is taken in the local 8-bit encoding of the command line and created if
    // missing.
    QDir outDir(QString::fromLocal8Bit(argv[1]));
    if (!outDir.mkpath(QStringLiteral("."))) {
        Fail("cannot create " + outDir.path().toStdString());
        return 1;
    }

    parvex_service::Scenario scenario;
    std::string error;
    if (!parvex_service::LoadScenarioFile(PARVEX_DEMO_SCENARIO, scenario, error)) {
        Fail("demo scenario: " + error);
        return 1;
    }
    parvex_service::ServiceServer service(std::move(scenario));
    // The fixed port first; if it is taken, port 0 lets the system choose any free one.
    if (!service.Start(kPreferredPort) && !service.Start(0)) {
        Fail("the service did not start: " + service.LastError());
        return 1;
    }
    const QString serviceAddress = QString::fromStdString(service.BaseUrl());
    // The link the add dialog shows, pointing at the in-process service.
    const QString demoLink = serviceAddress + QStringLiteral("/link/view/") + kDemoCode;
    // Written before the engine starts, so it starts with the demo link and save folder.
    WriteSetting(kSettingDeliveryUrl, demoLink.toStdString());
    WriteSetting(kSettingSavePath, demo_records::kSaveFolder);

    FileIconList::Create();
    // Created after the icon list and shut down before the icon list is destroyed at the end.
    CEngineBridge* bridge = CEngineBridge::Instance();
    if (const int code = bridge->Start(); code != 0) {
        Fail("the engine did not start: " + std::to_string(code));
        return 1;
    }
    // Shown by the settings dialog only: the engine started without it.
    WriteSetting(kSettingDownloadLimit, "2097152");
    BridgeStatus status;
    // Done once for all languages; the token is reused by each selection picture.
    const QString token = bridge->AuthenticateLink(serviceAddress, QString::fromLatin1(kDemoCode),
                                                   QString::fromLatin1(kDemoPassword), status);

    Shooter shooter(outDir);
    // A refused link fails the run, but the other pictures are still taken; only the selection
    // dialog needs the token.
    if (token.isEmpty()) {
        shooter.Failed("the demo link was refused: " + std::to_string(status.code) + " " +
                       status.message.toStdString());
    }
    // Language index paired with the suffix used in the file names.
    const struct {
        int index;
        const char* code;
    } languages[] = {{kLanguageEnglish, "en"}, {kLanguageChinese, "cn"}};
    for (const auto& language : languages) {
        ApplyLanguage(language.index);
        // Switches the engine's language too, so error texts built by demo_records in this round
        // use it.
        bridge->SetEngineLanguage();
        const QString lang = QString::fromLatin1(language.code);
        ShootMainWindow(shooter, bridge, lang);
        ShootTaskMenu(shooter, bridge, lang);
        ShootRemoveQuestion(shooter, bridge, lang);
        ShootAddDialog(shooter, bridge, lang);
        ShootSettingsDialog(shooter, bridge, lang);
        // Skipped when authentication failed, which is already recorded as a failure.
        if (!token.isEmpty()) {
            ShootSelectDialog(shooter, bridge, serviceAddress, token, lang);
        }
        ShootDetailDialog(shooter, bridge, lang);
        ShootDetailOverMain(shooter, bridge, lang);
    }

    // The engine first, then the service it talks to, then the icon list.
    CEngineBridge::Shutdown();
    service.Stop();
    FileIconList::Destroy();
    // Exit status 1 if any picture failed, even though every other picture was still attempted.
    return shooter.AnyFailed() ? 1 : 0;
}
