#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The only table of which folder may include which. A folder always includes itself; every
// other edge must be listed here, and the table has no cycle (checked below). src/ holds the
// libraries, tools/ the programs the tests and demos use.
const std::map<std::string, std::set<std::string>>& AllowedIncludes() {
    static const std::map<std::string, std::set<std::string>> table = {
        // The engine, without Qt.
        {"log", {}},
        {"base", {"log"}},
        {"model", {"base", "log"}},
        {"store", {"model", "base", "log"}},
        {"net", {"model", "base", "log"}},
        {"engine", {"store", "net", "model", "base", "log"}},
        {"pipeline", {"engine", "store", "net", "model", "base", "log"}},
        {"transfer", {"pipeline", "engine", "store", "net", "model", "base", "log"}},
        // The front end: only the bridge reaches the engine's facade; the rest may read the
        // engine's records and use the ground floor.
        {"bridge", {"transfer", "model", "base", "log"}},
        {"intake", {"bridge", "model", "base", "log"}},
        {"tracking", {"intake", "bridge", "model", "base", "log"}},
        {"widgets", {"tracking", "intake", "bridge", "model", "base", "log"}},
        {"program", {"widgets", "tracking", "intake", "bridge", "model", "base", "log"}},
        {"cli", {"tracking", "intake", "bridge", "model", "base", "log"}},
        // Tools.
        {"tools/fetch", {"transfer", "pipeline", "engine", "store", "net", "model", "base", "log"}},
        {"tools/service", {}},
        {"tools/screenshots", {"widgets", "tracking", "intake", "bridge", "model", "base", "log"}},
    };
    return table;
}

struct BadInclude {
    std::string where; // "src/base/x.cpp:12"
    std::string text;  // what is wrong
};

// The folder a source file belongs to: the first folder below src/, or "tools/<name>".
std::string FolderOf(const fs::path& relative) {
    auto part = relative.begin();
    const std::string top = part->string();
    if (++part == relative.end()) {
        return {};
    }
    return top == "src" ? part->string() : top + "/" + part->string();
}

// Every `#include "folder/..."` under src/ and tools/ of `root` that the table does not allow,
// and every folder the table does not know.
std::vector<BadInclude> FindBadIncludes(const fs::path& root) {
    const auto& table = AllowedIncludes();
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");
    std::vector<BadInclude> bad;
    for (const char* top : {"src", "tools"}) {
        if (!fs::is_directory(root / top)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
                continue;
            }
            const fs::path relative = fs::relative(entry.path(), root);
            const std::string folder = FolderOf(relative);
            const auto allowed = table.find(folder);
            if (allowed == table.end()) {
                bad.push_back({relative.string(), "folder " + folder + " is not in the table"});
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, includeLine)) {
                    continue;
                }
                const std::string target = match[1];
                // Only the libraries' folders count; a tool's own subfolders and system
                // headers written with quotes do not.
                if (target == folder || !table.contains(target) ||
                    allowed->second.contains(target)) {
                    continue;
                }
                bad.push_back({relative.string() + ":" + std::to_string(number),
                               folder + " must not include " + target + " (" + line + ")"});
            }
        }
    }
    return bad;
}

std::string Describe(const std::vector<BadInclude>& bad) {
    std::string text;
    for (const BadInclude& each : bad) {
        text += each.where + ": " + each.text + "\n";
    }
    return text;
}

TEST(IncludeLayers, SourcesIncludeOnlyFoldersBelowThem) {
    const std::vector<BadInclude> bad = FindBadIncludes(PARVEX_SOURCE_DIR);
    EXPECT_TRUE(bad.empty()) << Describe(bad);
}

TEST(IncludeLayers, TableHasNoCycle) {
    // Depth-first search over the allowed edges; a folder met again on the current path closes
    // a cycle.
    const auto& table = AllowedIncludes();
    std::map<std::string, int> mark; // 1 on the path, 2 done
    std::function<bool(const std::string&)> acyclicFrom = [&](const std::string& folder) {
        mark[folder] = 1;
        const auto edges = table.find(folder);
        if (edges != table.end()) {
            for (const std::string& next : edges->second) {
                if (mark[next] == 1 || (mark[next] == 0 && !acyclicFrom(next))) {
                    ADD_FAILURE() << "cycle through " << folder << " -> " << next;
                    return false;
                }
            }
        }
        mark[folder] = 2;
        return true;
    };
    for (const auto& [folder, edges] : table) {
        if (mark[folder] == 0) {
            acyclicFrom(folder);
        }
    }
}

// The check itself on a small tree: a backward include is named with its file and line, a
// folder the table does not know is reported, and allowed or unrelated includes are not.
TEST(IncludeLayers, ReportsBackwardIncludesWithFileAndLine) {
    testing_support::TempDir root;
    const auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((fs::path(root.Path()) / path).parent_path());
        std::ofstream(fs::path(root.Path()) / path) << text;
    };
    write("src/base/clock.cpp", "#include \"base/clock.h\"\n#include \"log/log_writer.h\"\n"
                                "#include <vector>\n#include \"engine/task_mgr.h\"\n");
    write("src/bridge/bridge.cpp", "#include \"transfer/facade.h\"\n#include \"widgets/dlg.h\"\n");
    write("src/intake/listing.cpp", "#include \"model/task_info.h\"\n#include \"net/http.h\"\n");
    write("src/attic/old.cpp", "#include \"base/clock.h\"\n");
    write("tools/service/main.cpp", "#include \"service/routes.h\"\n#include \"net/http.h\"\n");
    write("src/base/notes.txt", "#include \"engine/task_mgr.h\"\n");

    std::vector<std::string> found;
    for (const BadInclude& each : FindBadIncludes(root.Path())) {
        found.push_back(each.where + " " + each.text.substr(0, each.text.find(" (")));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "src/attic/old.cpp folder attic is not in the table",
                         "src/base/clock.cpp:4 base must not include engine",
                         "src/bridge/bridge.cpp:2 bridge must not include widgets",
                         "src/intake/listing.cpp:2 intake must not include net",
                         "tools/service/main.cpp:2 tools/service must not include net",
                     }));
}

} // namespace
