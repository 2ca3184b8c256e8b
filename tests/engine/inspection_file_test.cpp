/*
 * Exercises the binary inspection format. inspectionBytes and writeInspectionFile turn a CheckData
 * plus LogResults into bytes, and parseInspection and readInspectionFile rebuild them, with an
 * optional thread count. Data sets built by small helpers are compared with fixture files byte for
 * byte, and after a round trip through dump, which prints everything the format keeps. Damaged,
 * truncated or oversized input must give a status and leave both containers empty. Because
 * createTime is not stored and log groups are built on reading, the written side clears the one
 * and summarizes the other before comparing.
 */
#include "engine/inspection_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/check_service.h"
#include "engine/text_codec.h"
#include "temp_dir.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Fixtures are read from engine/fixtures under the directory named by USORN_TEST_SOURCE_DIR.
std::string fixture(const std::string& name) { return readFile(std::string(USORN_TEST_SOURCE_DIR) + "/engine/fixtures/" + name); }

// Sets every stored attribute of a field. max, min and unit default to empty and factor to 1, so a
// three-argument call gives a plain value.
std::unique_ptr<MetricField> field(const std::string& name, FieldType type, const std::string& value,
                                   const std::string& maxValue = "", const std::string& minValue = "",
                                   const std::string& unit = "", int32_t factor = 1) {
    auto f = std::make_unique<MetricField>();
    f->name = name;
    f->type = type;
    f->value = value;
    f->maxValue = maxValue;
    f->minValue = minValue;
    f->unit = unit;
    f->factor = factor;
    return f;
}

// createTime gets a fixed value so that the round-trip tests show it is dropped; they clear it on
// the written side before comparing.
std::unique_ptr<MetricTable> table(const std::string& id, int16_t isCollect, std::vector<std::string> names) {
    auto t = std::make_unique<MetricTable>();
    t->id = id;
    t->isCollect = isCollect;
    t->fieldNames = std::move(names);
    t->createTime = "2026-12-13 08:00:00";
    return t;
}

std::unique_ptr<MetricRecord> record(const std::string& key) {
    auto r = std::make_unique<MetricRecord>();
    r->key = key;
    return r;
}

// The data set of fixtures/small.cis.
void fillSmall(CheckData& data, LogResults& logs) {
    auto disk = table("disk", 1, {"Name", "Size"});
    auto row = record("0000");
    row->setField(field("Name", FieldText, "C:"));
    row->setField(field("Size", FieldNumber, "100", "120", "80", "Mb", 1024));
    disk->addRecord(std::move(row));
    data.putTable(std::move(disk));

    auto info = table("systeminfo", 0, {"Name"});
    auto one = record("0");
    one->setField(field("Name", FieldText, "主机1"));
    info->addRecord(std::move(one));
    data.putTable(std::move(info));

    auto result = std::make_unique<LogResult>();
    result->entries.push_back(std::make_unique<LogEntry>(
        LogEntry{"/l/a.log", " /a -:ERR:404", "2026-01-01 00:00:00", "ERR:404", "line", 15}));
    logs["IISLog"] = std::move(result);
}

// Everything the file keeps, as text, to compare two data sets.
std::string dump(const CheckData& data, const LogResults& logs) {
    std::ostringstream out;
    // std::function lets the lambda call itself for sub-tables, each level indented three more
    // spaces. Map keys are printed beside each object's own name or key, so a mismatch between the
    // two shows up.
    std::function<void(const MetricTable&, const std::string&)> dumpTable = [&](const MetricTable& t,
                                                                                const std::string& indent) {
        out << indent << "table " << t.id << " " << t.isCollect << " [" << t.createTime << "]";
        for (const std::string& n : t.fieldNames) out << " " << n;
        out << "\n";
        for (const auto& [key, r] : t.records) {
            out << indent << " record " << key << "/" << r->key << "\n";
            for (const auto& [name, f] : r->fields)
                out << indent << "  " << name << "/" << f->name << " " << f->type << " " << f->value << " "
                    << f->maxValue << " " << f->minValue << " " << f->unit << " " << f->factor << "\n";
            for (const auto& [id, sub] : r->subTables) dumpTable(*sub, indent + "   ");
        }
    };
    for (const auto& [id, t] : data.tables) dumpTable(*t, "");
    // Groups are printed too. That is why every round trip calls summarize() on the written side,
    // since reading builds the groups.
    for (const auto& [key, result] : logs) {
        out << "log " << key << "\n";
        for (const auto& e : result->entries)
            out << " " << e->file << "|" << e->key << "|" << e->time << "|" << e->kind << "|" << e->text << "|"
                << e->value << "\n";
        for (const auto& [k, g] : result->groups) out << " group " << k << " " << g->count << "\n";
    }
    return out.str();
}

TEST(InspectionFile, EmptyDataSetIsSeventeenBytes) {
    CheckData data;
    LogResults logs;
    std::string bytes = inspectionBytes(data, logs);
    // The 9-byte header, then a 4-byte table count and a 4-byte log count, both zero: 9 + 4 + 4 =
    // 17.
    EXPECT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes, fixture("empty.cis"));
    EXPECT_EQ(parseInspection(bytes, data, logs), InspectionStatus::Ok);
    EXPECT_TRUE(data.tables.empty());
}

TEST(InspectionFile, SmallDataSetMatchesTheFixtureByteForByte) {
    CheckData data;
    LogResults logs;
    fillSmall(data, logs);
    EXPECT_EQ(inspectionBytes(data, logs), fixture("small.cis"));

    CheckData read;
    LogResults readLogs;
    ASSERT_EQ(parseInspection(fixture("small.cis"), read, readLogs), InspectionStatus::Ok);
    // createTime is not stored: every table read back has an empty one.
    for (auto& [id, t] : data.tables) t->createTime.clear();
    logs["IISLog"]->summarize();
    EXPECT_EQ(dump(read, readLogs), dump(data, logs));
    // The single entry forms a single group under its key.
    EXPECT_EQ(readLogs.at("IISLog")->groups.at(" /a -:ERR:404")->count, 1);
}

TEST(InspectionFile, ProcessRecordWithFourSubTablesSurvivesAFile) {
    TempDir dir;
    CheckData data;
    LogResults logs;
    auto processes = table("process", 1, {"PID", "Name"});
    auto row = record("0000");
    row->setField(field("PID", FieldNumber, "42"));
    row->setField(field("Name", FieldText, "app"));
    // Four sub-tables on one record, each with three percent rows, so the nested record layout is
    // checked after a real file round trip.
    for (const char* id : {"ProcessThreads", "procDump", "ProcessModule", "procHandles"}) {
        auto sub = table(id, 1, {"Item"});
        for (int i = 0; i < 3; ++i) {
            auto r = record(recordKey(i));
            r->setField(field("Item", FieldPercent, std::to_string(i) + ".50", "9.00", "0.00", "%", 100));
            sub->addRecord(std::move(r));
        }
        row->addSubTable(std::move(sub));
    }
    processes->addRecord(std::move(row));
    data.putTable(std::move(processes));
    auto app = std::make_unique<LogResult>();
    for (int i = 0; i < 3; ++i)
        app->entries.push_back(std::make_unique<LogEntry>(
            LogEntry{"/q/app.log", i == 1 ? "b" : "a", "t" + std::to_string(i), "ERROR", "日志 " + std::to_string(i), -i}));
    logs["/q"] = std::move(app);

    std::string path = dir.file("p.cis");
    // Goes through a real file in the temporary directory, unlike the tests that use
    // inspectionBytes.
    ASSERT_EQ(writeInspectionFile(path, data, logs), InspectionStatus::Ok);
    CheckData read;
    LogResults readLogs;
    ASSERT_EQ(readInspectionFile(path, read, readLogs), InspectionStatus::Ok);
    // createTime is dropped at every nesting level, so it is cleared on the sub-tables too.
    for (auto& [id, t] : data.tables) {
        t->createTime.clear();
        for (auto& [k, r] : t->records)
            for (auto& [s, sub] : r->subTables) sub->createTime.clear();
    }
    logs["/q"]->summarize();
    EXPECT_EQ(dump(read, readLogs), dump(data, logs));
    EXPECT_EQ(read.findTable("process")->findRecord("0000")->subTables.size(), 4u);
    EXPECT_EQ(readLogs.at("/q")->groups.at("a")->count, 2);
}

TEST(InspectionFile, WrongMagicOrVersionIsRefusedWithAnEmptyDataSet) {
    std::string good = fixture("small.cis");
    // Offsets 0 and 3 fall in QZMA, and 6 and 8 in 1.0.0. Each change alone gives BadFormat, and
    // the data put in beforehand by fillSmall is emptied.
    for (auto [offset, byte] : {std::pair{0, 'X'}, std::pair{3, 'B'}, std::pair{8, '1'}, std::pair{6, '1'}}) {
        std::string bad = good;
        bad[offset] = byte;
        CheckData data;
        LogResults logs;
        fillSmall(data, logs);
        EXPECT_EQ(parseInspection(bad, data, logs), InspectionStatus::BadFormat) << offset;
        EXPECT_TRUE(data.tables.empty());
        EXPECT_TRUE(logs.empty());
    }
    EXPECT_STREQ(inspectionStatusText(InspectionStatus::BadFormat), "文件格式不合法");
}

// Reading with one thread and with several (tables decoded side by side).
constexpr unsigned kThreadCounts[] = {1, 3};

TEST(InspectionFile, EveryTruncationOfASmallFileIsRefusedCleanly) {
    std::string good = fixture("small.cis");
    for (unsigned threads : kThreadCounts)
        for (size_t n = 0; n < good.size(); ++n) {
            CheckData data;
            LogResults logs;
            fillSmall(data, logs);
            EXPECT_EQ(parseInspection(std::string_view(good).substr(0, n), data, logs, threads),
                      InspectionStatus::Damaged)
                << n << " threads " << threads;
            EXPECT_TRUE(data.tables.empty()) << n;
            EXPECT_TRUE(logs.empty()) << n;
        }
}

// Many tables with sub-tables and a repeated id: every thread count writes the
// same bytes and reads the same data set, the later of two tables with one id
// kept.
TEST(InspectionFile, SeveralThreadsWriteTheSameBytesAndReadTheSameDataSet) {
    CheckData data;
    LogResults logs;
    fillSmall(data, logs);
    // Table Tt gets t rows, so T0, T1 and T2 have no row with index 2. Every other table's row 2
    // carries an empty ProcessThreads table, and isCollect alternates between 0 and 1.
    for (int t = 0; t < 40; ++t) {
        auto tab = table("T" + std::to_string(t), t % 2, {"A", "B"});
        for (int r = 0; r < t; ++r) {
            auto row = record(recordKey(static_cast<size_t>(r)));
            row->setField(field("A", FieldNumber, std::to_string(r * t), "9", "1", "Mb", 3));
            row->setField(field("B", FieldText, "行" + std::to_string(r)));
            if (r == 2) {
                auto sub = table("ProcessThreads", 1, {"TID"});
                sub->createTime.clear();  // not stored, so never read back
                row->addSubTable(std::move(sub));
            }
            tab->addRecord(std::move(row));
        }
        data.putTable(std::move(tab));
    }
    std::string bytes = inspectionBytes(data, logs, 1);
    // 42 tables (40 plus the two from fillSmall) are written with 64 threads as well, and the
    // bytes must still equal the single-thread output.
    for (unsigned threads : {2u, 5u, 64u}) EXPECT_TRUE(inspectionBytes(data, logs, threads) == bytes) << threads;
    for (auto& [id, t] : data.tables) t->createTime.clear();
    logs["IISLog"]->summarize();
    for (unsigned threads : {1u, 2u, 5u, 64u}) {
        CheckData read;
        LogResults readLogs;
        ASSERT_EQ(parseInspection(bytes, read, readLogs, threads), InspectionStatus::Ok) << threads;
        EXPECT_TRUE(dump(read, readLogs) == dump(data, logs)) << threads;
    }

    // The same table block twice under one id, the second with other values.
    CheckData first, second;
    LogResults none;
    auto a = table("dup", 0, {"V"});
    auto ra = record("0");
    ra->setField(field("V", FieldText, "first"));
    a->addRecord(std::move(ra));
    first.putTable(std::move(a));
    auto b = table("dup", 0, {"V"});
    auto rb = record("0");
    rb->setField(field("V", FieldText, "second"));
    b->addRecord(std::move(rb));
    second.putTable(std::move(b));
    std::string one = inspectionBytes(first, none), two = inspectionBytes(second, none);
    // Builds a file with two table blocks: the 9-byte header and a table count of 2 written low
    // byte first. Each file then adds its table block, dropping the 4-byte table count and the
    // 4-byte log count (offset 13, length size - 17), and a zero log count ends it.
    std::string twice = one.substr(0, 9) + std::string("\2\0\0\0", 4) + one.substr(13, one.size() - 17) +
                        two.substr(13, two.size() - 17) + std::string(4, '\0');
    for (unsigned threads : kThreadCounts) {
        CheckData read;
        LogResults readLogs;
        ASSERT_EQ(parseInspection(twice, read, readLogs, threads), InspectionStatus::Ok) << threads;
        // Both blocks carry the id dup; only one table is kept, the later one.
        EXPECT_EQ(read.tables.size(), 1u);
        EXPECT_EQ(read.valueOf("dup", "V"), "second") << threads;
    }
}

TEST(InspectionFile, CountsThatCannotFitAreRefusedWithoutAllocating) {
    // Writes v low byte first, the order in which the file stores its 32-bit counts.
    auto i32 = [](int32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        return s;
    };
    std::string header = "QZMA1.0.0";
    // A table id t ended by a zero byte, followed by the two bytes \1\0 that the reader takes
    // after every id.
    std::string tableHead = std::string("t\0", 2) + std::string("\1\0", 2);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"2^31-1 tables", header + i32(0x7FFFFFFF) + std::string(64, '\0')},
        {"negative table count", header + i32(-1) + i32(0)},
        {"2^31-1 field names", header + i32(1) + tableHead + i32(0x7FFFFFFF) + std::string(64, 'a')},
        {"2^31-1 records", header + i32(1) + tableHead + i32(0) + i32(0x7FFFFFFF) + std::string(64, '\0')},
        {"2^31-1 log entries", header + i32(0) + i32(1) + std::string("k\0", 2) + i32(0x7FFFFFFF)},
    };
    for (unsigned threads : kThreadCounts)
        for (const Case& c : cases) {
            CheckData data;
            LogResults logs;
            EXPECT_EQ(parseInspection(c.bytes, data, logs, threads), InspectionStatus::Damaged) << c.what;
            EXPECT_TRUE(data.tables.empty()) << c.what;
        }
    // Sub-tables nested far deeper than any inspection holds.
    auto nested = [&](int depth) {
        std::string bytes = header + i32(1);
        for (int d = 0; d < depth; ++d)
            bytes += tableHead + i32(0) + i32(1) + std::string("0\0" "0\0", 4) + i32(0) + i32(1);
        return bytes + tableHead + i32(0) + i32(0) + i32(0);
    };
    for (unsigned threads : kThreadCounts) {
        CheckData data;
        LogResults logs;
        EXPECT_EQ(parseInspection(nested(1), data, logs, threads), InspectionStatus::Ok);
        // 100000 levels give Damaged, while one level reads back Ok.
        EXPECT_EQ(parseInspection(nested(100000), data, logs, threads), InspectionStatus::Damaged);
    }
}

TEST(InspectionFile, Gb2312TextsOfTheWindowsEditionAreDecoded) {
    // The fixture stores the host name in UTF-8. Swapping in its GB18030 bytes changes the length,
    // which still parses because texts end at a zero byte, and the reader hands back UTF-8.
    std::string gbName = utf8ToGb18030("主机1");
    std::string good = fixture("small.cis");
    std::string utf8Name = "主机1";
    size_t at = good.find(utf8Name);
    ASSERT_NE(at, std::string::npos);
    std::string windows = good.substr(0, at) + gbName + good.substr(at + utf8Name.size());
    CheckData data;
    LogResults logs;
    ASSERT_EQ(parseInspection(windows, data, logs), InspectionStatus::Ok);
    EXPECT_EQ(data.valueOf("systeminfo", "Name"), "主机1");
}

TEST(InspectionFile, ATextHoldingAZeroByteIsCutThereAndTheFileStaysReadable) {
    CheckData data;
    LogResults logs;
    auto t = table("t", 0, {"V"});
    auto r = record("0");
    // A std::string built with an explicit length keeps the zero byte. Only ab is read back, and
    // the bytes after the zero do not break the layout that follows.
    r->setField(field("V", FieldText, std::string("ab\0cd", 5)));
    t->addRecord(std::move(r));
    data.putTable(std::move(t));
    CheckData read;
    ASSERT_EQ(parseInspection(inspectionBytes(data, logs), read, logs), InspectionStatus::Ok);
    EXPECT_EQ(read.valueOf("t", "V"), "ab");
}

TEST(InspectionFile, MissingOrUnwritableFilesFailWithoutLeftovers) {
    TempDir dir;
    CheckData data;
    LogResults logs;
    // Reading a missing file gives CannotOpen; writing into a directory that does not exist gives
    // CannotWrite.
    EXPECT_EQ(readInspectionFile(dir.file("none.cis"), data, logs), InspectionStatus::CannotOpen);
    EXPECT_EQ(writeInspectionFile(dir.file("missing/x.cis"), data, logs), InspectionStatus::CannotWrite);
    // Replacing an existing file leaves only the new file behind.
    writeFile(dir.file("x.cis"), "old");
    ASSERT_EQ(writeInspectionFile(dir.file("x.cis"), data, logs), InspectionStatus::Ok);
    // 17 bytes shows the empty data set replaced the three-byte file, and a count of one entry
    // shows no other file is left beside it.
    EXPECT_EQ(readFile(dir.file("x.cis")).size(), 17u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(InspectionFile, EngineSaveAndOpenTrackCurrentFileAndUnsavedData) {
    TempDir dir;
    SettingsMap map = builtInSettings();
    CheckServiceSetup setup;
    setup.definitionTexts.emplace();
    setup.settings = &map;
    setup.settingsPath = dir.file("sorn.xml");
    CCheckService engine(setup);
    fillSmall(engine.checkData, engine.logResults);
    engine.unsavedData = 1;
    // The name begins with the systeminfo Name value and an underscore, followed by 14 more
    // characters and .cis.
    std::string name = engine.proposedInspectionName();
    EXPECT_EQ(name.rfind("主机1_", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("主机1_").size() + 14 + 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".cis");

    std::string path = dir.file("a.cis");
    // Saving clears unsavedData and makes path the current file.
    ASSERT_EQ(engine.saveInspection(path), InspectionStatus::Ok);
    EXPECT_EQ(engine.unsavedData, 0);
    EXPECT_EQ(engine.currentFile, path);

    CCheckService other(setup);
    other.unsavedData = 1;
    // Opening replaces the data, rebuilds the log groups, clears unsavedData and sets currentFile.
    ASSERT_EQ(other.openInspection(path), InspectionStatus::Ok);
    EXPECT_EQ(other.currentFile, path);
    EXPECT_EQ(other.unsavedData, 0);
    EXPECT_EQ(other.checkData.valueOf("systeminfo", "Name"), "主机1");
    EXPECT_EQ(other.logResults.at("IISLog")->groups.size(), 1u);

    // A header of the right length with another version: opening empties checkData and logResults
    // but keeps currentFile at the last file opened.
    writeFile(dir.file("bad.cis"), "QZMA1.0.1");
    EXPECT_EQ(other.openInspection(dir.file("bad.cis")), InspectionStatus::BadFormat);
    EXPECT_TRUE(other.checkData.tables.empty());
    EXPECT_TRUE(other.logResults.empty());
    EXPECT_EQ(other.currentFile, path);
}

}  // namespace
}  // namespace usorn
