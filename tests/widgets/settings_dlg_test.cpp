// The settings dialog: what the settings file holds shown, changed, checked, saved and handed
// to the engine; and the main window's button that opens it.
#include "bridge/settings.h"
#include "support/main_window_fixture.h"
#include "widgets/settings_dlg.h"
#include "widgets/task_status_bar.h"

#include "base/engine_context.h"

#include <QCheckBox>

#include <map>

namespace {

using namespace gui_testing;

// Records the options handed to the engine.
class OptionsTransMgr : public CTovuTransMgr {
public:
    // Each call overwrites the entry for its option type, so the map keeps only the last value
    // handed to the engine per option. An empty map means nothing was applied.
    void SetOption(int type, const char* value) override { options[type] = value; }
    std::map<int, std::string> options;
};

// Members are built in declaration order. m_home exists before m_env points PARVEX_HOME at its
// path, and m_mgr exists before m_bridge takes its address.
class SettingsDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ApplyLanguage(kLanguageEnglish);
        // Messages the dialog would show are collected in m_messages instead. TearDown installs an
        // empty handler, so later tests never write into this fixture's list after it is gone.
        SetMessageHandler([this](QWidget*, const QString& text) { m_messages << text; });
    }
    void TearDown() override { SetMessageHandler({}); }

    // Looks the widget up by object name inside m_dialog, so the dialog must be created before any
    // call.
    template <typename T>
    T& Child(const char* name) {
        T* child = m_dialog->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return *child;
    }
    void ClickOk() { QTest::mouseClick(&Child<QPushButton>("ok"), Qt::LeftButton); }

    TempDir m_home;
    ScopedEnv m_env{"PARVEX_HOME", m_home.Path()};
    OptionsTransMgr m_mgr;
    CEngineBridge m_bridge{&m_mgr};
    std::unique_ptr<CSettingsDlg> m_dialog;
    QStringList m_messages;
};

TEST_F(SettingsDlgTest, ShowsTheFileChecksTheLimitAndSavesAndAppliesEveryValue) {
    ASSERT_TRUE(WriteSetting(kSettingSavePath, "/data/downloads"));
    ASSERT_TRUE(WriteFlagSetting(kSettingAutoRetry, false));
    // 2097152 is 2 × 1048576, so the dialog shows "2" in MiB/s with the limit box ticked.
    ASSERT_TRUE(WriteSetting(kSettingDownloadLimit, "2097152"));
    ASSERT_TRUE(WriteFlagSetting(kSettingCloseToTray, false));
    m_dialog = std::make_unique<CSettingsDlg>(nullptr, &m_bridge);
    m_dialog->show();
    EXPECT_EQ(Child<QLineEdit>("saveFolder").text(), "/data/downloads");
    EXPECT_FALSE(Child<QCheckBox>("autoRetry").isChecked());
    EXPECT_TRUE(Child<QCheckBox>("limitSpeed").isChecked());
    EXPECT_EQ(Child<QLineEdit>("limitNumber").text(), "2");
    EXPECT_EQ(Child<QComboBox>("limitUnit").currentText(), "MiB/s");
    EXPECT_FALSE(Child<QCheckBox>("closeToTray").isChecked());
    // Nothing was written for notifications, so the box shows its default.
    EXPECT_TRUE(Child<QCheckBox>("notifications").isChecked()) << "on unless switched off";
    EXPECT_EQ(Child<QComboBox>("language").currentIndex(), kLanguageEnglish);

    // A limit that is no positive number is refused with a message; nothing is saved.
    Child<QCheckBox>("autoRetry").setChecked(true);
    // The three inputs are zero, empty and not a number. Each click leaves the dialog open and
    // adds one message, which is why three identical messages are expected.
    for (const char* junk : {"0", "", "fast"}) {
        Child<QLineEdit>("limitNumber").setText(QString::fromUtf8(junk));
        ClickOk();
        EXPECT_TRUE(m_dialog->isVisible()) << junk;
    }
    EXPECT_EQ(m_messages, QStringList(3, "The speed limit must be a number greater than 0"));
    EXPECT_TRUE(m_mgr.options.empty());
    // The box was ticked before the refused clicks, yet reading with a default of true still
    // yields the stored false. No refused attempt wrote anything.
    EXPECT_FALSE(ReadFlagSetting(kSettingAutoRetry, true));

    Child<QLineEdit>("limitNumber").setText("512");
    // Index 0 is the unit shown as KiB/s when the dialog reopens. 512 × 1024 = 524288 is what the
    // file and the engine receive.
    Child<QComboBox>("limitUnit").setCurrentIndex(0);
    Child<QCheckBox>("closeToTray").setChecked(true);
    Child<QCheckBox>("notifications").setChecked(false);
    ClickOk();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(ReadSetting(kSettingDownloadLimit, ""), "524288");
    EXPECT_TRUE(ReadFlagSetting(kSettingAutoRetry, false));
    EXPECT_TRUE(ReadFlagSetting(kSettingCloseToTray, false));
    EXPECT_FALSE(ReadFlagSetting(kSettingNotifications, true));
    // The save path was never touched and comes back as it was seeded.
    EXPECT_EQ(ReadSetting(kSettingSavePath, ""), "/data/downloads");
    EXPECT_EQ(m_mgr.options[kOptionDownloadLimit], "524288");
    EXPECT_EQ(m_mgr.options[kOptionAutoRetry], "true");

    // Off is its own choice, whatever number is left in the box.
    m_dialog = std::make_unique<CSettingsDlg>(nullptr, &m_bridge);
    m_dialog->show();
    EXPECT_EQ(Child<QLineEdit>("limitNumber").text(), "512");
    EXPECT_EQ(Child<QComboBox>("limitUnit").currentText(), "KiB/s");
    // Unticking the limit disables the number box. Its leftover "junk" is then ignored and the
    // limit is saved and applied as 0.
    QTest::mouseClick(&Child<QCheckBox>("limitSpeed"), Qt::LeftButton);
    EXPECT_FALSE(Child<QLineEdit>("limitNumber").isEnabled());
    Child<QLineEdit>("limitNumber").setText("junk");
    ClickOk();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(ReadSetting(kSettingDownloadLimit, ""), "0");
    EXPECT_EQ(m_mgr.options[kOptionDownloadLimit], "0");
}

TEST_F(MainWindowTest, SettingsButtonOpensTheDialogWhoseChoicesTheWindowAndEngineTake) {
    CParvexDlg& window = OpenWindow();
    EXPECT_TRUE(window.StatusBar().findChild<QLabel*>("limit")->isHidden()) << "no limit";
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bool answered = false;
    WithModalAnswers(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<CSettingsDlg*>(modal);
            // Only the first settings dialog is answered. Any other modal, or a second appearance,
            // is left alone.
            if (!dialog || answered) {
                return;
            }
            answered = true;
            dialog->findChild<QComboBox*>("language")->setCurrentIndex(kLanguageChinese);
            Click(dialog->findChild<QCheckBox*>("limitSpeed"));
            dialog->findChild<QLineEdit*>("limitNumber")->setText("3");
            Click(dialog->findChild<QPushButton*>("ok"));
        },
        [&] { Click(window.findChild<QPushButton*>("settings")); });
    // Waits until the answer has been given and no modal dialog remains before checking the
    // effects.
    ASSERT_TRUE(WaitPumping([&] { return answered && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(GetLanguageIndex(), kLanguageChinese);
    EXPECT_EQ(window.LanguageSelector().currentIndex(), kLanguageChinese);
    EXPECT_EQ(window.findChild<QPushButton*>("settings")->text(), "设置(&T)");
    // The unit box was left as it opened, and the engine's limit is 3 × 1048576 bytes, which is 3
    // MiB/s.
    EXPECT_EQ(GetEngineContext().settings.DownloadLimit(), 3u << 20);
    EXPECT_EQ(window.StatusBar().LimitText(), "限速：3 MiB/s");
    // Sets the engine's limit back to 0 so later tests using the same engine start unlimited.
    GetTransMgr()->SetOption(kOptionDownloadLimit, "0");
}

} // namespace
