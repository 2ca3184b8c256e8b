/*
 * Runs a "pdh" definition by opening one performance query, adding one counter per field in field
 * order, taking a reference reading and then a set number of readings, each after a wait through
 * the sleeper. Each successful reading adds one sample per readable counter. The definition's
 * isCollect decides where samples go: one whole-machine record, or one record per counter
 * instance. The handles vector is filled in the same order as def.fields, and both sampling
 * methods index the two together, so they must stay parallel. The default constructor uses the
 * live environment and a real thread sleep.
 */
#include "collectors/pdh_collector.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "collectors/collector_error_log.h"

namespace usorn {

namespace {

// Used when the configured values are unset: sampleCount 0, or sampleInterval 0 or below.
constexpr int32_t kDefaultCount = 10;
constexpr int32_t kDefaultInterval = 1000;

// Formats with printf's "%f", six decimals, so 12.5 becomes "12.500000".
std::string sampleText(double value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", value);
    return buf;
}

// Creates the record's field from its definition on the first sample and appends to it afterwards,
// so repeated readings accumulate in one field per name.
void addSampleTo(MetricRecord& record, const FieldDef& def, double value) {
    MetricField* field = record.findField(def.name);
    if (!field) {
        auto made = std::make_unique<MetricField>(def);
        field = made.get();
        record.setField(std::move(made));
    }
    field->addSample(sampleText(value));
}

void sleepMilliseconds(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

PDHCollector::PDHCollector() : PDHCollector(PerfEnvironment::live(), sleepMilliseconds) {}

PDHCollector::PDHCollector(PerfEnvironment env, Sleeper sleeper)
    : env_(std::move(env)), sleeper_(std::move(sleeper)) {}

PDHCollector::~PDHCollector() = default;

// Only keys present in the settings change a value; absent keys leave the previous value,
// including the 0 that means default.
void PDHCollector::configure(const SettingsMap& settings) {
    if (auto count = settingNumber(settings, "count")) sampleCount = *count;
    if (auto interval = settingNumber(settings, "interval")) sampleInterval = *interval;
}

std::unique_ptr<MetricTable> PDHCollector::collect(const MetricDef& def) {
    // Only zero picks the default; a negative count reaches the loop as is and gives no readings.
    int32_t readings = sampleCount == 0 ? kDefaultCount : sampleCount;
    // A negative interval would be an endless wait; it counts as unset.
    int32_t interval = sampleInterval <= 0 ? kDefaultInterval : sampleInterval;

    std::unique_ptr<PerfQuery> query;
    if (openPerfQuery(env_, query) != PerfOk) {
        appendCollectorErrorLog("PdhOpenQueryA failed.");
        return nullptr;
    }
    // Filled in field order. Any counter that cannot be added aborts the whole definition with no
    // table, after its path and status in hex are logged.
    std::vector<PerfCounterHandle> handles;
    for (const auto& field : def.fields) {
        PerfCounterHandle handle = 0;
        PerfStatus status = query->addCounter(field->script, handle);
        if (status != PerfOk) {
            char code[16];
            std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(status));
            appendCollectorErrorLog("PdhAddCounterA failed.counter=" + field->script + ";errno=" + code);
            return nullptr;
        }
        handles.push_back(handle);
    }

    auto table = std::make_unique<MetricTable>(def);
    // The reference reading: rate counters are computed against it.
    if (query->collect() != PerfOk) {
        appendCollectorErrorLog("PdhCollectQueryData failed.");
        // A failed reference reading still returns the empty table, unlike the earlier failures
        // which return none; that table is not finalized.
        return table;
    }
    // Each reading waits first, so with the defaults the loop takes ten waits of 1000 ms before
    // its last sample.
    for (int32_t i = 0; i < readings; ++i) {
        sleeper_(interval);
        if (query->collect() != PerfOk) continue;  // this reading is skipped
        // isCollect 0 folds everything into one record; any other value splits the samples by
        // instance.
        if (def.isCollect == 0)
            sampleWholeMachine(def, *query, handles, *table);
        else
            samplePerInstance(def, *query, handles, *table);
    }
    table->finalizeAll();
    return table;
}

void PDHCollector::sampleWholeMachine(const MetricDef& def, const PerfQuery& query, const std::vector<PerfCounterHandle>& handles,
                                  MetricTable& table) const {
    // Looked up under key "0" on each reading; a new record is added only when that lookup fails.
    MetricRecord* record = table.findRecord("0");
    if (!record) {
        auto made = std::make_unique<MetricRecord>();
        record = made.get();
        table.addRecord(std::move(made));
    }
    for (size_t i = 0; i < def.fields.size(); ++i) {
        double value = 0.0;
        // A counter whose value cannot be formatted on this reading just gets no sample while the
        // other fields still do, so fields can end with different sample counts.
        if (query.formattedValue(handles[i], value) != PerfOk) continue;
        addSampleTo(*record, *def.fields[i], value);
    }
}

void PDHCollector::samplePerInstance(const MetricDef& def, const PerfQuery& query, const std::vector<PerfCounterHandle>& handles,
                                  MetricTable& table) const {
    std::vector<PerfItem> items;
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (query.formattedArray(handles[i], items) != PerfOk || items.empty()) continue;
        std::map<std::string, int> seen;  // occurrences of each name in this array
        for (const PerfItem& item : items) {
            // The "_Total" aggregate is dropped, so only separate instances get records.
            if (item.name == "_Total") continue;
            // seen is rebuilt for each field, so the n-th item of a given name in every counter's
            // array lands in the same record.
            int occurrence = ++seen[item.name];
            std::string key = item.name;
            // With idnum set, repeated instance names are told apart by occurrence: two "svchost"
            // items become "svchost#01" and "svchost#02". With idnum 0, both add their samples to
            // the single "svchost" record.
            if (def.idnum != 0) {
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, "#%02d", occurrence);
                key += suffix;
            }
            MetricRecord* record = table.findRecord(key);
            if (!record) {
                auto made = std::make_unique<MetricRecord>();
                made->key = key;
                record = made.get();
                table.addRecord(std::move(made));
            }
            addSampleTo(*record, *def.fields[i], item.value);
        }
    }
}

}  // namespace usorn
