// What closing the main window does, for every combination of the facts it depends on.
#include "tracking/close_decision.h"

#include <gtest/gtest.h>

namespace {

TEST(CloseDecision, TrayOnlyWhileTasksRunAndOnlyWhereATrayExistsAndTheSettingAllows) {
    using A = CloseAction;
    struct Case {
        bool tray, setting, asked, active;
        CloseAction action;
    };
    const Case cases[] = {
        // Nothing running: quit, whatever else holds.
        {true, true, true, false, A::kQuit},
        {true, true, false, false, A::kQuit},
        {false, true, true, false, A::kQuit},
        {true, false, false, false, A::kQuit},
        // No tray: the question of before, whatever the setting says.
        {false, true, true, true, A::kAskToQuit},
        {false, true, false, true, A::kAskToQuit},
        {false, false, true, true, A::kAskToQuit},
        // The setting switched off: the question of before.
        {true, false, false, true, A::kAskToQuit},
        {true, false, true, true, A::kAskToQuit},
        // The tray, asked about once or not yet.
        {true, true, false, true, A::kAskFirstClose},
        {true, true, true, true, A::kHideToTray},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideClose({c.tray, c.setting, c.asked, c.active}), c.action)
            << "tray " << c.tray << " setting " << c.setting << " asked " << c.asked << " active "
            << c.active;
    }
}

} // namespace
