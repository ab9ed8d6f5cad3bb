// The main window over a real engine downloading from the in-process service, and input
// delivered the way the window system delivers it.
#pragma once

#include "base/engine_settings.h"
#include "bridge/data_folders.h"
#include "bridge/engine_bridge.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "intake/link_listing.h"
#include "service_server.h"
#include "support/gui_wait.h"
#include "support/scenario_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_deadline.h"
#include "tracking/parvex_task_mgr.h"
#include "transfer/tovu_trans_mgr.h"
#include "widgets/about_dlg.h"
#include "widgets/add_dlg.h"
#include "widgets/detail_dlg.h"
#include "widgets/detail_dlg_manager.h"
#include "widgets/message_box.h"
#include "widgets/parvex_dlg.h"
#include "widgets/select_file.h"
#include "widgets/sub_dlg_task_list.h"
#include "widgets/x_list_ctrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using parvex_service::Fault;
using parvex_service::FaultKind;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr int kState = 3;
constexpr auto kPoll = 200ms;

constexpr char kScenario[] = R"({"links": [
  {"code": "Big1", "password": "pw", "item": {"name": "Big", "children": [
    {"name": "movie.bin", "size": 2097152},
    {"name": "note.txt", "size": 100}]}},
  {"code": "Pics1", "item": {"name": "photos", "children": [
    {"name": "a.jpg", "size": 3000},
    {"name": "b.bin", "size": 5000}]}},
  {"code": "Slow1", "item": {"name": "slow.bin", "size": 2097152}},
  {"code": "Many1", "item": {"name": "many", "children": [{"name": "sub", "children": []}],
    "generate": {"count": 3000, "size": 1, "prefix": "m"}}},
  {"code": "Tally1", "counted": true, "item": {"name": "Tally", "children": [
    {"name": "a.txt", "size": 3000},
    {"name": "sub", "children": [{"name": "b.bin", "size": 5000}]},
    {"name": "empty", "folder": true}]}}
]})";

inline CTaskViewInfo FakeTask(const QString& id, const QString& target, bool folder) {
    CTaskViewInfo record;
    record.taskId = id;
    record.targetPath = target;
    record.isFolder = folder;
    record.viewState = view_state::kPaused;
    return record;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ApplyLanguage(kLanguageEnglish);
        // The clipboard belongs to the process: a link an earlier test left there would be
        // offered by Add as soon as a window gains the focus.
        QGuiApplication::clipboard()->clear();
        m_server = testing_support::StartScenarioServer(kScenario);
        ASSERT_TRUE(m_server);
        m_base = QString::fromStdString(m_server->BaseUrl());
        ASSERT_TRUE(fs::create_directory(m_save.File("save")));

        CTovuTransMgr* mgr = GetTransMgr();
        mgr->SetOption(kOptionDataFolder, m_data.Path().c_str());
        mgr->SetOption(kOptionLanguage, "en");
        ASSERT_EQ(mgr->StartEngine(), 0);
        m_bridge.Pool().Start(0);
        CDetailDlgManager::Instance().SetBridge(&m_bridge);
        CDetailDlgManager::Instance().SetPollInterval(kPoll);
        SetMessageHandler([this](QWidget*, const QString& text) { m_messages << text; });
    }

    void TearDown() override {
        SetMessageHandler({});
        CDetailDlgManager::Instance().CloseAll();
        WaitPumping([] { return CDetailDlgManager::Instance().OpenCount() == 0; });
        m_window.reset();
        m_tracker.reset();
        GetTransMgr()->ShutdownEngine();
        m_server->Stop();
    }

    // The window over a tracker that starts now: its snapshot holds the engine's tasks.
    CParvexDlg& OpenWindow() {
        m_tracker = std::make_unique<CParvexTaskMgr>(&m_bridge, kPoll);
        m_tracker->Start(0);
        m_window = std::make_unique<CParvexDlg>(m_tracker.get(), &m_bridge);
        m_window->show();
        return *m_window;
    }

    CSubDlgTaskList& Tasks() { return m_window->TaskList(); }
    QString SaveFolder() const { return QString::fromStdString(m_save.File("save")); }

    // The row of the task saved at `localPath`, or -1.
    int RowOf(const QString& localPath) {
        for (int row = 0; row < Tasks().RowCount(); ++row) {
            if (Tasks().RowRecord(row)->targetPath == localPath) {
                return row;
            }
        }
        return -1;
    }
    QString StateText(int row) { return Tasks().List().GetItemText(row, kState); }

    // Adds the link's root as a download task, past the dialogs.
    QString AddLink(const char* code) {
        BridgeStatus status;
        const QString token = m_bridge.AuthenticateLink(m_base, code, QString(), status);
        LinkItem root, all;
        ListLinkTree(m_bridge, m_base, code, token, root, all, status);
        const std::vector<AddedTask> added =
            m_tracker->AddDownloadTasks({root.WithoutChildren()}, SaveFolder(), token);
        EXPECT_EQ(added.size(), 1u);
        return added.empty() ? QString() : added[0].taskId;
    }

    // Runs `command` while the question box on top (confirm_box) gets `answer`, with its check
    // box `tick` ticked first when given; returns the question.
    QString AnswerQuestion(const std::function<void()>& command, const char* answer,
                           const char* tick = nullptr) {
        QString question;
        WithModalAnswers(
            [&](QWidget* modal) {
                if (!modal || modal->objectName() != "confirmation" || !question.isEmpty()) {
                    return;
                }
                question = modal->findChild<QLabel*>("qt_msgbox_label")->text();
                if (tick) {
                    Click(modal->findChild<QCheckBox*>(tick));
                }
                Click(modal->findChild<QPushButton*>(answer));
            },
            command);
        return question;
    }

    // Runs `command` while each tick answers the modal dialog on top with `answer`.
    void WithModalAnswers(const std::function<void(QWidget*)>& answer,
                          const std::function<void()>& command) {
        QTimer ticks;
        ticks.setInterval(20);
        QObject::connect(&ticks, &QTimer::timeout,
                         [&] { answer(QApplication::activeModalWidget()); });
        ticks.start();
        command();
    }

    // Runs Add on `window`: the link address and password go into the Add dialog, then `select`
    // answers the selection dialog once it has listed the link. Whether both were answered.
    bool AddThroughDialogs(CParvexDlg& window, const QString& address, const QString& password,
                           const std::function<void(CSelectFile&)>& select) {
        bool addAnswered = false;
        bool selectAnswered = false;
        WithModalAnswers(
            [&](QWidget* modal) {
                if (auto* add = qobject_cast<CAddDlg*>(modal); add && !addAnswered) {
                    add->findChild<QLineEdit*>("linkAddress")->setText(address);
                    add->findChild<QLineEdit*>("password")->setText(password);
                    add->findChild<QPushButton*>("ok")->click();
                    addAnswered = true;
                } else if (auto* dialog = qobject_cast<CSelectFile*>(modal);
                           dialog && !selectAnswered && !dialog->IsLoading()) {
                    selectAnswered = true;
                    select(*dialog);
                }
            },
            [&] { window.OnAdd(); });
        return addAnswered && selectAnswered;
    }

    // Runs the window as the program does (CParvexDlg::Run) while a timer plays the steps in
    // turn: each acts once its condition holds. The window closes after the last step, or when
    // the deadline passes; false then.
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    bool RunWindowThrough(const std::vector<Step>& steps,
                          std::chrono::milliseconds deadline = 12 *
                                                               testing_support::kWaitDeadline) {
        m_tracker = std::make_unique<CParvexTaskMgr>(&m_bridge, kPoll);
        m_tracker->Start(0);
        m_window = std::make_unique<CParvexDlg>(m_tracker.get(), &m_bridge);
        // The steps start once the list holds the tracker's snapshot, as a user's would.
        bool loaded = false;
        QObject::connect(&Tasks(), &CSubDlgTaskList::snapshotApplied, [&] { loaded = true; });
        std::size_t next = 0;
        const auto end = std::chrono::steady_clock::now() + deadline;
        QTimer ticks;
        ticks.setInterval(20);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (next < steps.size() && std::chrono::steady_clock::now() < end) {
                if (loaded && steps[next].ready()) {
                    steps[next++].act();
                }
                return;
            }
            ticks.stop();
            m_window->close();
        });
        ticks.start();
        m_window->Run();
        return next == steps.size();
    }

    // Input as the window system delivers it, to the window that holds the widget: a window
    // that a modal one blocks drops it (events sent to a widget directly would not be).
    static void Click(QWidget* widget, QPoint at) {
        QWidget* top = widget->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, at));
    }
    static void Click(QWidget* widget) { Click(widget, widget->rect().center()); }
    static void Press(QWidget* widget, Qt::Key key) {
        QTest::keyClick(widget->window()->windowHandle(), key);
    }
    static void ClickRow(CXListCtrl& list, int row) {
        Click(list.viewport(), list.visualRect(list.model()->index(row, 0)).center());
    }
    static void ClickTab(QTabWidget& tabs, int tab) {
        Click(tabs.tabBar(), tabs.tabBar()->tabRect(tab).center());
    }

    QStringList TabTitles(CDetailDlg& dialog) {
        QStringList titles;
        for (int tab = 0; tab < dialog.Tabs().count(); ++tab) {
            titles << dialog.Tabs().tabText(tab);
        }
        return titles;
    }

    TempDir m_home;
    ScopedEnv m_env{"PARVEX_HOME", m_home.Path()};
    TempDir m_data;
    TempDir m_save;
    std::unique_ptr<parvex_service::ServiceServer> m_server;
    QString m_base;
    CEngineBridge m_bridge{GetTransMgr()};
    std::unique_ptr<CParvexTaskMgr> m_tracker;
    std::unique_ptr<CParvexDlg> m_window;
    QStringList m_messages;
};

} // namespace gui_testing
