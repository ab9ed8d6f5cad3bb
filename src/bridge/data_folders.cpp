/*
 * Works out the per-user data folders from environment variables and the password database. Each
 * folder is created through EnsurePrivateFolder when it is asked for. Each getter builds on the
 * one above it (root, vendor, app, log), so asking for the log file path creates every level on
 * the way. An override set by SetAppDataFolderOverride replaces the app folder and everything
 * below it; the vendor folder is then never created.
 */
#include "bridge/data_folders.h"

#include "base/private_paths.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and a variable set to an empty value both come back empty, and callers
    // treat both as unset.
    return value != nullptr ? value : "";
}

std::string HomeFolder() {
    std::string home = EnvValue("HOME");
    if (!home.empty()) {
        return home;
    }
    // Fixed room for the strings of the password entry. If the entry does not fit, getpwuid_r
    // fails and the function falls through to ".".
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "."; // nothing better known: work below the current folder
}

// Empty means no override. Written by SetAppDataFolderOverride without a lock.
std::string g_appDataOverride;

// The folders hold tokens and logs: private to the user.
std::string EnsureFolder(const fs::path& folder) {
    EnsurePrivateFolder(folder.string());
    return folder.string();
}

} // namespace

std::string GetDataRoot() {
    std::string root = EnvValue("PARVEX_HOME");
    // Only XDG_DATA_HOME is checked for being absolute; a relative PARVEX_HOME is used as given.
    if (root.empty()) {
        root = EnvValue("XDG_DATA_HOME");
        if (root.empty() || root.front() != '/') { // relative values are to be ignored
            root = (fs::path(HomeFolder()) / ".local" / "share").string();
        }
    }
    return root;
}

std::string GetVendorDataFolder() {
    return EnsureFolder(fs::path(GetDataRoot()) / "Varnok" / "VarnokData3");
}

std::string GetAppDataFolder() {
    if (!g_appDataOverride.empty()) {
        return EnsureFolder(g_appDataOverride);
    }
    return EnsureFolder(fs::path(GetVendorDataFolder()) / "Parvex");
}

std::string GetLogFolder() {
    return EnsureFolder(fs::path(GetAppDataFolder()) / "Log");
}

std::string GetSettingsFilePath() {
    return (fs::path(GetAppDataFolder()) / "Parvex.xml").string();
}

std::string GetLogFilePath() {
    return (fs::path(GetLogFolder()) / "parvex.log").string();
}

void SetAppDataFolderOverride(const std::string& folder) {
    std::error_code ec;
    // A relative folder is made absolute against the current folder, for example "data" becomes
    // "<cwd>/data". If that conversion fails, the text is kept exactly as given. An empty folder
    // leaves the error code clear and clears the override.
    g_appDataOverride = folder.empty() ? std::string() : fs::absolute(folder, ec).string();
    if (ec) {
        g_appDataOverride = folder;
    }
}
