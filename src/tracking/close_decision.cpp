#include "tracking/close_decision.h"

CloseAction DecideClose(const CloseFacts& facts) {
    if (!facts.tasksActive) {
        return CloseAction::kQuit;
    }
    // Without a tray a hidden window could not be brought back.
    if (!facts.trayAvailable || !facts.closeToTray) {
        return CloseAction::kAskToQuit;
    }
    return facts.askedOnce ? CloseAction::kHideToTray : CloseAction::kAskFirstClose;
}
