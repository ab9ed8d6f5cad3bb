#pragma once

// What closing the main window by the user (its close button, Escape) does.
enum class CloseAction {
    kQuit,          // nothing runs or waits: quit at once
    kAskToQuit,     // ask whether to quit while downloads run
    kAskFirstClose, // ask once: keep running in the tray, or quit
    kHideToTray,    // hide the window; downloads go on
};

struct CloseFacts {
    bool trayAvailable = false;
    bool closeToTray = true;  // the setting
    bool askedOnce = false;   // the first close's question was answered for good
    bool tasksActive = false; // tasks download or wait
};

CloseAction DecideClose(const CloseFacts& facts);
