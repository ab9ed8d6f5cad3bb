/*
 * Checks the XML settings file under the data root: defaults when it is missing or unreadable, the
 * exact layout a write produces, escaping, keeping unknown elements and their order, and recovery
 * from malformed, foreign-encoded or unwritable files. Each test gets its own temporary root, and
 * flags are read through the same string settings.
 */
#include "bridge/data_folders.h"
#include "bridge/settings.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class Settings : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv home{"PARVEX_HOME", dir.Path()};
    // Members start in declaration order, so the path is taken only after the home override points
    // at the temporary folder.
    const std::string path = GetSettingsFilePath();
};

} // namespace

TEST_F(Settings, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
    EXPECT_EQ(ReadSetting(kSettingLanguage, "zh"), "zh");
    EXPECT_EQ(ReadSetting(kSettingDeliveryUrl, ""), "");

    ASSERT_TRUE(WriteSetting(kSettingLanguage, "cn"));
    // A first write produces the declaration, a root element and one tab-indented element per key,
    // each on its own line.
    EXPECT_EQ(ReadFile(path),
              "<?xml version=\"1.0\"?>\n<Parvex>\n\t<Language>cn</Language>\n</Parvex>\n");
    EXPECT_EQ(ReadSetting(kSettingLanguage, "zh"), "cn");
    // No .tmp file is left beside the settings file after the write.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(Settings, ValuesWithMarkupCharactersRoundTripEscaped) {
    const std::string url = "https://box.example/link/view/abc?x=1&y=<2>&z=\"3\" 下载";
    ASSERT_TRUE(WriteSetting(kSettingDeliveryUrl, url));
    EXPECT_EQ(ReadSetting(kSettingDeliveryUrl, ""), url);
    const std::string text = ReadFile(path);
    // Markup characters are stored as entities and read back decoded.
    EXPECT_NE(text.find("&amp;y=&lt;2"), std::string::npos) << text;
    EXPECT_NE(text.find("下载"), std::string::npos) << "stored as UTF-8";
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
}

TEST_F(Settings, WritesKeepOtherElementsAndAppendNewKeysInOrder) {
    WriteFile(
        path,
        "<?xml version=\"1.0\"?>\n<Parvex>\n\t<Language>en</Language>\n"
        "\t<Custom a=\"1\">kept</Custom>\n\t<DeliveryUrl>https://x/link/view/c</DeliveryUrl>\n"
        "</Parvex>\n");
    ASSERT_TRUE(WriteSetting(kSettingSavePath, "/home/u/Downloads"));
    ASSERT_TRUE(WriteSetting(kSettingLanguage, "cn"));
    // The changed Language keeps its place, the unknown Custom element and its attribute survive,
    // and the new SavePath is appended last.
    EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\"?>\n<Parvex>\n\t<Language>cn</Language>\n"
                              "\t<Custom a=\"1\">kept</Custom>\n"
                              "\t<DeliveryUrl>https://x/link/view/c</DeliveryUrl>\n"
                              "\t<SavePath>/home/u/Downloads</SavePath>\n</Parvex>\n");
}

TEST_F(Settings, ReadsFollowTheDocumentShape) {
    struct Case {
        const char* content;
        const char* expected; // for ReadSetting("Language", "zh")
    };
    // Anything that does not parse, or lacks the exact root and element names, yields the default;
    // an element present but empty yields an empty string, and CDATA is read as plain text, so its
    // < is part of the value.
    const std::vector<Case> cases = {
        {"", "zh"},                                         // empty file
        {"<Parvex><Language>en</Language>", "zh"},          // malformed
        {"not xml at all", "zh"},                           // no document element
        {"<Other><Language>en</Language></Other>", "zh"},   // wrong root
        {"<Parvex><language>en</language></Parvex>", "zh"}, // names are case-sensitive
        {"<Parvex><Language/></Parvex>", ""},               // empty element: empty value
        {"<Parvex><Language><![CDATA[c<n]]></Language></Parvex>", "c<n"},
        {"\xEF\xBB\xBF<Parvex><Language>en</Language></Parvex>", "en"}, // byte-order mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(path, c.content);
        EXPECT_EQ(ReadSetting(kSettingLanguage, "zh"), c.expected);
    }
}

// The element a value is written to may hold more than one text piece (split by a comment or
// an instruction the reader skips, or by a cut-off file): the value written is the value read.
TEST_F(Settings, AWrittenValueIsReadBackWhateverItsElementHeld) {
    const char* contents[] = {
        "<Parvex><SavePath>/old<!-- note -->/tail</SavePath></Parvex>",
        "<Parvex><SavePath>/old<?pi x?>/tail</SavePath></Parvex>",
        "<Parvex><SavePath><x/>/old<y>/in</y>/tail</SavePath></Parvex>",
        "<Parvex><SavePath>/old<?xml version=\"1.0\"?>/tail</SavePath><Lang",
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        WriteFile(path, content);
        ASSERT_TRUE(WriteSetting(kSettingSavePath, "/new"));
        EXPECT_EQ(ReadSetting(kSettingSavePath, ""), "/new");
    }
}

TEST_F(Settings, AMalformedFileIsReplacedByTheNextWriteKeepingWhatCouldBeRead) {
    WriteFile(path, "<Parvex>\n\t<DeliveryUrl>https://x/link/view/c</DeliveryUrl>\n\t<Lang");
    // A cut-off file yields defaults on read, even for elements before the cut.
    EXPECT_EQ(ReadSetting(kSettingDeliveryUrl, "none"), "none");

    ASSERT_TRUE(WriteSetting(kSettingLanguage, "en"));
    EXPECT_EQ(ReadSetting(kSettingLanguage, "zh"), "en");
    // After a write the element before the cut is readable again alongside the new one.
    EXPECT_EQ(ReadSetting(kSettingDeliveryUrl, "none"), "https://x/link/view/c");
}

TEST_F(Settings, AFileInAnotherEncodingIsRewrittenAsUtf8) {
    WriteFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                    "<Parvex><SavePath>/home/u/Gr\xFC\xDF"
                    "e</SavePath></Parvex>");
    // The declared encoding is honoured when reading.
    EXPECT_EQ(ReadSetting(kSettingSavePath, ""), "/home/u/Grüße");

    ASSERT_TRUE(WriteSetting(kSettingLanguage, "en"));
    EXPECT_EQ(ReadSetting(kSettingSavePath, ""), "/home/u/Grüße");
    // After a write the declaration names no encoding and the value survives, so the file is now
    // UTF-8.
    EXPECT_EQ(ReadFile(path).rfind("<?xml version=\"1.0\"?>\n", 0), 0u);
}

TEST_F(Settings, AnUnwritableFileIsReportedAndLeavesReadsWorking) {
    // A folder at the file's path makes reads fall back to the default and writes fail without
    // removing it.
    std::filesystem::create_directory(path); // neither readable nor replaceable as a file
    EXPECT_EQ(ReadSetting(kSettingLanguage, "zh"), "zh");
    EXPECT_FALSE(WriteSetting(kSettingLanguage, "cn"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_FALSE(WriteSetting("", "value")) << "an empty key is not an element name";
}

TEST_F(Settings, FlagsReadTrueOrFalseAndAnythingElseAsTheDefault) {
    EXPECT_TRUE(ReadFlagSetting(kSettingCloseToTray, true));
    EXPECT_FALSE(ReadFlagSetting(kSettingCloseToTrayAsked, false));
    ASSERT_TRUE(WriteFlagSetting(kSettingCloseToTray, false));
    EXPECT_FALSE(ReadFlagSetting(kSettingCloseToTray, true));
    ASSERT_TRUE(WriteFlagSetting(kSettingCloseToTray, true));
    EXPECT_TRUE(ReadFlagSetting(kSettingCloseToTray, false));
    // Only exact true and false count; empty, 1, yes or TRUE give back whichever default is
    // passed.
    for (const char* junk : {"", "1", "yes", "TRUE"}) {
        ASSERT_TRUE(WriteSetting(kSettingNotifications, junk));
        EXPECT_TRUE(ReadFlagSetting(kSettingNotifications, true)) << junk;
        EXPECT_FALSE(ReadFlagSetting(kSettingNotifications, false)) << junk;
    }
}
