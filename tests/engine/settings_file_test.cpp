/*
 * Tests how CCheckService reads and writes its settings file, plus the free functions
 * writeSettingsFile, readSettingsFile and settingValue underneath. Building an engine reads the
 * file at setup.settingsPath into the shared SettingsMap and into the fastLogs, fastPrograms and
 * logDirs lists. writeSettings and writeSettingsFile write them back. Each test gets a fresh
 * temporary directory and a map seeded from builtInSettings(). Any file a test prepares must be
 * written before engine() is called, because construction is when the file is read.
 */
#include "engine/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/check_service.h"
#include "engine/text_codec.h"
#include "temp_dir.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// An engine without definitions whose settings live in the test's map and
// the test's directory.
struct SettingsFixture {
    // Declared before path on purpose: members are initialized in declaration order, so dir
    // already exists when path calls dir.file().
    TempDir dir;
    // The engine keeps a pointer to this map and writes the values it reads into it. That is how
    // tests inspect what was read, and it means the fixture must outlive any engine it builds.
    SettingsMap map = builtInSettings();
    std::string path = dir.file("sorn.xml");

    // Each call builds a new engine, and so reads the settings file again.
    std::unique_ptr<CCheckService> engine() {
        CheckServiceSetup setup;
        // An empty value for definitionTexts leaves the engine with no metric definitions to load.
        setup.definitionTexts.emplace();
        setup.settings = &map;
        setup.settingsPath = path;
        // The service log also goes into the temporary directory, so removing the directory
        // removes it too.
        setup.serviceLogPath = dir.file("veySornSVC.log");
        return std::make_unique<CCheckService>(setup);
    }
};

// Joins label, directory and kind so a whole list compares in one assertion. In these tests kind 1
// is the NLog application log and 0 is any other type.
std::vector<std::string> labels(const std::vector<FastLog>& logs) {
    std::vector<std::string> out;
    for (const FastLog& l : logs) out.push_back(l.label + "|" + l.directory + "|" + std::to_string(l.kind));
    return out;
}

std::vector<std::string> labels(const std::vector<FastProgram>& programs) {
    std::vector<std::string> out;
    for (const FastProgram& p : programs) out.push_back(p.program + "|" + p.label);
    return out;
}

// With no file, the map keeps its built-in values. schedule exists but is empty, hospital is
// absent, and both lists hold only the two entries the engine sets at construction.
TEST(SettingsFile, NoFileKeepsBuiltInValuesAndConstructionLists) {
    SettingsFixture f;
    auto engine = f.engine();
    EXPECT_EQ(f.map["count"], "10");
    EXPECT_EQ(f.map["interval"], "500");
    EXPECT_EQ(f.map["days"], "2");
    EXPECT_EQ(f.map["logdays"], "2");
    EXPECT_EQ(f.map.count("schedule"), 1u);
    EXPECT_EQ(f.map["schedule"], "");
    EXPECT_EQ(f.map.count("hospital"), 0u);
    EXPECT_EQ(labels(engine->fastLogs),
              (std::vector<std::string>{"IIS日志|C:\\inetpub\\logs|0", "危急重症应用日志|C:\\QZLogs|1"}));
    EXPECT_EQ(labels(engine->fastPrograms),
              (std::vector<std::string>{"FxOvix.Q7700.WinFormHost.exe|急诊应用", "usorn.exe|运维工具软件"}));
}

// A file that has no list elements still sets count to 3 and keeps interval at 500. Each missing
// list gets the reader's own two defaults appended after the construction entries, giving four
// entries each. The reader's second log label is not the constructor's.
TEST(SettingsFile, AbsentListElementsAppendTheReadersOwnDefaults) {
    SettingsFixture f;
    writeFile(f.path, "<root><CollectorCfg count=\"3\"/></root>");
    auto engine = f.engine();
    EXPECT_EQ(f.map["count"], "3");
    EXPECT_EQ(f.map["interval"], "500");
    EXPECT_EQ(labels(engine->fastLogs),
              (std::vector<std::string>{"IIS日志|C:\\inetpub\\logs|0", "危急重症应用日志|C:\\QZLogs|1",
                                        "IIS日志|C:\\inetpub\\logs|0", "急诊客户端日志|C:\\QZLogs|1"}));
    EXPECT_EQ(labels(engine->fastPrograms),
              (std::vector<std::string>{"FxOvix.Q7700.WinFormHost.exe|急诊应用", "usorn.exe|运维工具软件",
                                        "FxOvix.Q7700.WinFormHost.exe|急诊系统", "usorn.exe|运维工具软件"}));
}

// A present list element replaces the defaults. Only the exact text "NLog" gives kind 1, so "nlog"
// and "iis" give 0. An empty fastPrograms element leaves that list empty. Only the first logs
// element is read, and the unknown element other is ignored.
TEST(SettingsFile, ListsReplaceDefaultsAndOnlyNLogIsAnApplicationLog) {
    SettingsFixture f;
    writeFile(f.path,
              "<root><other/><fastLogs><log name=\"a\" path=\"/a\" type=\"iis\"/><log name=\"b\" path=\"/b\" "
              "type=\"NLog\"/><log name=\"c\" path=\"/c\" type=\"nlog\"/></fastLogs>"
              "<fastPrograms/><logs><path value=\"/x\"/><path value=\"/y\"/></logs>"
              "<logs><path value=\"/ignored\"/></logs></root>");
    auto engine = f.engine();
    EXPECT_EQ(labels(engine->fastLogs), (std::vector<std::string>{"a|/a|0", "b|/b|1", "c|/c|0"}));
    EXPECT_TRUE(engine->fastPrograms.empty());
    EXPECT_EQ(engine->logDirs, (std::vector<std::string>{"/x", "/y"}));
}

// The expected counts of 4 are the construction defaults plus the reader's defaults for an absent
// element; logDirs has no defaults, so it stays 0. A log needs name, path and type. A program
// needs both name and label. A path needs value.
TEST(SettingsFile, ListElementsLackingAnAttributeAreSkipped) {
    struct Case {
        const char* xml;
        size_t fastLogs, fastPrograms, logDirs;
    } cases[] = {
        {"<root><logs><path/><path value=\"/ok\"/></logs></root>", 4, 4, 1},
        {"<root><fastLogs><log name=\"a\" path=\"/a\"/><log name=\"b\" path=\"/b\" type=\"IIS\"/></fastLogs></root>",
         1, 4, 0},
        {"<root><fastLogs><log path=\"/a\" type=\"IIS\"/></fastLogs></root>", 0, 4, 0},
        {"<root><fastPrograms><log name=\"x\"/><log label=\"y\"/><log name=\"p\" label=\"q\"/></fastPrograms></root>",
         4, 1, 0},
    };
    // A fresh fixture per case keeps each case's file and map from leaking into the next.
    for (const Case& c : cases) {
        SettingsFixture f;
        writeFile(f.path, c.xml);
        auto engine = f.engine();
        EXPECT_EQ(engine->fastLogs.size(), c.fastLogs) << c.xml;
        EXPECT_EQ(engine->fastPrograms.size(), c.fastPrograms) << c.xml;
        EXPECT_EQ(engine->logDirs.size(), c.logDirs) << c.xml;
    }
}

// The root is never closed, so the read that happens during construction also fails. readSettings
// reports false, and neither count nor the two construction logs change.
TEST(SettingsFile, MalformedFileChangesNothing) {
    SettingsFixture f;
    writeFile(f.path, "<root><CollectorCfg count=\"3\"/>");
    auto engine = f.engine();
    EXPECT_FALSE(engine->readSettings());
    EXPECT_EQ(f.map["count"], "10");
    EXPECT_EQ(engine->fastLogs.size(), 2u);
}

// The expected text is byte-exact: CRLF line ends, a fixed attribute order, the spaces around "="
// after count, and the double space in the fastPrograms log lines.
TEST(SettingsFile, WritesTheLinesInOrderWithCrLf) {
    SettingsFixture f;
    auto engine = f.engine();
    engine->logDirs.push_back("D:\\app\\logs");
    ASSERT_TRUE(engine->writeSettings());
    EXPECT_EQ(readFile(f.path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<root>\r\n"
              "<CollectorCfg count = \"10\" days=\"2\" interval=\"500\" logdays=\"2\" hospital=\"\" projno=\"\" "
              "product=\"\" schedule=\"\"/>\r\n"
              "<fastLogs>\r\n"
              "<log name=\"IIS日志\" path=\"C:\\inetpub\\logs\" type=\"IIS\"/>\r\n"
              "<log name=\"危急重症应用日志\" path=\"C:\\QZLogs\" type=\"NLog\"/>\r\n"
              "</fastLogs>\r\n"
              "<fastPrograms>\r\n"
              "<log  name=\"FxOvix.Q7700.WinFormHost.exe\" label=\"急诊应用\"/>\r\n"
              "<log  name=\"usorn.exe\" label=\"运维工具软件\"/>\r\n"
              "</fastPrograms>\r\n"
              "<logs>\r\n"
              "<path value=\"D:\\app\\logs\"/>\r\n"
              "</logs>\r\n"
              "</root>\r\n");
    // Writing inserts any missing key, such as hospital here, into the map with an empty value.
    EXPECT_EQ(f.map.count("hospital"), 1u);  // written empty, and now present
    // Only the target is left in the directory: no temporary file.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(f.dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

// After a quick check, the map holds count 6 and interval 300, and those values are what get
// written.
TEST(SettingsFile, WritingAfterAQuickCheckWritesTheQuickValues) {
    SettingsFixture f;
    f.map["hospital"] = "某医院";
    auto engine = f.engine();
    engine->quickCheck = true;
    engine->runCheck();
    ASSERT_TRUE(engine->writeSettings());
    EXPECT_NE(readFile(f.path).find("<CollectorCfg count = \"6\" days=\"2\" interval=\"300\" logdays=\"2\" "
                                    "hospital=\"\" projno=\"\" product=\"\" schedule=\"\"/>\r\n"),
              std::string::npos);
}

// Each value contains characters that are markup, or whitespace that must survive: quotes,
// ampersand, angle brackets, tab, CRLF and edge blanks. The write must escape them and the read
// must restore them exactly.
TEST(SettingsFile, ValuesWithMarkupCharactersSurviveAWriteAndARead) {
    const std::string awkward[] = {"A \"B\" & <C>", "tab\there", "line\r\nbreak", "'单引号' > 1", "  padded  "};
    for (const std::string& value : awkward) {
        SettingsFixture f;
        {
            auto engine = f.engine();
            f.map["hospital"] = value;
            engine->fastLogs = {{value, "/logs/" + value, 1}};
            engine->fastPrograms = {{value, value}};
            engine->logDirs = {value};
            ASSERT_TRUE(engine->writeSettings());
        }
        // Resetting to the built-in values proves that every expected value below came back from
        // the file.
        f.map = builtInSettings();
        auto engine = f.engine();
        EXPECT_EQ(f.map["hospital"], value);
        ASSERT_EQ(engine->fastLogs.size(), 1u);
        EXPECT_EQ(engine->fastLogs[0].label, value);
        EXPECT_EQ(engine->fastLogs[0].directory, "/logs/" + value);
        EXPECT_EQ(engine->fastLogs[0].kind, 1);
        EXPECT_EQ(labels(engine->fastPrograms), (std::vector<std::string>{value + "|" + value}));
        EXPECT_EQ(engine->logDirs, (std::vector<std::string>{value}));
    }
}

TEST(SettingsFile, Gb2312FileOfTheWindowsEditionIsDecoded) {
    SettingsFixture f;
    std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<root>\r\n"
        "<CollectorCfg count = \"10\" days=\"2\" interval=\"500\" logdays=\"2\" hospital=\"人民医院\" projno=\"\" "
        "product=\"急诊\" schedule=\"每月末中午12点\"/>\r\n"
        "<fastLogs>\r\n<log name=\"危急重症应用日志\" path=\"C:\\QZLogs\" type=\"NLog\"/>\r\n</fastLogs>\r\n"
        "</root>\r\n";
    // The text is stored as GB18030 bytes under a gb2312 declaration. The assertion that follows
    // confirms the bytes are not valid UTF-8, so the read really has to decode them.
    std::string gb = utf8ToGb18030(utf8);
    ASSERT_FALSE(isValidUtf8(gb));
    writeFile(f.path, gb);
    auto engine = f.engine();
    EXPECT_EQ(f.map["hospital"], "人民医院");
    EXPECT_EQ(f.map["product"], "急诊");
    EXPECT_EQ(f.map["schedule"], "每月末中午12点");
    EXPECT_EQ(labels(engine->fastLogs), (std::vector<std::string>{"危急重症应用日志|C:\\QZLogs|1"}));
}

// A missing parent directory makes the write return false. settingValue returns "" for an absent
// key and also inserts that key.
TEST(SettingsFile, UnwritableLocationFailsAndSettingValueInserts) {
    SettingsMap map;
    std::vector<FastLog> logs;
    std::vector<FastProgram> programs;
    std::vector<std::string> dirs;
    // The braced list gathers the three lists by reference into the argument writeSettingsFile
    // takes.
    EXPECT_FALSE(writeSettingsFile("/nonexistent-dir/sorn.xml", map, {logs, programs, dirs}));
    EXPECT_EQ(settingValue(map, "projno"), "");
    EXPECT_EQ(map.count("projno"), 1u);
}

}  // namespace
}  // namespace usorn

namespace usorn {
namespace {

// The CONNString attribute appears only when the map has that key. Once it is written, all group
// and others permission bits are cleared from the file.
TEST(SettingsFileConnection, ConnectionStringRoundTripsAndKeepsTheFilePrivate) {
    test::TempDir dir;
    std::string path = dir.file("sorn.xml");
    std::vector<FastLog> logs;
    std::vector<FastProgram> programs;
    std::vector<std::string> logDirs;
    SettingsMap written = builtInSettings();

    // Without a connection string the attribute is absent and the file is readable.
    ASSERT_TRUE(writeSettingsFile(path, written, {logs, programs, logDirs}));
    EXPECT_EQ(test::readFile(path).find("CONNString"), std::string::npos);
    // Without a connection string, the write leaves the others-read bit set.
    EXPECT_NE(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    // The quote, ampersand and less-than sign make the round trip exercise escaping as well.
    written["CONNString"] = "DSN=h;UID=sa;PWD=a\"b&c<d";
    ASSERT_TRUE(writeSettingsFile(path, written, {logs, programs, logDirs}));
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    SettingsMap read;
    ASSERT_TRUE(readSettingsFile(path, read, {logs, programs, logDirs}));
    EXPECT_EQ(read["CONNString"], "DSN=h;UID=sa;PWD=a\"b&c<d");
}

}  // namespace
}  // namespace usorn
