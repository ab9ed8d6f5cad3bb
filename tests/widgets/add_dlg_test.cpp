// The add dialog against the in-process stand-in for the service: what it opens with, every
// message with the focus it leaves, the accepted road, and closing while a check still runs.
#include "widgets/add_dlg.h"

#include "base/engine_settings.h"
#include "bridge/data_folders.h"
#include "bridge/engine_bridge.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "service_server.h"
#include "support/gui_wait.h"
#include "support/scenario_server.h"
#include "support/scoped_env.h"
#include "support/service_dialog_fixture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "transfer/tovu_trans_mgr.h"
#include "widgets/message_box.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gui_testing::WaitPumping;
using parvex_service::Fault;
using parvex_service::FaultKind;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;

// Open1 needs no password and Lock1 takes pw1. Login1 is marked login_only. /s/abc resolves to
// Open1, and /s/old answers with error 20005.
constexpr char kScenario[] = R"({
  "links": [
    {"code": "Open1", "item": {"name": "open.txt", "size": 10}},
    {"code": "Lock1", "password": "pw1", "item": {"name": "Locked", "folder": true}},
    {"code": "Login1", "login_only": true, "item": {"name": "inner.txt", "size": 10}}
  ],
  "short_addresses": [
    {"path": "/s/abc", "code": "Open1"},
    {"path": "/s/old", "error": {"code": "20005", "msg": "link removed"}}
  ]
})";

// The prefix that hang and HTTP-status faults and request counts use to single out authentication.
constexpr char kAuthPath[] = "/v2/delivery/auth/";
// The default ReadSetting returns when the delivery URL was never written, so a test can tell
// nothing was remembered.
constexpr char kUnset[] = "(unset)";

std::string Remembered() {
    return ReadSetting(kSettingDeliveryUrl, kUnset);
}

bool SettingsFileExists() {
    return std::filesystem::exists(GetSettingsFilePath());
}

// When the box is missing, this records a failure that names it and returns null.
QLineEdit* Box(const CAddDlg& dialog, const char* name) {
    auto* box = dialog.findChild<QLineEdit*>(name);
    EXPECT_NE(box, nullptr) << name;
    return box;
}

QPushButton* Button(const CAddDlg& dialog, const char* name) {
    auto* button = dialog.findChild<QPushButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
}

using gui_testing::Shown;

class AddDlgTest : public gui_testing::ServiceDialogTest {
protected:
    AddDlgTest() : ServiceDialogTest(kScenario) {}

    // "{base}" in `text` stands for the service's address.
    QString WithBase(const QString& text) const {
        // Replaces every "{base}", so a case's address can name the scenario server wherever it
        // listens.
        return QString(text).replace(QLatin1String("{base}"), m_base);
    }

    std::unique_ptr<CAddDlg> Open() {
        // The dialog has no parent, so the caller owns it. It is shown so that focus and
        // visibility can be checked.
        auto dialog = std::make_unique<CAddDlg>(nullptr, &m_bridge);
        dialog->show();
        return dialog;
    }

    static void Type(CAddDlg& dialog, const QString& address, const QString& password) {
        Box(dialog, "linkAddress")->setText(address);
        // The address is set directly, but the password is typed with key clicks.
        QTest::keyClicks(Box(dialog, "password"), password);
    }

    int RequestsTo(const std::string& prefix) const {
        const auto requests = m_server->Requests();
        // rfind(prefix, 0) == 0 is a starts-with test on each request path.
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
            return r.path.rfind(prefix, 0) == 0;
        }));
    }

    // OK on an open link whose authentication hangs until the faults are cleared: the dialog
    // is then busy with a check that is surely underway.
    void StartHangingCheck(CAddDlg& dialog) {
        m_server->AddFault(Fault::Make(kAuthPath, FaultKind::Hang));
        Type(dialog, WithBase("{base}/link/view/Open1"), "");
        QTest::mouseClick(Button(dialog, "ok"), Qt::LeftButton);
        EXPECT_TRUE(dialog.IsBusy());
        // Exactly one authentication request has arrived, so the check has reached the service and
        // is held there.
        ASSERT_TRUE(WaitPumping([&] { return RequestsTo(kAuthPath) == 1; }));
    }

    // Lets a released check end; what it posts is delivered or freed by the time this returns.
    bool FinishReleasedCheck() {
        m_server->ClearFaults();
        // An empty bridge pool means the check's job has returned. sendPostedEvents then delivers,
        // or frees, what it posted.
        const bool ended = WaitPumping([&] { return m_bridge.Pool().Count() == 0; });
        QCoreApplication::sendPostedEvents();
        return ended;
    }
};

} // namespace

TEST(AddDlgOpening, StoredAddressMaskedPasswordAndTextsThatFit) {
    struct Case {
        int language;
        const char* stored; // null: nothing stored
        const char* caption;
        std::vector<const char*> labels;
        const char* ok;
        const char* cancel;
    } cases[] = {
        {kLanguageEnglish,
         "https://host/link/view/Last",
         "Add Download Task",
         {"Send Link URL：", "Send Link Password：", "（Keep empty if password not exist）"},
         "OK",
         "Cancel"},
        {kLanguageChinese,
         nullptr,
         "添加下载任务",
         {"链接地址：", "链接密码：", "（无密码请置空）"},
         "确定",
         "取消"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A fresh home for each case, so stored settings do not pass from one language to the
        // next.
        TempDir home;
        ScopedEnv env("PARVEX_HOME", home.Path());
        if (c.stored != nullptr) {
            // Only the English case stores an address; the dialog must start with it in the
            // address box.
            ASSERT_TRUE(WriteSetting(kSettingDeliveryUrl, c.stored));
        }
        ApplyLanguage(c.language);
        CAddDlg dialog;
        dialog.show();

        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.caption));
        QLineEdit* address = Box(dialog, "linkAddress");
        EXPECT_EQ(address->text(), QString::fromUtf8(c.stored != nullptr ? c.stored : ""));
        EXPECT_EQ(dialog.focusWidget(), address);
        EXPECT_EQ(Box(dialog, "password")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Button(dialog, "ok")->text(), QString::fromUtf8(c.ok));
        EXPECT_TRUE(Button(dialog, "ok")->isDefault());
        EXPECT_EQ(Button(dialog, "cancel")->text(), QString::fromUtf8(c.cancel));
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            labels << label->text();
            // Each label is at least as wide as its size hint, so its text fits in both languages.
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
        for (const char* label : c.labels) {
            EXPECT_TRUE(labels.contains(QString::fromUtf8(label))) << label;
        }
        EXPECT_FALSE(dialog.IsBusy());
    }
}

TEST_F(AddDlgTest, EveryMessageWithItsTextAndTheFocusItLeaves) {
    enum class After { kAddressFocused, kPasswordFocused, kRejected };
    struct Case {
        int language;
        const char* address; // "{base}": the service
        const char* password;
        const char* message;
        After after;
        bool requests;
    } cases[] = {
        {kLanguageEnglish, " \t ", "", "Please input send link URL", After::kAddressFocused, false},
        {kLanguageEnglish, "127.0.0.1/link/view/Open1", "", "Invalid Link!", After::kAddressFocused,
         false},
        {kLanguageEnglish, "{base}/link/view/Lock1", "wrong", "The password is wrong(20001)",
         After::kPasswordFocused, true},
        {kLanguageEnglish, "{base}/s/old", "", "link removed(20005)", After::kAddressFocused, true},
        {kLanguageEnglish, "{base}/link/view/Login1", "",
         "Cannot download the link from the Link Download Tool", After::kRejected, true},
        {kLanguageChinese, "{base}/link/view/Login1", "", "不能从链接下载工具下载该链接",
         After::kRejected, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ApplyLanguage(c.language);
        m_server->ClearRequests();
        m_shown.clear();
        auto dialog = Open();
        Type(*dialog, WithBase(c.address), c.password);
        QLineEdit* address = Box(*dialog, "linkAddress");
        QLineEdit* password = Box(*dialog, "password");
        // Start from the other box, so only the dialog can have moved the focus.
        (c.after == After::kAddressFocused ? password : address)->setFocus();

        QTest::mouseClick(Button(*dialog, "ok"), Qt::LeftButton);
        // Waits for both the message and the end of the check, since the message may appear before
        // the dialog stops being busy.
        ASSERT_TRUE(WaitPumping([&] { return !m_shown.empty() && !dialog->IsBusy(); }));

        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].owner, dialog.get());
        EXPECT_EQ(m_shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(m_server->Requests().empty(), !c.requests);
        // A login-only link closes the dialog as rejected. Every other failure keeps it open with
        // its fields usable again.
        if (c.after == After::kRejected) {
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), QDialog::Rejected);
        } else {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(address->isEnabled() && password->isEnabled());
            EXPECT_TRUE(Button(*dialog, "ok")->isEnabled());
            EXPECT_EQ(dialog->focusWidget(),
                      c.after == After::kPasswordFocused ? password : address);
        }
        // No failure leaves a token or remembers the address.
        EXPECT_TRUE(dialog->AccessToken().isEmpty());
        EXPECT_EQ(Remembered(), kUnset);
    }
}

TEST_F(AddDlgTest, AcceptedLinkClosesWithWhatTheDownloadNeeds) {
    struct Case {
        const char* address;
        const char* password;
        const char* code;
        bool pressEnter; // else OK is clicked
    } cases[] = {
        {"  {base}/link/view/Open1\t", "", "Open1", true},
        {"{base}/link/view/Lock1", "pw1", "Lock1", false},
        {"{base}/s/abc", "", "Open1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        TempDir home;
        ScopedEnv env("PARVEX_HOME", home.Path());
        auto dialog = Open();
        Type(*dialog, WithBase(c.address), c.password);

        if (c.pressEnter) {
            // Enter in the address box accepts the link just as clicking OK does.
            QTest::keyClick(Box(*dialog, "linkAddress"), Qt::Key_Return);
        } else {
            QTest::mouseClick(Button(*dialog, "ok"), Qt::LeftButton);
        }
        ASSERT_TRUE(WaitPumping([&] { return !dialog->isVisible(); }));

        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(m_shown.empty());
        EXPECT_EQ(dialog->ServiceAddress(), m_base);
        EXPECT_EQ(dialog->DeliveryCode(), QString(c.code));
        EXPECT_FALSE(dialog->AccessToken().isEmpty());
        // The token is the one the server issued for the link's code.
        EXPECT_EQ(dialog->AccessToken().toStdString(), m_server->Token(c.code));
        // Its tasks keep it, to open the link again when the token expires.
        EXPECT_EQ(dialog->Password(), QString(c.password));
        // The remembered address is the trimmed text, spaces and tab gone.
        EXPECT_EQ(Remembered(), WithBase(c.address).trimmed().toStdString());
    }
}

// A passing failure of the service is shown at once (the command line waits and tries again;
// the window does not): the user's next OK tries again.
TEST_F(AddDlgTest, AServiceFailureIsShownAtOnceAndTheNextOkTriesAgain) {
    TempDir home;
    ScopedEnv env("PARVEX_HOME", home.Path());
    ApplyLanguage(kLanguageEnglish);
    m_server->ClearRequests();
    // Only the first authentication answers 500: the second OK's request succeeds.
    m_server->AddFault(Fault::HttpStatus(kAuthPath, 500, std::string(), 1));
    auto dialog = Open();
    Type(*dialog, WithBase("{base}/link/view/Open1"), "");

    QTest::mouseClick(Button(*dialog, "ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitPumping([&] { return !m_shown.empty() && !dialog->IsBusy(); }));
    // The failure is shown after a single request, with no automatic retry.
    EXPECT_EQ(RequestsTo(kAuthPath), 1);
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(Button(*dialog, "ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitPumping([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(RequestsTo(kAuthPath), 2);
}

TEST_F(AddDlgTest, ARefusedPasswordIsReplacedByTheNextOneTyped) {
    auto dialog = Open();
    Box(*dialog, "linkAddress")->setText(WithBase("{base}/link/view/Lock1"));
    // Keys go to the window, so they land in whichever box has focus.
    QWindow* window = dialog->windowHandle();
    const auto typeAndEnter = [&](const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            QTest::keyClick(window, *c);
        }
        QTest::keyClick(window, Qt::Key_Return);
    };
    Box(*dialog, "password")->setFocus();
    typeAndEnter("wrong");
    ASSERT_TRUE(WaitPumping([&] { return !m_shown.empty() && !dialog->IsBusy(); }));
    // The refusal comes from the server for the wrong password.
    EXPECT_EQ(m_shown.back().text, "The password is wrong(20001)");

    typeAndEnter("pw1");
    ASSERT_TRUE(WaitPumping([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The result is pw1, not wrongpw1, so the refused text did not remain in front of the new one.
    EXPECT_EQ(dialog->Password(), "pw1");
}

TEST_F(AddDlgTest, CancelEscapeAndCloseBoxWriteNothing) {
    const std::vector<std::function<void(CAddDlg&)>> closers = {
        [](CAddDlg& d) { QTest::mouseClick(Button(d, "cancel"), Qt::LeftButton); },
        [](CAddDlg& d) { QTest::keyClick(Box(d, "linkAddress"), Qt::Key_Escape); },
        [](CAddDlg& d) { d.close(); },
    };
    for (std::size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i);
        auto dialog = Open();
        Type(*dialog, WithBase("{base}/link/view/Lock1"), "pw1");

        closers[i](*dialog);

        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    // Anything the closings posted is delivered before the checks: no request, no message, and no
    // settings file.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_server->Requests().empty());
    EXPECT_TRUE(m_shown.empty());
    EXPECT_FALSE(SettingsFileExists());
}

TEST_F(AddDlgTest, WhileBusyASecondOkStartsNothing) {
    auto dialog = Open();
    // The window thread got here while the service holds the request: nothing waits for it.
    ASSERT_NO_FATAL_FAILURE(StartHangingCheck(*dialog));
    QLineEdit* address = Box(*dialog, "linkAddress");
    QPushButton* ok = Button(*dialog, "ok");
    // While busy, OK and both boxes are disabled.
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(address->isEnabled());
    EXPECT_FALSE(Box(*dialog, "password")->isEnabled());

    QTest::mouseClick(ok, Qt::LeftButton);
    // Enter where the focus went when the boxes were disabled, and on the dialog itself.
    ASSERT_NE(dialog->focusWidget(), nullptr);
    // A disabled box loses focus. Enter is sent to wherever the focus went and to the dialog
    // itself, and neither starts a second check.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    QTest::keyClick(dialog.get(), Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->IsBusy());

    ASSERT_TRUE(FinishReleasedCheck());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->DeliveryCode(), QString("Open1"));
    // The accepted result came from the one check: a single authentication request and no message.
    EXPECT_EQ(RequestsTo(kAuthPath), 1);
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(AddDlgTest, ClosingWhileTheCheckRunsDropsItsResult) {
    // Shared by the first and last cases, which differ only in whether the result is already
    // queued.
    const auto cancel = [](auto& d) { QTest::mouseClick(Button(*d, "cancel"), Qt::LeftButton); };
    struct Case {
        const char* how;
        std::function<void(std::unique_ptr<CAddDlg>&)> close;
        bool resultQueued; // else the service still holds the request when the dialog closes
    } cases[] = {
        {"cancel", cancel, false},
        {"escape", [](auto& d) { QTest::keyClick(d.get(), Qt::Key_Escape); }, false},
        {"close box", [](auto& d) { d->close(); }, false},
        {"deleted", [](auto& d) { d.reset(); }, false},
        {"cancel with the result queued", cancel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir home;
        ScopedEnv env("PARVEX_HOME", home.Path());
        m_server->ClearRequests();
        auto dialog = Open();
        ASSERT_NO_FATAL_FAILURE(StartHangingCheck(*dialog));
        if (c.resultQueued) {
            // No events are delivered meanwhile: the result waits in the dialog's queue.
            m_server->ClearFaults();
            // WaitUntil does not pump events, so the check's result is posted but not yet
            // delivered when the dialog closes.
            ASSERT_TRUE(WaitUntil([&] { return m_bridge.Pool().Count() == 0; }));
        }

        c.close(dialog);
        if (dialog) {
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), QDialog::Rejected);
            // Closing ends the busy state at once and re-enables the boxes, without waiting for
            // the check.
            EXPECT_FALSE(dialog->IsBusy());
            EXPECT_TRUE(Box(*dialog, "linkAddress")->isEnabled());
        }

        // The released check would accept the link: its result must not reach the dialog.
        ASSERT_TRUE(FinishReleasedCheck());
        // At least one login-verify request shows the released check ran past authentication.
        EXPECT_GE(RequestsTo("/v2/delivery/is_login_verify/"), 1);
        if (dialog) {
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), QDialog::Rejected);
            EXPECT_TRUE(dialog->AccessToken().isEmpty());
        }
        EXPECT_TRUE(m_shown.empty());
        // The dropped result stored nothing: the settings file was never created.
        EXPECT_FALSE(SettingsFileExists());
    }
}
