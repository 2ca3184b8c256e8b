// Loading metric definition texts: the parsed model, defaults, and what a
// faulty definition does to the load.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/check_data.h"
#include "engine/metric_def.h"

namespace usorn {
namespace {

// Pairs the loader's result with everything it wrote to standard error, so tests can check the
// exact diagnostic text.
struct LoadResult {
    bool ok = false;
    std::string errors;  // what the loader wrote to standard error
};

// Capture starts before loadMetricDefs so every error line from the load is collected. defs is
// shared by reference, so repeated loads add to or replace what earlier loads stored.
LoadResult load(const std::string& xml, MetricDefs& defs) {
    testing::internal::CaptureStderr();
    LoadResult r;
    r.ok = loadMetricDefs(xml, defs);
    r.errors = testing::internal::GetCapturedStderr();
    return r;
}

// Supplies the XML declaration and a root element. The root's name plays no part; see the test
// that loads under a root named anything.
std::string wrap(const std::string& metrics) { return "<?xml version=\"1.0\"?>\n<metrics>" + metrics + "</metrics>"; }

// Returns keys in the map's iteration order. The expected lists are in sorted key order, not load
// order: "after" comes before "before".
std::vector<std::string> ids(const MetricDefs& defs) {
    std::vector<std::string> out;
    for (const auto& [id, def] : defs) out.push_back(id);
    return out;
}

// Throws instead of returning null, so a missing id fails the test with a message and no null is
// dereferenced.
const MetricDef& only(const MetricDefs& defs, const std::string& id) {
    const MetricDef* def = findMetricDef(defs, id);
    if (!def) throw std::runtime_error("definition missing: " + id);
    return *def;
}

// The desc and idnum attributes, the parser's skip attribute, one param and two fields are all
// read from a single definition.
TEST(MetricDefLoader, ReadsEveryMemberOfADefinition) {
    MetricDefs defs;
    LoadResult r = load(wrap(R"(
      <metric id="m" type="wmi" subtype="sec" isCollect="0" desc="说明" idnum="2">
        <script>SELECT * FROM X</script>
        <parser skip="4">Table</parser>
        <params><param type="systemTime" format="EventTime" defaultValue="7"/></params>
        <fields>
          <field name="a" type="int" unit="Mb" factor="1048576" script="key:" desc="ignored"/>
          <field name="b"/>
        </fields>
      </metric>)"),
                        defs);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.errors, "");
    const MetricDef& d = only(defs, "m");
    EXPECT_EQ(d.kind, KindWmi);
    EXPECT_EQ(d.subtype, "sec");
    EXPECT_EQ(d.isCollect, 0);
    EXPECT_EQ(d.desc, "说明");
    // With desc set, displayName gives desc.
    EXPECT_EQ(d.displayName(), "说明");
    EXPECT_EQ(d.idnum, 2);
    EXPECT_EQ(d.script, "SELECT * FROM X");
    EXPECT_EQ(d.parser, "Table");
    EXPECT_EQ(d.skip, 4);
    // Stays 1 because the parser element has no exitCode attribute.
    EXPECT_EQ(d.exitCodeChecked, 1);
    ASSERT_EQ(d.params.size(), 1u);
    EXPECT_EQ(d.params[0]->type, "systemTime");
    EXPECT_EQ(d.params[0]->format, "EventTime");
    EXPECT_EQ(d.params[0]->defaultValue, "7");
    ASSERT_EQ(d.fields.size(), 2u);
    EXPECT_EQ(d.fields[0]->name, "a");
    // type "int" maps to FieldNumber. The field's desc attribute is not kept in the model.
    EXPECT_EQ(d.fields[0]->type, FieldNumber);
    EXPECT_EQ(d.fields[0]->unit, "Mb");
    EXPECT_EQ(d.fields[0]->factor, 1048576);
    EXPECT_EQ(d.fields[0]->script, "key:");
    // Defaults of a bare field.
    EXPECT_EQ(d.fields[1]->name, "b");
    EXPECT_EQ(d.fields[1]->type, FieldText);
    EXPECT_EQ(d.fields[1]->unit, "");
    EXPECT_EQ(d.fields[1]->factor, 1);
    EXPECT_EQ(d.fields[1]->script, "");
}

TEST(MetricDefLoader, DefaultsOfABareDefinition) {
    MetricDefs defs;
    // Only id, type and an empty fields element are present, so every other member shows its
    // default.
    ASSERT_TRUE(load(wrap(R"(<metric id="bare" type="cmd"><fields/></metric>)"), defs).ok);
    const MetricDef& d = only(defs, "bare");
    EXPECT_EQ(d.kind, KindCmd);
    EXPECT_EQ(d.subtype, "");
    EXPECT_EQ(d.desc, "");
    // With desc empty, displayName falls back to the id.
    EXPECT_EQ(d.displayName(), "bare");
    EXPECT_EQ(d.script, "");
    EXPECT_EQ(d.parser, "");
    EXPECT_EQ(d.skip, 0);
    EXPECT_EQ(d.exitCodeChecked, 1);
    // isCollect defaults to 1, not 0.
    EXPECT_EQ(d.isCollect, 1);
    EXPECT_EQ(d.idnum, 0);
    EXPECT_TRUE(d.params.empty());
    EXPECT_TRUE(d.fields.empty());
}

// A metric without id, type or fields element is skipped with a line on
// standard error; the load goes on and succeeds.
struct SkippedCase {
    // Case name shown by the test runner.
    const char* what;
    // Faulty metric element inserted between two valid ones.
    const char* metric;
    // Exact standard error text: "MDF error" followed directly by the id, which is empty when the
    // id is missing.
    const char* errors;
};

class SkippedDefinition : public testing::TestWithParam<SkippedCase> {};

TEST_P(SkippedDefinition, IsReportedAndLoadingContinues) {
    const SkippedCase& c = GetParam();
    MetricDefs defs;
    // The valid definitions before and after the faulty one show that the load keeps what came
    // earlier and continues with what follows.
    LoadResult r = load(wrap(std::string(R"(<metric id="before" type="cmd"><fields/></metric>)") + c.metric +
                             R"(<metric id="after" type="cmd"><fields/></metric>)"),
                        defs);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.errors, c.errors);
    // The skipped id is absent. Only the two valid definitions are stored.
    EXPECT_EQ(ids(defs), (std::vector<std::string>{"after", "before"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedDefinition,
    testing::Values(SkippedCase{"no_id", R"(<metric type="cmd"><fields><field name="a"/></fields></metric>)",
                                "MDF error\n"},
                    SkippedCase{"no_fields", R"(<metric id="x" type="cmd"><script>ls</script></metric>)",
                                "MDF errorx\n"},
                    SkippedCase{"no_type", R"(<metric id="y"><fields><field name="a"/></fields></metric>)",
                                "MDF errory\n"},
                    // A fields element is looked up by name; another element does not stand in for it.
                    SkippedCase{"misnamed_fields", R"(<metric id="z" type="cmd"><field name="a"/></metric>)",
                                "MDF errorz\n"}),
    [](const testing::TestParamInfo<SkippedCase>& info) { return std::string(info.param.what); });

// A field with no name is a hard fault, not a skip. The load returns false and writes "query
// configure error!".
TEST(MetricDefLoader, FieldWithoutNameFailsAndKeepsWhatWasStored) {
    MetricDefs defs;
    LoadResult r = load(wrap(R"(
      <metric id="first" type="cmd"><fields><field name="a"/></fields></metric>
      <metric id="broken" type="cmd"><fields><field name="ok"/><field type="int"/><field name="late"/></fields></metric>
      <metric id="never" type="cmd"><fields><field name="a"/></fields></metric>)"),
                        defs);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, "query configure error!\n");
    // "never" comes after the fault and is not stored, so the load stops at the faulty definition.
    EXPECT_EQ(ids(defs), (std::vector<std::string>{"broken", "first"}));
    // The definition being read when the fault came keeps the fields read before it.
    ASSERT_EQ(only(defs, "broken").fields.size(), 1u);
    EXPECT_EQ(only(defs, "broken").fields[0]->name, "ok");
}

TEST(MetricDefLoader, ParseErrorWritesTheInputAndFails) {
    MetricDefs defs;
    // This first load gives defs contents that the failed parse below must leave untouched.
    ASSERT_TRUE(load(wrap(R"(<metric id="kept" type="cmd"><fields/></metric>)"), defs).ok);
    // The fields element is never closed, so the XML does not parse.
    const std::string bad = "<metrics><metric id=\"x\" type=\"cmd\"><fields></metric></metrics>";
    LoadResult r = load(bad, defs);
    EXPECT_FALSE(r.ok);
    // The whole input is written to standard error exactly as given, with no added newline.
    EXPECT_EQ(r.errors, bad);
    EXPECT_EQ(ids(defs), (std::vector<std::string>{"kept"}));
}

// An empty text counts as a parse error and stores nothing.
TEST(MetricDefLoader, EmptyTextIsAParseError) {
    MetricDefs defs;
    EXPECT_FALSE(load("", defs).ok);
    EXPECT_TRUE(defs.empty());
}

TEST(MetricDefLoader, LaterDefinitionReplacesEarlierOne) {
    MetricDefs defs;
    // The first load stores "d" with one field.
    ASSERT_TRUE(load(wrap(R"(<metric id="d" type="cmd" desc="old"><fields><field name="a"/></fields></metric>)"), defs).ok);
    ASSERT_TRUE(load(wrap(R"(<metric id="d" type="pdh" desc="new"><fields/></metric>)"), defs).ok);
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(only(defs, "d").desc, "new");
    EXPECT_EQ(only(defs, "d").kind, KindPdh);
    // The second definition replaces the first entirely; fields are not merged from the earlier
    // one.
    EXPECT_TRUE(only(defs, "d").fields.empty());
}

TEST(MetricDefLoader, EveryChildOfTheRootIsAMetricWhateverItsName) {
    MetricDefs defs;
    // Comments before the root and between children are skipped, and elements named a and b are
    // both read as metrics.
    ASSERT_TRUE(load(R"(<!-- lead --><anything><a id="one" type="cmd"><fields/></a><!-- c --><b id="two" type="cmd"><fields/></b></anything>)",
                     defs)
                    .ok);
    EXPECT_EQ(ids(defs), (std::vector<std::string>{"one", "two"}));
}

TEST(MetricDefLoader, FindMetricDefNeverInserts) {
    MetricDefs defs;
    // Unlike map operator[], a failed lookup adds no entry.
    EXPECT_EQ(findMetricDef(defs, "nothing"), nullptr);
    EXPECT_TRUE(defs.empty());
}

// The metric type selects the collector kind, compared case-sensitively.
struct KindCase {
    // Text of the type attribute.
    const char* type;
    // Kind expected for that text.
    MetricKind kind;
};

class MetricKindMapping : public testing::TestWithParam<KindCase> {};

TEST_P(MetricKindMapping, FromTypeAttribute) {
    MetricDefs defs;
    ASSERT_TRUE(
        load(wrap(std::string(R"(<metric id="k" type=")") + GetParam().type + R"("><fields/></metric>)"), defs).ok);
    EXPECT_EQ(only(defs, "k").kind, GetParam().kind) << GetParam().type;
}

// Only exact lowercase names select their kind. Wrong case, an empty type and unknown names all
// fall back to KindCmd.
INSTANTIATE_TEST_SUITE_P(Cases, MetricKindMapping,
                         testing::Values(KindCase{"wmi", KindWmi}, KindCase{"pdh", KindPdh}, KindCase{"sql", KindSql},
                                         KindCase{"cmd", KindCmd}, KindCase{"ps", KindPs}, KindCase{"schd", KindSchd},
                                         KindCase{"path", KindPath}, KindCase{"proc", KindProc},
                                         KindCase{"CMD", KindCmd}, KindCase{"WMI", KindCmd}, KindCase{"Pdh", KindCmd},
                                         KindCase{"", KindCmd}, KindCase{"shell", KindCmd}));

// Field types: "int" and "float" are Number, "percent" Percent, the rest Text.
struct FieldTypeCase {
    const char* attribute;  // null: no type attribute
    // Field type expected for that attribute.
    FieldType type;
};

class FieldTypeMapping : public testing::TestWithParam<FieldTypeCase> {};

TEST_P(FieldTypeMapping, FromTypeAttribute) {
    const FieldTypeCase& c = GetParam();
    // A null attribute produces a field with no type attribute at all, not an empty one.
    std::string field = c.attribute ? std::string(R"(<field name="f" type=")") + c.attribute + "\"/>"
                                    : std::string(R"(<field name="f"/>)");
    MetricDefs defs;
    ASSERT_TRUE(load(wrap(R"(<metric id="t" type="cmd"><fields>)" + field + "</fields></metric>"), defs).ok);
    EXPECT_EQ(only(defs, "t").fields[0]->type, c.type);
}

// "INT" and "Percent" fall through to Text, so field type matching is also case-sensitive.
INSTANTIATE_TEST_SUITE_P(Cases, FieldTypeMapping,
                         testing::Values(FieldTypeCase{"int", FieldNumber}, FieldTypeCase{"float", FieldNumber},
                                         FieldTypeCase{"percent", FieldPercent}, FieldTypeCase{"string", FieldText},
                                         FieldTypeCase{nullptr, FieldText}, FieldTypeCase{"INT", FieldText},
                                         FieldTypeCase{"Percent", FieldText}));

// Numeric attributes: isCollect, idnum, skip and factor read as decimals.
struct NumberCase {
    // Attribute text inserted into the metric element.
    const char* metricAttributes;
    // Attribute text inserted into the parser element.
    const char* parserAttributes;
    // Attribute text inserted into the single field element.
    const char* fieldAttributes;
    // The four expected values, in the order the test checks them.
    int isCollect;
    int idnum;
    int skip;
    int factor;
};

class NumericAttributes : public testing::TestWithParam<NumberCase> {};

TEST_P(NumericAttributes, AreReadAsDecimals) {
    const NumberCase& c = GetParam();
    MetricDefs defs;
    // Each attribute group is inserted with a trailing space or quote already handled, so an empty
    // group still produces valid XML.
    std::string xml = std::string(R"(<metric id="n" type="cmd" )") + c.metricAttributes + "><parser " +
                      c.parserAttributes + ">Table</parser><fields><field name=\"f\" " + c.fieldAttributes +
                      "/></fields></metric>";
    ASSERT_TRUE(load(wrap(xml), defs).ok);
    const MetricDef& d = only(defs, "n");
    EXPECT_EQ(d.isCollect, c.isCollect);
    EXPECT_EQ(d.idnum, c.idnum);
    EXPECT_EQ(d.skip, c.skip);
    EXPECT_EQ(d.fields[0]->factor, c.factor);
}

// All-empty attributes give the defaults 1, 0, 0 and 1. An empty skip reads as 0. An isCollect of
// 2 is kept as 2, not reduced to 0 or 1.
INSTANTIATE_TEST_SUITE_P(Cases, NumericAttributes,
                         testing::Values(NumberCase{"", "", "", 1, 0, 0, 1},
                                         NumberCase{R"(isCollect="0")", R"(skip="3")", R"(factor="1024")", 0, 0, 3,
                                                    1024},
                                         NumberCase{R"(isCollect="1" idnum="1")", R"(skip="12")",
                                                    R"(factor="1048576")", 1, 1, 12, 1048576},
                                         // factor 0 is kept as written in the definition.
                                         NumberCase{R"(isCollect="2")", R"(skip="")", R"(factor="0")", 2, 0, 0, 0}));

TEST(MetricDefLoader, FactorZeroBecomesOneInEveryField) {
    MetricDefs defs;
    ASSERT_TRUE(
        load(wrap(R"(<metric id="z" type="pdh"><fields><field name="f" type="int" factor="0"/></fields></metric>)"), defs)
            .ok);
    // The definition keeps factor 0.
    const FieldDef& def = *only(defs, "z").fields[0];
    EXPECT_EQ(def.factor, 0);
    // A MetricField built from that definition uses factor 1, so the sample "42" finalizes to "42"
    // unchanged.
    MetricField field(def);
    EXPECT_EQ(field.factor, 1);
    field.addSample("42");
    field.finalize();
    EXPECT_EQ(field.value, "42");
}

// Any exitCode attribute on the parser turns the exit-code test off.
struct ExitCodeCase {
    // Parser element text inserted before fields. It is empty when there is no parser at all.
    const char* parser;
    // Expected value of exitCodeChecked.
    int exitCodeChecked;
};

class ExitCodeAttribute : public testing::TestWithParam<ExitCodeCase> {};

TEST_P(ExitCodeAttribute, ClearsTheCheck) {
    MetricDefs defs;
    ASSERT_TRUE(load(wrap(std::string(R"(<metric id="e" type="cmd">)") + GetParam().parser + "<fields/></metric>"), defs).ok);
    EXPECT_EQ(only(defs, "e").exitCodeChecked, GetParam().exitCodeChecked) << GetParam().parser;
}

// Only the presence of the attribute matters: "NonZero", "0" and even an empty value all give 0.
// No parser, or a parser without the attribute, keeps 1.
INSTANTIATE_TEST_SUITE_P(Cases, ExitCodeAttribute,
                         testing::Values(ExitCodeCase{"", 1}, ExitCodeCase{"<parser>KeyValue</parser>", 1},
                                         ExitCodeCase{R"(<parser exitCode="NonZero">KeyValue</parser>)", 0},
                                         ExitCodeCase{R"(<parser exitCode="0">KeyValue</parser>)", 0},
                                         ExitCodeCase{R"(<parser exitCode="">KeyValue</parser>)", 0}));

// An element's text is its first child that is not a comment, and only when
// that child is text.
struct TextCase {
    // Case name shown by the test runner.
    const char* what;
    // Script element text inserted into the metric.
    const char* script;
    // Expected value of the script member.
    const char* text;
};

class ElementText : public testing::TestWithParam<TextCase> {};

TEST_P(ElementText, TakesOnlyAFirstTextChild) {
    MetricDefs defs;
    ASSERT_TRUE(load(wrap(std::string(R"(<metric id="s" type="cmd">)") + GetParam().script + "<fields/></metric>"), defs).ok);
    EXPECT_EQ(only(defs, "s").script, GetParam().text);
}

// Comments before the text are skipped, but text after a second comment is dropped ("ls", not
// "ls-l"). An element child first gives "". Entities and CDATA are decoded. Blanks and line breaks
// are kept verbatim. Only the first script element is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementText,
    testing::Values(TextCase{"plain", "<script>ls -l</script>", "ls -l"},
                    TextCase{"comment_first", "<script><!-- note -->ls<!-- more -->-l</script>", "ls"},
                    TextCase{"element_first", "<script><b>x</b>ls</script>", ""},
                    TextCase{"empty", "<script/>", ""},
                    TextCase{"only_comment", "<script><!-- c --></script>", ""},
                    TextCase{"entities", "<script>a &lt;= 2 and b &gt;= %s</script>", "a <= 2 and b >= %s"},
                    TextCase{"cdata", "<script><![CDATA[x < y]]></script>", "x < y"},
                    TextCase{"blanks_kept", "<script>SELECT 1 </script>", "SELECT 1 "},
                    TextCase{"lines_kept", "<script>SELECT 1\n  FROM t</script>", "SELECT 1\n  FROM t"},
                    TextCase{"first_script_wins", "<script>one</script><script>two</script>", "one"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.what); });

// Params keep their document order, and a param without format or defaultValue gets empty strings.
TEST(MetricDefLoader, ParamsKeepOrderAndMissingAttributesAreEmpty) {
    MetricDefs defs;
    ASSERT_TRUE(load(wrap(R"(<metric id="p" type="wmi"><params>
        <param type="systemTime" format="EventTime" defaultValue="7"/>
        <param type="t2"/>
      </params><fields/></metric>)"),
                     defs)
                    .ok);
    const MetricDef& d = only(defs, "p");
    ASSERT_EQ(d.params.size(), 2u);
    EXPECT_EQ(d.params[0]->type, "systemTime");
    EXPECT_EQ(d.params[1]->type, "t2");
    EXPECT_EQ(d.params[1]->format, "");
    EXPECT_EQ(d.params[1]->defaultValue, "");
}

}  // namespace
}  // namespace usorn
