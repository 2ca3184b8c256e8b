// The inspection data set: folding samples, single- and multi-row tables,
// lookups, the text form and the data set itself.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/check_data.h"
#include "engine/metric_def.h"

namespace usorn {
namespace {

// Builds a field definition; the defaults make a text field with factor 1 and no unit.
FieldDef fieldDef(const std::string& name, FieldType type = FieldText, int32_t factor = 1,
                  const std::string& unit = "") {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.factor = factor;
    f.unit = unit;
    return f;
}

// Every field of the definition is made with fieldDef's defaults, so all are text fields.
MetricDef metricDef(const std::string& id, int16_t isCollect, const std::vector<std::string>& fieldNames) {
    MetricDef d;
    d.id = id;
    d.isCollect = isCollect;
    for (const std::string& n : fieldNames) d.fields.push_back(std::make_unique<FieldDef>(fieldDef(n)));
    return d;
}

// A record with the given key and text values.
std::unique_ptr<MetricRecord> record(const std::string& key,
                                     const std::vector<std::pair<std::string, std::string>>& values) {
    // Each field gets one sample and is finalized at once, so its value is that sample trimmed,
    // since text fields take their first sample.
    auto r = std::make_unique<MetricRecord>();
    r->key = key;
    for (const auto& [name, value] : values) {
        auto f = std::make_unique<MetricField>(fieldDef(name));
        f->addSample(value);
        f->finalize();
        r->setField(std::move(f));
    }
    return r;
}

// ------------------------------------------------------------------ folding

struct FoldCase {
    // Used as the test name by the instantiation's name generator.
    const char* what;
    FieldType type;
    int32_t factor;
    std::vector<std::string> samples;
    const char* value;
    const char* maxValue;
    const char* minValue;
};

class FieldFinalize : public testing::TestWithParam<FoldCase> {};

TEST_P(FieldFinalize, FoldsSamples) {
    const FoldCase& c = GetParam();
    MetricField f(fieldDef("f", c.type, c.factor));
    // Samples are only collected here; value, maxValue and minValue change only in finalize.
    for (const std::string& s : c.samples) f.addSample(s);
    f.finalize();
    // Number fields give the mean of the samples divided by the factor, truncated toward zero: 3.9
    // and 4.9 average 4.4 and print 4, and -2.7 prints -2. Non-numeric or empty samples count as
    // 0, so abc and 10 give 5.
    EXPECT_EQ(f.value, c.value);
    // The maximum starts at 0, so all-negative samples -5 and -3 still report 0; percent fields
    // print max and min with two decimals, as 14.00.
    EXPECT_EQ(f.maxValue, c.maxValue);
    // The minimum starts at 9999999 and only moves down, so samples 10000000 and 20000000 report
    // 9999999.
    EXPECT_EQ(f.minValue, c.minValue);
    // finalize consumes the samples, leaving the list empty.
    EXPECT_TRUE(f.samples.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldFinalize,
    testing::Values(
        FoldCase{"empty_sample_counts_as_zero", FieldNumber, 1, {"10", "", "20"}, "10", "20", "0"},
        FoldCase{"number_truncates", FieldNumber, 1, {"3.9", "4.9"}, "4", "4", "3"},
        FoldCase{"percent_two_decimals", FieldPercent, 1, {"85.456"}, "85.46", "85.46", "85.46"},
        FoldCase{"percent_mean", FieldPercent, 1, {"12.5", "13.0", "14.0"}, "13.17", "14.00", "12.50"},
        FoldCase{"minimum_never_above_start", FieldNumber, 1, {"10000000", "20000000"}, "15000000", "20000000",
                 "9999999"},
        FoldCase{"maximum_never_below_zero", FieldNumber, 1, {"-5", "-3"}, "-4", "0", "-5"},
        // A running minimum of exactly -1 gives way to the next sample, even a larger one.
        FoldCase{"minimum_minus_one_replaced", FieldNumber, 1, {"-1", "5"}, "2", "5", "5"},
        FoldCase{"factor_divides", FieldNumber, 1048576, {"524288000", "524288000", "524288000"}, "500", "500", "500"},
        FoldCase{"factor_zero_is_one", FieldNumber, 0, {"7"}, "7", "7", "7"},
        FoldCase{"float_is_whole_number", FieldNumber, 1024, {"1536"}, "1", "1", "1"},
        FoldCase{"negative_truncates_toward_zero", FieldNumber, 1, {"-2.7"}, "-2", "0", "-2"},
        FoldCase{"sample_with_blanks", FieldNumber, 1, {"  42 \r\n"}, "42", "42", "42"},
        FoldCase{"not_a_number_counts_as_zero", FieldNumber, 1, {"abc", "10"}, "5", "10", "0"},
        FoldCase{"text_takes_first", FieldText, 1, {"  a \r\n", "b"}, "a", "", ""},
        FoldCase{"text_first_may_be_empty", FieldText, 1, {" ", "b"}, "", "", ""},
        FoldCase{"text_ignores_factor", FieldText, 1024, {"2048"}, "2048", "", ""}),
    [](const testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.what); });

// With no samples finalize empties the value but leaves maxValue and minValue untouched, so the
// range carries over between calls.
TEST(FieldFinalize, WithoutSamplesEmptiesValueAndKeepsRange) {
    MetricField f(fieldDef("f", FieldNumber));
    f.value = "5";
    f.maxValue = "9";
    f.minValue = "1";
    f.finalize();
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(f.maxValue, "9");
    EXPECT_EQ(f.minValue, "1");
}

// The first finalize consumed the sample, so the second has none and empties the value while the
// maximum 3 remains.
TEST(FieldFinalize, SecondFinalizeWithoutNewSamplesEmptiesValue) {
    MetricField f(fieldDef("f", FieldNumber));
    f.addSample("3");
    f.finalize();
    f.finalize();
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(f.maxValue, "3");
}

struct SampleCase {
    const char* what;
    std::string input;
    std::string stored;
};

class FieldAddSample : public testing::TestWithParam<SampleCase> {};

// addSample with text stores a trimmed copy, one entry per call.
TEST_P(FieldAddSample, TrimsText) {
    MetricField f(fieldDef("f"));
    f.addSample(GetParam().input);
    ASSERT_EQ(f.samples.size(), 1u);
    EXPECT_EQ(f.samples[0], GetParam().stored);
}

// Spaces, tabs and line ends are stripped; vertical tab and form feed are not blanks here, and
// multibyte text is left intact.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldAddSample,
    testing::Values(SampleCase{"both_ends", " \t a b \t\r\n", "a b"}, SampleCase{"all_blank", " \t\r\n", ""},
                    SampleCase{"empty", "", ""},
                    // Carriage returns and line feeds are trimmed only at the end.
                    SampleCase{"leading_line_end_kept", "\r\nx", "\r\nx"},
                    SampleCase{"inner_line_end_kept", "a\r\nb\n", "a\r\nb"},
                    SampleCase{"other_bytes_kept", "\v x \f", "\v x \f"},
                    SampleCase{"multibyte", " 主机名 ", "主机名"}),
    [](const testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.what); });

// The integer overload stores decimal text, including the sign of the most negative 32-bit value.
TEST(FieldAddSample, NumbersAsSignedDecimalText) {
    MetricField f(fieldDef("f"));
    for (int32_t n : {0, -5, 2147483647, -2147483647 - 1}) f.addSample(n);
    EXPECT_EQ(f.samples, (std::vector<std::string>{"0", "-5", "2147483647", "-2147483648"}));
}

// The field copies name, type, factor and unit from its definition and starts with empty values
// and no samples.
TEST(MetricFieldCreate, CopiesTheDefinition) {
    MetricField f(fieldDef("Mem", FieldPercent, 1024, "Kb/s"));
    EXPECT_EQ(f.name, "Mem");
    EXPECT_EQ(f.type, FieldPercent);
    EXPECT_EQ(f.factor, 1024);
    EXPECT_EQ(f.unit, "Kb/s");
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(f.maxValue, "");
    EXPECT_EQ(f.minValue, "");
    EXPECT_TRUE(f.samples.empty());
}

// ------------------------------------------------------------------ records

TEST(MetricRecord, SetFieldReplacesByName) {
    // Fields are keyed by name, so setting a second field named a replaces the first rather than
    // adding one.
    MetricRecord r;
    r.setField(std::make_unique<MetricField>(fieldDef("a")));
    r.fields["a"]->value = "old";
    auto replacement = std::make_unique<MetricField>(fieldDef("a"));
    replacement->value = "new";
    r.setField(std::move(replacement));
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.findField("a")->value, "new");
    // findField returns null for an unknown name and valueOf gives the empty string.
    EXPECT_EQ(r.findField("b"), nullptr);
    EXPECT_EQ(r.valueOf("b"), "");
    EXPECT_EQ(r.fields.size(), 1u);  // lookups never insert
}

// Sub-tables are keyed by table id: the empty ProcessThreads replaces the one holding a record,
// and procDump is added alongside.
TEST(MetricRecord, SubTablesReplaceByIdAndClear) {
    MetricRecord r;
    auto first = std::make_unique<MetricTable>(metricDef("ProcessThreads", 1, {"threadID"}));
    first->addRecord(record("0000", {{"threadID", "4"}}));
    r.addSubTable(std::move(first));
    r.addSubTable(std::make_unique<MetricTable>(metricDef("ProcessThreads", 1, {"threadID"})));
    r.addSubTable(std::make_unique<MetricTable>(metricDef("procDump", 0, {"DumpFile"})));
    ASSERT_EQ(r.subTables.size(), 2u);
    EXPECT_TRUE(r.subTables["ProcessThreads"]->records.empty());
    r.clearSubTables();
    EXPECT_TRUE(r.subTables.empty());
}

// ------------------------------------------------------------------- tables

TEST(MetricTable, CreatedFromTheDefinition) {
    MetricDef d = metricDef("netstat", 1, {"Protocol", "Local", "Remote", "State", "PID"});
    // The table takes id, isCollect and field names from the definition and stamps createTime when
    // built.
    MetricTable t(d);
    EXPECT_EQ(t.id, "netstat");
    EXPECT_EQ(t.isCollect, 1);
    EXPECT_EQ(t.fieldNames, (std::vector<std::string>{"Protocol", "Local", "Remote", "State", "PID"}));
    EXPECT_TRUE(t.records.empty());
    // "%d-%02d-%02d %02d:%02d:%02d" of a year with four digits.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    // Only the shape is checked, since the stamp depends on the clock.
    ASSERT_EQ(t.createTime.size(), shape.size()) << t.createTime;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t.createTime[i]))) << t.createTime;
        else
            EXPECT_EQ(t.createTime[i], shape[i]) << t.createTime;
    }
}

// isCollect 0 makes a single-row table: addRecord ignores the record's key, stores it under 0, and
// a later record replaces the earlier one.
TEST(MetricTable, SingleRowTableKeepsOnlyTheLastRecordUnderZero) {
    MetricTable t(metricDef("systeminfo", 0, {"Name"}));
    t.addRecord(record("0007", {{"Name", "first"}}));
    t.addRecord(record("0009", {{"Name", "second"}}));
    ASSERT_EQ(t.records.size(), 1u);
    ASSERT_EQ(t.records.begin()->first, "0");
    EXPECT_EQ(t.records.begin()->second->valueOf("Name"), "second");
}

struct FindRecordCase {
    int16_t isCollect;
    const char* key;
    const char* found;  // value of field "v" of the record found, null for none
};

class TableFindRecord : public testing::TestWithParam<FindRecordCase> {};

TEST_P(TableFindRecord, ByKey) {
    const FindRecordCase& c = GetParam();
    // Single-row tables get one record, multi-row tables two.
    MetricTable t(metricDef("t", c.isCollect, {"v"}));
    t.addRecord(record("0000", {{"v", "r0"}}));
    if (c.isCollect) t.addRecord(record("0001", {{"v", "r1"}}));
    size_t before = t.records.size();
    MetricRecord* r = t.findRecord(c.key);
    if (c.found) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->valueOf("v"), c.found);
    } else {
        EXPECT_EQ(r, nullptr);
    }
    // A failed lookup must not insert an empty record.
    EXPECT_EQ(t.records.size(), before);
}

// In a single-row table any key returns record 0; in a multi-row table the key must match exactly,
// so 0 does not find 0000.
INSTANTIATE_TEST_SUITE_P(Cases, TableFindRecord,
                         testing::Values(FindRecordCase{0, "0001", "r0"}, FindRecordCase{0, "0", "r0"},
                                         FindRecordCase{0, "anything", "r0"}, FindRecordCase{1, "0001", "r1"},
                                         FindRecordCase{1, "0000", "r0"}, FindRecordCase{1, "0", nullptr},
                                         FindRecordCase{1, "0002", nullptr}));

TEST(MetricTable, FindRecordOnEmptySingleRowTableIsNone) {
    MetricTable t(metricDef("t", 0, {"v"}));
    // An empty single-row table has no record 0 to return.
    EXPECT_EQ(t.findRecord("0"), nullptr);
    EXPECT_TRUE(t.records.empty());
}

// Multi-row fixture for the field lookups: keys out of insertion order.
MetricTable processTable() {
    // Records go in as 0002, 0000, 0001, 0003; lookups still scan in key order, so PID 10 finds
    // 0000 before 0001.
    MetricTable t(metricDef("process", 1, {"PID", "Name"}));
    t.addRecord(record("0002", {{"PID", "30"}, {"Name", "c"}}));
    t.addRecord(record("0000", {{"PID", "10"}, {"Name", "a"}}));
    t.addRecord(record("0001", {{"PID", "10"}, {"Name", "b"}}));
    t.addRecord(record("0003", {{"Name", "no pid"}}));
    return t;
}

struct ByFieldCase {
    const char* field;
    const char* text;
    const char* key;  // key of the record found, null for none
};

class TableFindRecordByField : public testing::TestWithParam<ByFieldCase> {};

TEST_P(TableFindRecordByField, FirstMatchInKeyOrder) {
    MetricTable t = processTable();
    MetricRecord* r = t.findRecordByField(GetParam().field, GetParam().text);
    if (GetParam().key) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->key, GetParam().key);
    } else {
        EXPECT_EQ(r, nullptr);
    }
}

// Missing is in no record and reads as empty, so empty text matches the first key in order, 0000.
INSTANTIATE_TEST_SUITE_P(Cases, TableFindRecordByField,
                         testing::Values(ByFieldCase{"PID", "10", "0000"}, ByFieldCase{"PID", "30", "0002"},
                                         ByFieldCase{"Name", "b", "0001"},
                                         // A record without the field has the empty value.
                                         ByFieldCase{"PID", "", "0003"}, ByFieldCase{"Missing", "", "0000"},
                                         // Equal means equal length and bytes.
                                         ByFieldCase{"PID", "1", nullptr}, ByFieldCase{"PID", "100", nullptr},
                                         ByFieldCase{"Name", "A", nullptr}, ByFieldCase{"PID", "99", nullptr}));

// In a single-row table the field and text are not compared: once a record exists it is returned
// for any text, and before that there is nothing to return.
TEST(MetricTable, FindRecordByFieldOnSingleRowTableIsRecordZero) {
    MetricTable t(metricDef("t", 0, {"v"}));
    EXPECT_EQ(t.findRecordByField("v", "x"), nullptr);
    t.addRecord(record("", {{"v", "r0"}}));
    MetricRecord* r = t.findRecordByField("v", "something else");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->valueOf("v"), "r0");
}

// findRowsRecord returns the first record in key order whose name matches and whose Type is
// exactly ROWS, so his gives 0001 not 0002, and lowercase rows for lis finds nothing.
TEST(MetricTable, FindRowsRecordTakesTheDataRowOfADatabase) {
    MetricTable t(metricDef("db_size", 1, {"dbid", "name", "Type", "Size"}));
    t.addRecord(record("0000", {{"name", "his"}, {"Type", "LOG"}, {"Size", "10"}}));
    t.addRecord(record("0001", {{"name", "his"}, {"Type", "ROWS"}, {"Size", "200"}}));
    t.addRecord(record("0002", {{"name", "his"}, {"Type", "ROWS"}, {"Size", "300"}}));
    t.addRecord(record("0003", {{"name", "emr"}, {"Type", "LOG"}}));
    t.addRecord(record("0004", {{"name", "lis"}, {"Type", "rows"}}));

    MetricRecord* r = t.findRowsRecord("his");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key, "0001");
    EXPECT_EQ(t.findRowsRecord("emr"), nullptr);
    EXPECT_EQ(t.findRowsRecord("lis"), nullptr);
    EXPECT_EQ(t.findRowsRecord("none"), nullptr);

    // A single-row table returns its record whatever name is asked for.
    MetricTable single(metricDef("one", 0, {"name"}));
    single.addRecord(record("", {{"name", "x"}}));
    ASSERT_NE(single.findRowsRecord("y"), nullptr);
}

// finalizeAll folds each record: 10 and 30 average 20 for 0000, and 20 and 60 average 40 for 0001.
TEST(MetricTable, FinalizeAllFoldsEveryFieldOfEveryRecord) {
    MetricTable t(metricDef("t", 1, {"n"}));
    for (int i = 0; i < 2; ++i) {
        auto r = std::make_unique<MetricRecord>();
        // nextKey gives the key for the next record, 0000 then 0001, because each record is added
        // before the next call.
        r->key = t.nextKey();
        auto f = std::make_unique<MetricField>(fieldDef("n", FieldNumber));
        f->addSample(std::to_string(10 * (i + 1)));
        f->addSample(std::to_string(30 * (i + 1)));
        r->setField(std::move(f));
        t.addRecord(std::move(r));
    }
    t.finalizeAll();
    EXPECT_EQ(t.findRecord("0000")->valueOf("n"), "20");
    EXPECT_EQ(t.findRecord("0001")->valueOf("n"), "40");
    EXPECT_TRUE(t.findRecord("0001")->findField("n")->samples.empty());
}

TEST(RecordKey, FourDigitsAndTextOrder) {
    // recordKey pads to four digits and writes wider numbers in full.
    EXPECT_EQ(recordKey(0), "0000");
    EXPECT_EQ(recordKey(42), "0042");
    EXPECT_EQ(recordKey(9999), "9999");
    EXPECT_EQ(recordKey(10000), "10000");
    // The 10001st row sorts between "1000" and "1001".
    EXPECT_LT(recordKey(1000), recordKey(10000));
    EXPECT_LT(recordKey(10000), recordKey(1001));

    MetricTable t(metricDef("t", 1, {"v"}));
    EXPECT_EQ(t.nextKey(), "0000");
    t.addRecord(record(t.nextKey(), {}));
    EXPECT_EQ(t.nextKey(), "0001");
}

// ---------------------------------------------------------------- text form

struct TextCase {
    const char* what;
    int16_t isCollect;
    std::vector<std::string> fieldNames;
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;  // keyed by arrival
    std::string text;
};

class TableWriteText : public testing::TestWithParam<TextCase> {};

TEST_P(TableWriteText, Layout) {
    const TextCase& c = GetParam();
    MetricTable t(metricDef("t", c.isCollect, c.fieldNames));
    // Rows are keyed by arrival through nextKey, so the first row is 0000.
    for (const auto& row : c.rows) t.addRecord(record(t.nextKey(), row));
    std::ostringstream out;
    t.writeText(out);
    EXPECT_EQ(out.str(), c.text);
}

// Multi-row layout: the ID column is six wide and every other cell is a comma then its text padded
// to twelve; text already longer is written whole, a missing field pads an empty cell, and the
// Message column is dropped. Single-row layout prints name, colon, tab and value for each defined
// field, keeps Message, and prints an empty value for a missing field or record. A table without
// records still prints its header.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableWriteText,
    testing::Values(
        TextCase{"multi_row",
                 1,
                 {"Protocol", "PID"},
                 {{{"Protocol", "TCP"}, {"PID", "4"}}, {{"Protocol", "UDP"}}},
                 "ID    ,Protocol    ,PID         \n"
                 "0000  ,TCP         ,4           \n"
                 "0001  ,UDP         ,            \n"},
        TextCase{"multi_row_omits_message",
                 1,
                 {"EventCode", "Message", "Type"},
                 {{{"EventCode", "7036"}, {"Message", "hidden"}, {"Type", "错误"}}},
                 "ID    ,EventCode   ,Type        \n"
                 "0000  ,7036        ,错误        \n"},  // two wide per CJK character
        TextCase{"long_values_written_whole",
                 1,
                 {"AVeryLongFieldName"},
                 {{{"AVeryLongFieldName", "a value longer than twelve"}}},
                 "ID    ,AVeryLongFieldName\n"
                 "0000  ,a value longer than twelve\n"},
        TextCase{"multi_row_without_records", 1, {"a"}, {}, "ID    ,a           \n"},
        TextCase{"single_row_keeps_message",
                 0,
                 {"Name", "Message"},
                 {{{"Name", "HIS-DB"}, {"Message", "ok"}}},
                 "Name:\tHIS-DB\n"
                 "Message:\tok\n"},
        TextCase{"single_row_missing_field", 0, {"Name", "OS"}, {{{"Name", "x"}}}, "Name:\tx\nOS:\t\n"},
        TextCase{"single_row_without_record", 0, {"Name"}, {}, "Name:\t\n"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.what); });

// ----------------------------------------------------------------- data set

CheckData sampleData() {
    // Three tables: a single-row one with an empty OS, a multi-row one keyed 0000 and a single-row
    // one with no record.
    CheckData data;
    auto info = std::make_unique<MetricTable>(metricDef("systeminfo", 0, {"Name", "OS"}));
    info->addRecord(record("", {{"Name", "HIS-DB"}, {"OS", ""}}));
    data.putTable(std::move(info));
    auto multi = std::make_unique<MetricTable>(metricDef("netstat", 1, {"PID"}));
    multi->addRecord(record("0000", {{"PID", "4"}}));
    data.putTable(std::move(multi));
    data.putTable(std::make_unique<MetricTable>(metricDef("empty", 0, {"Name"})));
    return data;
}

struct ValueOfCase {
    const char* id;
    const char* field;
    const char* value;
};

class CheckDataValueOf : public testing::TestWithParam<ValueOfCase> {};

// valueOf reads the named field of record 0 and gives the empty string for a missing table, record
// or field.
TEST_P(CheckDataValueOf, ReadsRecordZero) {
    CheckData data = sampleData();
    EXPECT_EQ(data.valueOf(GetParam().id, GetParam().field), GetParam().value);
    EXPECT_EQ(data.tables.size(), 3u);  // never inserts
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckDataValueOf,
                         testing::Values(ValueOfCase{"systeminfo", "Name", "HIS-DB"},
                                         ValueOfCase{"systeminfo", "OS", ""},
                                         ValueOfCase{"systeminfo", "Missing", ""}, ValueOfCase{"missing", "Name", ""},
                                         ValueOfCase{"empty", "Name", ""},
                                         // A multi-row table has no record "0".
                                         ValueOfCase{"netstat", "PID", ""}));

// putTable replaces a table with the same id, takeTable hands over ownership and removes it so a
// second take returns null, and clear removes every table.
TEST(CheckData, PutReplacesTakeRemovesClearEmpties) {
    CheckData data = sampleData();
    auto replacement = std::make_unique<MetricTable>(metricDef("systeminfo", 0, {"Name"}));
    replacement->addRecord(record("", {{"Name", "NEW"}}));
    data.putTable(std::move(replacement));
    EXPECT_EQ(data.tables.size(), 3u);
    EXPECT_EQ(data.valueOf("systeminfo", "Name"), "NEW");

    EXPECT_EQ(data.findTable("missing"), nullptr);
    std::unique_ptr<MetricTable> taken = data.takeTable("netstat");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->id, "netstat");
    EXPECT_EQ(data.findTable("netstat"), nullptr);
    EXPECT_EQ(data.takeTable("netstat"), nullptr);

    data.clear();
    EXPECT_TRUE(data.tables.empty());
}

}  // namespace
}  // namespace usorn
