// usorn defs, usorn metric ID [--target TEXT]
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "app/cli_commands.h"
#include "collectors/collector_registry.h"
#include "engine/metric_catalogue.h"
#include "engine/settings_map.h"

namespace usorn {

namespace {

// Runs the defs and metric subcommands, both of which load the metric catalogue with messages on
// standard error. defs prints each definition's id, numeric kind, row mode, field count and
// description. metric finds the definition and the registry's collector for its kind. It
// configures the collector with the process settings, then prepares, collects and releases, and
// prints the table. A --conn given to metric is written into the process settings in the callback,
// before the action runs and configure reads them.
const char* rowsText(const MetricDef& def) { return def.isCollect != 0 ? "multi" : "single"; }

int listDefinitions() {
    StderrNotifier notifier;
    MetricDefs defs;
    loadMetricCatalogue(defs, notifier);
    for (const auto& [id, def] : defs) {
        // The kind is printed as its number, and "multi" means isCollect is nonzero.
        std::printf("%-28s %d %-6s %3zu  %s\n", id.c_str(), static_cast<int>(def->kind), rowsText(*def),
                    def->fields.size(), def->desc.c_str());
    }
    return 0;
}

}  // namespace

int runMetric(const std::string& id, const std::optional<std::string>& target) {
    StderrNotifier notifier;
    MetricDefs defs;
    loadMetricCatalogue(defs, notifier);
    // A missing id leaves def null and ends with exit 1 before any collector is touched.
    const MetricDef* def = findMetricDef(defs, id);
    if (!def) {
        std::cerr << "usorn: no metric definition \"" << id << "\"" << std::endl;
        return 1;
    }
    ICollector* collector = CollectorRegistry::instance().find(def->kind);
    if (!collector) {
        std::cerr << "usorn: this build has no collector of kind " << def->kind << " for \"" << id << "\""
                  << std::endl;
        return 1;
    }
    // The order is configure, prepare, collect, release; release runs before the null check, so it
    // also runs when collecting gave nothing.
    collector->configure(processSettings());
    collector->prepare();
    // With a target, collectFor runs for that text; with none, collect runs the definition as it
    // stands. An empty --target still counts as given.
    std::unique_ptr<MetricTable> table = target ? collector->collectFor(*def, target) : collector->collect(*def);
    collector->release();
    if (!table) {
        std::cerr << "usorn: metric \"" << id << "\" gave no result" << std::endl;
        return 1;
    }
    table->writeText(std::cout);
    return 0;
}

void registerMetricCommands(CLI::App& app, CliContext& context) {
    CLI::App* defs = app.add_subcommand("defs", "List the loaded metric definitions: id, kind, rows, fields, desc");
    defs->callback([&context] { context.run = listDefinitions; });

    CLI::App* metric = app.add_subcommand("metric", "Run one metric definition and print its table");
    auto id = std::make_shared<std::string>();
    auto target = std::make_shared<std::string>();
    metric->add_option("ID", *id, "metric id, e.g. systeminfo")->required();
    // The Option is kept so that the callback can tell an absent --target from an empty one.
    CLI::Option* targetOption = metric->add_option("--target", *target, "target text, e.g. a process id");
    auto conn = std::make_shared<std::string>();
    metric->add_option("--conn", *conn, "ODBC connection string of the database for this run");
    metric->callback([&context, id, target, targetOption, conn] {
        std::optional<std::string> t;
        if (targetOption->count() > 0) t = *target;
        // Changes the settings of the whole process, which runMetric then passes to configure.
        if (!conn->empty()) processSettings()["CONNString"] = *conn;
        context.run = [id, t] { return runMetric(*id, t); };
    });
}

}  // namespace usorn
