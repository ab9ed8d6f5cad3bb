// Links reach the main window without the Add button: Ctrl+V, a drop, the clipboard when the
// window gains the focus, and a link handed over by a second start. Input arrives through the
// window's handle, as the window system delivers it.
#include "support/main_window_fixture.h"
#include "support/test_deadline.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace gui_testing;
using namespace std::chrono_literals;

class LinkArrivalTest : public MainWindowTest {
protected:
    QString Link(const char* code) const { return m_base + "/link/view/" + code; }

    CParvexDlg& OpenActiveWindow() {
        CParvexDlg& window = OpenWindow();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return window;
    }

    // Runs `command`, then keeps the loop going until `seen` has `count` entries: each Add that
    // opens meanwhile leaves its link address there and is cancelled.
    void CollectAdds(QStringList& seen, int count, const std::function<void()>& command) {
        QPointer<CAddDlg> last;
        WithModalAnswers(
            [&](QWidget* modal) {
                auto* add = qobject_cast<CAddDlg*>(modal);
                if (add == nullptr || add == last) {
                    return;
                }
                last = add;
                seen << add->findChild<QLineEdit*>("linkAddress")->text();
                EXPECT_TRUE(add->findChild<QLineEdit*>("password")->text().isEmpty());
                add->reject();
            },
            [&] {
                command();
                WaitPumping([&] { return seen.size() >= count; },
                            2 * testing_support::kWaitDeadline);
            });
    }

    // The window loses the focus to another one and gets it back, as a user's click would.
    void Refocus(CParvexDlg& window) {
        QWidget other;
        other.setWindowTitle("other");
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The window's check of the clipboard runs once the loop is free.
        QCoreApplication::processEvents();
    }

    // A drag with `data` over the task list, entered and dropped through the window's handle.
    bool Drop(CParvexDlg& window, QMimeData* data) {
        QWindow* handle = window.windowHandle();
        const QPointF at = Tasks().mapTo(&window, Tasks().rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        if (!enter.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(handle, &leave);
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        return drop.isAccepted();
    }
};

// Ctrl+V in the task list with a link on the clipboard opens Add with it, and that Add goes
// the whole road of the button's: the password, the selection dialog, the download.
TEST_F(LinkArrivalTest, CtrlVInTheTaskListOpensAddWithTheLinkAndDownloads) {
    // Slow enough for the list to show the task before it completes.
    m_server->AddFault(Fault::SlowBody("/v2/delivery/download/Big1/movie.bin", 30, 16384));
    CParvexDlg& window = OpenActiveWindow();
    QGuiApplication::clipboard()->setText("  " + Link("Big1") + "\n");
    Tasks().List().setFocus();
    bool addAnswered = false;
    bool selectAnswered = false;
    QString offered;
    WithModalAnswers(
        [&](QWidget* modal) {
            if (auto* add = qobject_cast<CAddDlg*>(modal); add && !addAnswered) {
                offered = add->findChild<QLineEdit*>("linkAddress")->text();
                QTest::keyClicks(add->findChild<QLineEdit*>("password"), "pw");
                Click(add->findChild<QPushButton*>("ok"));
                addAnswered = true;
            } else if (auto* select = qobject_cast<CSelectFile*>(modal);
                       select && !selectAnswered && !select->IsLoading()) {
                CXListCtrl* items = select->findChild<CXListCtrl*>("items");
                ASSERT_EQ(items->GetItemCount(), 1);
                items->SetCheckbox(0, 0, 1);
                select->findChild<QLineEdit*>("saveFolder")->setText(SaveFolder());
                select->findChild<QPushButton*>("ok")->click();
                selectAnswered = true;
            }
        },
        [&] {
            QTest::keyClick(window.windowHandle(), Qt::Key_V, Qt::ControlModifier);
            WaitPumping([&] { return selectAnswered && RowOf(SaveFolder() + "/Big") >= 0; });
        });
    EXPECT_EQ(offered, Link("Big1"));
    ASSERT_TRUE(addAnswered && selectAnswered);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join("\n").toStdString();
    // Accepted like any other: the link is the one remembered for the next Add.
    EXPECT_EQ(ReadSetting(kSettingDeliveryUrl, ""), Link("Big1").toStdString());
    EXPECT_TRUE(WaitPumping([&] {
        const int row = RowOf(SaveFolder() + "/Big");
        return row >= 0 && StateText(row) == "Complete";
    }));
    EXPECT_EQ(fs::file_size((SaveFolder() + "/Big/note.txt").toStdString()), 100u);
}

TEST_F(LinkArrivalTest, CtrlVWithoutALinkDoesNothing) {
    CParvexDlg& window = OpenActiveWindow();
    QStringList seen;
    QGuiApplication::clipboard()->setText("just some words");
    QTest::keyClick(window.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText("file:///tmp/link/view/x");
    QTest::keyClick(window.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    // A paste that does open Add shows that the ones before opened nothing.
    QGuiApplication::clipboard()->setText(m_base + "/s/short");
    CollectAdds(seen, 1,
                [&] { QTest::keyClick(window.windowHandle(), Qt::Key_V, Qt::ControlModifier); });
    EXPECT_EQ(seen, QStringList({m_base + "/s/short"}));
}

TEST_F(LinkArrivalTest, DroppedLinksOpenAddFilledIn) {
    CParvexDlg& window = OpenActiveWindow();
    QStringList seen;

    QMimeData words;
    words.setText("no link here");
    EXPECT_FALSE(Drop(window, &words));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    EXPECT_FALSE(Drop(window, &files));

    QMimeData uris;
    uris.setUrls({QUrl(Link("Pics1"))});
    ASSERT_EQ(uris.formats().value(0), "text/uri-list");
    CollectAdds(seen, 1, [&] { EXPECT_TRUE(Drop(window, &uris)); });

    QMimeData text;
    text.setText(" " + Link("Big1") + " ");
    ASSERT_FALSE(text.hasUrls());
    CollectAdds(seen, 2, [&] { EXPECT_TRUE(Drop(window, &text)); });
    EXPECT_EQ(seen, QStringList({Link("Pics1"), Link("Big1")}));
}

TEST_F(LinkArrivalTest, FocusOffersEachNewClipboardLinkOnce) {
    QStringList seen;
    QGuiApplication::clipboard()->setText(Link("Pics1"));
    CParvexDlg* window = nullptr;
    // The window's first activation finds the link.
    CollectAdds(seen, 1, [&] { window = &OpenActiveWindow(); });
    ASSERT_EQ(seen, QStringList({Link("Pics1")}));

    // The same link again, words, a short address: no offer.
    Refocus(*window);
    QGuiApplication::clipboard()->setText("some words");
    Refocus(*window);
    QGuiApplication::clipboard()->setText(m_base + "/s/short");
    Refocus(*window);
    // A new link is offered; then the first one is old news even after it.
    QGuiApplication::clipboard()->setText(Link("Big1"));
    CollectAdds(seen, 2, [&] { Refocus(*window); });
    QGuiApplication::clipboard()->setText(Link("Pics1"));
    Refocus(*window);
    // The last link added is no news either.
    WriteSetting(kSettingDeliveryUrl, Link("Many1").toStdString());
    m_window.reset();
    QGuiApplication::clipboard()->setText(Link("Many1"));
    window = &OpenActiveWindow();
    Refocus(*window);
    QGuiApplication::clipboard()->setText(Link("Many1") + "?x=1");
    CollectAdds(seen, 3, [&] { Refocus(*window); });
    EXPECT_EQ(seen, QStringList({Link("Pics1"), Link("Big1"), Link("Many1") + "?x=1"}));
}

// A dialog of ours is open: the clipboard waits for it to close, and what was typed into Add
// is not offered afterwards.
TEST_F(LinkArrivalTest, NoOfferWhileADialogIsOpen) {
    CParvexDlg& window = OpenActiveWindow();
    QStringList seen;
    int adds = 0;
    WithModalAnswers(
        [&](QWidget* modal) {
            auto* add = qobject_cast<CAddDlg*>(modal);
            if (add == nullptr || add->property("answered").toBool()) {
                return;
            }
            add->setProperty("answered", true);
            ++adds;
            seen << add->findChild<QLineEdit*>("linkAddress")->text();
            if (adds == 1) {
                // The user copies two links, types one of them, and looks at the main window.
                QGuiApplication::clipboard()->setText(Link("Pics1"));
                add->findChild<QLineEdit*>("linkAddress")->setText(Link("Pics1"));
                window.activateWindow();
                QCoreApplication::processEvents();
                EXPECT_EQ(QApplication::activeModalWidget(), add);
                QGuiApplication::clipboard()->setText(Link("Big1"));
            }
            add->reject();
        },
        [&] {
            Click(window.findChild<QPushButton*>("add"));
            // Closing Add gives the window the focus back: the new link is offered then.
            WaitPumping([&] { return adds == 2; }, 2 * testing_support::kWaitDeadline);
        });
    EXPECT_EQ(seen, QStringList({"", Link("Big1")}));
    EXPECT_TRUE(window.LinkOffers().Offered().contains(Link("Pics1")));
}

// What a second start hands over: the window comes forward and Add opens with the link; an
// Add already open and idle takes the link in its box instead.
TEST_F(LinkArrivalTest, HandedOverLinkBringsTheWindowForwardWithAdd) {
    CParvexDlg& window = OpenActiveWindow();
    window.showMinimized();
    ASSERT_TRUE(WaitPumping([&] { return window.isMinimized(); }, testing_support::kWaitDeadline));
    QStringList seen;
    CollectAdds(seen, 1, [&] {
        window.BringForward();
        EXPECT_FALSE(window.isMinimized());
        EXPECT_TRUE(window.OfferLink(" " + Link("Pics1")));
    });
    EXPECT_EQ(seen, QStringList({Link("Pics1")}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.OfferLink("not a link"));

    int adds = 0;
    QString taken;
    WithModalAnswers(
        [&](QWidget* modal) {
            auto* add = qobject_cast<CAddDlg*>(modal);
            if (add == nullptr || add->property("answered").toBool()) {
                return;
            }
            ++adds;
            add->setProperty("answered", true);
            add->findChild<QLineEdit*>("password")->setText("old");
            window.OfferLink(Link("Big1"));
            taken = add->findChild<QLineEdit*>("linkAddress")->text();
            EXPECT_TRUE(add->findChild<QLineEdit*>("password")->text().isEmpty());
            add->reject();
        },
        [&] {
            Click(window.findChild<QPushButton*>("add"));
            // No second Add follows: the link went into the open one.
            QCoreApplication::processEvents();
        });
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(taken, Link("Big1"));
}

} // namespace
