/*
 * Tests how command output is cut into pieces and how each parser named in a MetricDef turns those
 * pieces into keyed records. makeDef builds a definition from a parser name, a skip count and
 * ordered (name, script) field pairs. parse then runs splitOutputPieces, feeds the pieces to
 * parseCommandOutput and finalizes the table, in that order. value reads one field back. The tests
 * cover long lines, line endings, the KeyValue, KeyValue2, Table and Line parsers, and the
 * fallback for unknown parser names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collectors/cmd_collector.h"

using namespace usorn;

namespace {

// Each pair becomes one FieldDef in the given order, so field order matches the pairs; skip is
// narrowed to int16_t.
std::unique_ptr<MetricDef> makeDef(const std::string& parser, int skip, const std::vector<std::pair<std::string, std::string>>& fields) {
    auto def = std::make_unique<MetricDef>();
    def->id = "t";
    def->parser = parser;
    def->skip = static_cast<int16_t>(skip);
    for (const auto& [name, script] : fields) {
        auto f = std::make_unique<FieldDef>();
        f->name = name;
        f->script = script;
        def->fields.push_back(std::move(f));
    }
    return def;
}

// finalizeAll runs only after every piece has been parsed, so the tests check the finished table.
std::unique_ptr<MetricTable> parse(const MetricDef& def, std::string_view output) {
    auto table = std::make_unique<MetricTable>(def);
    parseCommandOutput(def, splitOutputPieces(output), *table);
    table->finalizeAll();
    return table;
}

// Returns distinct sentinels so a test can tell a missing record from a missing field, and both
// from a field whose value is empty.
std::string value(const MetricTable& t, const std::string& key, const std::string& field) {
    MetricRecord* r = t.findRecord(key);
    if (!r) return "<no record>";
    MetricField* f = r->findField(field);
    return f ? f->value : "<missing>";
}

}  // namespace

TEST(OutputPieces, LongLinesArriveInPiecesOf255Bytes) {
    std::string line(300, 'x');
    // The 301 bytes split into a 255-byte piece and a 46-byte rest.
    auto pieces = splitOutputPieces(line + "\n");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 255u);
    EXPECT_EQ(pieces[1].size(), 46u);  // 45 bytes and the line feed
}

TEST(OutputPieces, CarriageReturnLineFeedBecomesLineFeed) {
    // Only the pair "\r\n" collapses; a lone "\r" stays inside its piece, an empty line gives a
    // bare "\n", and trailing text without a line feed is kept as the last piece.
    auto pieces = splitOutputPieces("a\r\nb\rc\n\nlast");
    std::vector<std::string> expected{"a\n", "b\rc\n", "\n", "last"};
    EXPECT_EQ(pieces, expected);
}

TEST(KeyValueParser, KeysSelectTheirFieldsAndTheLastLineWins) {
    // Each field's script is the key its line must start with. "OS" never appears, so that field
    // is absent. The host-name key appears twice, and the later value "second" wins. Values come
    // back without the key, the leading blanks and the "\r\n".
    auto def = makeDef("KeyValue", 0, {{"OS", "OS 名称:"}, {"Version", "OS 版本:"}, {"Name", "主机名:"}});
    auto t = parse(*def,
                   "主机名:           first\r\n"
                   "OS 版本:          10.0.17763 暂缺 Build 17763\r\n"
                   "主机名:           second\r\n"
                   "unrelated line\r\n");
    EXPECT_EQ(t->isCollect, 1);
    EXPECT_EQ(value(*t, "", "Version"), "10.0.17763 暂缺 Build 17763");
    EXPECT_EQ(value(*t, "", "OS"), "<missing>");
    EXPECT_EQ(value(*t, "", "Name"), "second");
}

TEST(KeyValueParser, EmptyKeyTakesRemainingLinesMinusFirstByte) {
    auto def = makeDef("KeyValue", 0, {{"A", "a:"}, {"Rest", ""}});
    // After "a: 1", every following line goes to the empty-key field with its first byte dropped.
    // "Xfirst" gives "first", then "Ysecond" overwrites it with "second".
    auto t = parse(*def, "a: 1\nXfirst\nYsecond\n");
    EXPECT_EQ(value(*t, "", "A"), "1");
    EXPECT_EQ(value(*t, "", "Rest"), "second");
}

TEST(KeyValueParser, KeyAloneWithoutLineFeedGivesEmptyValue) {
    auto def = makeDef("KeyValue", 0, {{"DumpFile", "initiated:"}});
    // A key at the very end of the output, with no line feed, still creates the field, with an
    // empty value rather than none.
    auto t = parse(*def, "banner\ninitiated:");
    EXPECT_EQ(value(*t, "", "DumpFile"), "");
    auto t2 = parse(*def, "initiated: /tmp/x.dmp\n");
    EXPECT_EQ(value(*t2, "", "DumpFile"), "/tmp/x.dmp");
}

TEST(KeyValueParser, SingleRowTableStoresTheRecordUnderZero) {
    auto def = makeDef("KeyValue", 0, {{"A", "a:"}});
    // With isCollect 0, the single record is kept under "0". The test still expects a lookup by
    // "0001" to reach its field.
    def->isCollect = 0;
    auto t = parse(*def, "a: 5\n");
    ASSERT_EQ(t->records.size(), 1u);
    EXPECT_EQ(t->records.begin()->first, "0");
    EXPECT_EQ(value(*t, "0001", "A"), "5");
}

TEST(KeyValue2Parser, SplitsAtColonsAndDropsEmptyPieces) {
    // Skip 1 drops the header line. Each line is split at colons, empty pieces are dropped and the
    // rest are trimmed. So ":lead:1" gives lead and 1, "a::b:c" gives a and b with c unused, and
    // "lonely" gives an empty Value. Records are keyed by a four-digit counter.
    auto def = makeDef("KeyValue2", 1, {{"Key", ""}, {"Value", ""}});
    auto t = parse(*def,
                   "header: skipped\n"
                   "  File   : 12\n"
                   ":lead:1\n"
                   "a::b:c\n"
                   "lonely\n");
    ASSERT_EQ(t->records.size(), 4u);
    EXPECT_EQ(value(*t, "0000", "Key"), "File");
    EXPECT_EQ(value(*t, "0000", "Value"), "12");
    EXPECT_EQ(value(*t, "0001", "Key"), "lead");
    EXPECT_EQ(value(*t, "0001", "Value"), "1");
    EXPECT_EQ(value(*t, "0002", "Key"), "a");
    EXPECT_EQ(value(*t, "0002", "Value"), "b");
    EXPECT_EQ(value(*t, "0003", "Key"), "lonely");
    EXPECT_EQ(value(*t, "0003", "Value"), "");
}

TEST(TableParser, KeepsOnlyLinesWithOnePiecePerField) {
    // Skip 4 drops the blank, title, blank and heading lines. The UDP line splits into four pieces
    // for five fields and is left out, so only the two TCP lines become records 0000 and 0001, and
    // the trailing "\r\n" is gone from the last PID.
    auto def = makeDef("Table", 4, {{"Protocol", ""}, {"Local", ""}, {"Remote", ""}, {"State", ""}, {"PID", ""}});
    auto t = parse(*def,
                   "\n"
                   "活动连接\n"
                   "\n"
                   "  协议  本地地址          外部地址        状态           PID\n"
                   "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1012\n"
                   "  UDP    0.0.0.0:123            *:*                                    1400\n"
                   "  TCP    10.0.0.5:49670         10.0.0.9:1433          ESTABLISHED     2210\r\n");
    ASSERT_EQ(t->records.size(), 2u);
    EXPECT_EQ(value(*t, "0000", "Local"), "0.0.0.0:135");
    EXPECT_EQ(value(*t, "0001", "State"), "ESTABLISHED");
    EXPECT_EQ(value(*t, "0001", "PID"), "2210");
}

TEST(LineParser, AnyOtherParserNameGivesOneRecordPerLine) {
    // Unknown, empty, misspelled and lower-case names all act as Line: two lines are skipped, each
    // remaining line is trimmed into the first field, and later fields stay absent.
    for (const std::string parser : {"Line", "", "Tabel", "keyvalue"}) {
        auto def = makeDef(parser, 2, {{"Line", ""}, {"Other", ""}});
        auto t = parse(*def, "skip1\nskip2\n  first  \nsecond\n");
        ASSERT_EQ(t->records.size(), 2u) << parser;
        EXPECT_EQ(value(*t, "0000", "Line"), "first") << parser;
        EXPECT_EQ(value(*t, "0001", "Other"), "<missing>") << parser;
    }
}
