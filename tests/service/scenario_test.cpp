/*
 * Checks the scenario loader in four ways. The shipped demo scenario must hold what the demo
 * relies on. The shared test scenario must parse into links, items, short addresses, storage and
 * options. FindItem must resolve paths, generated children included. Each kind of bad input must
 * yield an error that names the member at fault. Walk visits every item of a tree through
 * ChildCount and ChildAt, which is also how generated children are reached.
 */
#include "scenario.h"
#include "service_fixture.h"

#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

using parvex_service::FindItem;
using parvex_service::Item;
using parvex_service::Scenario;

namespace {

// Every item of the tree, depth first.
void Walk(const Item& item, const std::function<void(const Item&)>& visit) {
    visit(item);
    // Each call level has its own scratch, so the item ChildAt hands back stays valid while the
    // recursion below it fills a scratch of its own.
    Item scratch;
    for (std::uint64_t i = 0; i < parvex_service::ChildCount(item); ++i) {
        Walk(parvex_service::ChildAt(item, i, scratch), visit);
    }
}

} // namespace

TEST(ScenarioTest, DemoScenarioHoldsWhatTheDemoShows) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(parvex_service::LoadScenarioFile(PARVEX_SERVICE_DEMO_SCENARIO, scenario, error))
        << error;
    // The download link: protected, reached by the short address too, nothing this tool
    // refuses, one file large enough to show progress.
    ASSERT_EQ(scenario.links.size(), 2u);
    // A non-empty password is what makes the link protected.
    EXPECT_FALSE(scenario.links[0].password.empty());
    ASSERT_EQ(scenario.shortAddresses.size(), 1u);
    // The single short address leads to the first link.
    EXPECT_EQ(scenario.shortAddresses[0].code, scenario.links[0].code);
    // Tallies over a whole tree, root included: items with a converted form, items with a
    // watermark, folders, and the largest size.
    const auto count = [](const Item& root) {
        struct Counts {
            int converted = 0;
            int watermarked = 0;
            int folders = 0;
            std::uint64_t largest = 0;
        } counts;
        Walk(root, [&](const Item& item) {
            counts.converted += item.converted ? 1 : 0;
            counts.watermarked += item.watermark ? 1 : 0;
            counts.folders += item.isDir ? 1 : 0;
            counts.largest = std::max(counts.largest, item.size);
        });
        return counts;
    };
    const auto demo = count(scenario.links[0].item);
    EXPECT_EQ(demo.converted + demo.watermarked, 0);
    // The root counts towards the folders when it is itself a folder.
    EXPECT_GE(demo.folders, 3);
    // 16u * 1024 * 1024 is 16,777,216 bytes.
    EXPECT_GE(demo.largest, 16u * 1024 * 1024);
    // The link whose items the selection refuses.
    const auto outer = count(scenario.links[1].item);
    EXPECT_EQ(outer.converted, 1);
    EXPECT_EQ(outer.watermarked, 1);
}

TEST(ScenarioTest, ReadsLinksItemsAndGeneratedFiles) {
    // kScenario is the shared scenario defined in the service fixture.
    const Scenario scenario = service_testing::ParseOrFail(service_testing::kScenario);
    ASSERT_EQ(scenario.links.size(), 3u);
    const parvex_service::Link& link = scenario.links[0];
    // The password keeps its space, plus, slash and non-ASCII letter exactly as written, with no
    // URL decoding.
    EXPECT_EQ(link.password, "pa ss+w/ö");
    EXPECT_EQ(link.remaining, 3);
    // counted is false unless the scenario sets it, and only the third link sets it.
    EXPECT_FALSE(link.counted);
    EXPECT_TRUE(scenario.links[1].loginOnly);
    EXPECT_TRUE(scenario.links[2].counted);
    EXPECT_TRUE(scenario.storage.present);
    EXPECT_EQ(scenario.options.pageSize, 100);

    Item scratch;
    // Both the empty path and "/" resolve to the link's own root item, returned by address rather
    // than through scratch.
    EXPECT_EQ(FindItem(link.item, "", scratch), &link.item);
    EXPECT_EQ(FindItem(link.item, "/", scratch), &link.item);
    const Item* file = FindItem(link.item, "/sub dir/x y.txt", scratch);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 1000u);
    // Repeated and trailing slashes are ignored, so this path finds the same item.
    EXPECT_EQ(FindItem(link.item, "//sub dir//x y.txt/", scratch), file);
    // A path that continues below a file resolves to nothing.
    EXPECT_EQ(FindItem(link.item, "/a.bin/x", scratch), nullptr);

    // 250 generated files are named with three digits, f000 to f249.
    const Item* many = FindItem(link.item, "/many", scratch);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(parvex_service::ChildCount(*many), 250u);
    // Generated children exist only through ChildAt, which fills scratch with the requested child.
    EXPECT_EQ(parvex_service::ChildAt(*many, 249, scratch).name, "f249");
    const Item* last = FindItem(link.item, "/many/f249", scratch);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->size, 10u);
    // Each of these misses: f250 is past the count of 250, f00 and f0001 have the wrong number of
    // digits, and g001 has the wrong prefix.
    for (const char* missing : {"/many/f250", "/many/f00", "/many/g001", "/many/f0001"}) {
        EXPECT_EQ(FindItem(link.item, missing, scratch), nullptr) << missing;
    }
}

TEST(ScenarioTest, SizesBeyondFourGigabytesAndCommentsAreAccepted) {
    // The text starts with a line comment and has a trailing comma after the item and after the
    // link; the parser accepts both.
    const Scenario scenario = service_testing::ParseOrFail(R"(
        // a comment
        {"links": [{"code": "big", "item": {"name": "disk.img", "size": 10995116277760},},]})");
    ASSERT_EQ(scenario.links.size(), 1u);
    // 10995116277760 is ten times 2^40, far beyond what 32 bits can hold, and it comes back exact.
    EXPECT_EQ(scenario.links[0].item.size, 10995116277760u);
}

TEST(ScenarioTest, BadScenariosNameTheMemberAtFault) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Each case pairs a JSON text with part of the expected error. Only a substring is matched, so
    // some cases check just the tail of the message. The column in the first case is 1-based: the
    // stray } is the twelfth character.
    const Case cases[] = {
        {"{\"links\": [}", "not valid JSON at line 1, column 12"},
        {"[]", "scenario: must be an object"},
        {R"({"links": [{"item": {"name": "a", "size": 1}}]})",
         "links[0]: member \"code\" is missing"},
        {R"({"links": [{"code": "c"}]})", "links[0]: member \"item\" is missing"},
        {R"({"links": [{"code": "c", "item": {"name": "a"}}]})",
         "links[0].item: member \"size\" is missing"},
        {R"({"links": [{"code": "c", "item": {"name": "a", "size": -1}}]})",
         "links[0].item.size: must be a non-negative integer"},
        {R"({"links": [{"code": "c", "item": {"name": "a", "sise": 1}}]})",
         "links[0].item: unknown member \"sise\""},
        {R"({"links": [{"code": "c", "item": {"name": "a/b", "size": 1}}]})", "holds /"},
        {R"({"links": [{"code": "c#1", "item": {"name": "a?#%", "size": 1}}]})",
         "links[0].code: code \"c#1\" holds ? or #"},
        {R"({"links": [{"code": "c?1", "item": {"name": "a", "size": 1}}]})", "holds ? or #"},
        {R"({"links": [{"code": "c", "item": {"name": "a", "children": [
            {"name": "x", "size": 1}, {"name": "x", "size": 2}]}}]})",
         "links[0].item.children[1]: a second child named \"x\""},
        {R"({"links": [{"code": "c", "item": {"name": "a", "size": 1}},
                       {"code": "c", "item": {"name": "b", "size": 1}}]})",
         "links[1].code: \"c\" is used twice"},
        {R"({"options": {"public_key": "der"}})",
         "options.public_key: must be \"pem\" or \"base64\""},
        {R"({"options": {"page_size": 0}})", "options.page_size: must be an integer of at least 1"},
        {R"({"short_addresses": [{"path": "/s/x"}]})",
         "short_addresses[0]: member \"code\" is missing"},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        std::string error;
        EXPECT_FALSE(parvex_service::ParseScenario(c.json, scenario, error)) << c.json;
        // find rather than equality, because the error may carry a prefix before the named member.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    }
}

TEST(ScenarioTest, MissingFileIsReportedWithItsPath) {
    testing_support::TempDir dir;
    Scenario scenario;
    std::string error;
    // Loading a file that does not exist fails with an error that names its path.
    EXPECT_FALSE(parvex_service::LoadScenarioFile(dir.File("none.json"), scenario, error));
    EXPECT_NE(error.find(dir.File("none.json")), std::string::npos) << error;

    testing_support::WriteFile(dir.File("bad.json"), "{\"links\": 1}");
    EXPECT_FALSE(parvex_service::LoadScenarioFile(dir.File("bad.json"), scenario, error));
    // For a file that parses but breaks a rule, the error is exactly the path, a colon, and the
    // member's own message.
    EXPECT_EQ(error, dir.File("bad.json") + ": links: must be an array");
}
