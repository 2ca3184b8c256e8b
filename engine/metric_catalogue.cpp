/*
 * Loads each built-in definition resource into the shared map in a fixed order, and at the first
 * missing or unparsable one it shows that step's message and stops.
 */
#include "engine/metric_catalogue.h"

#include "platform/resources.h"

namespace usorn {

bool loadMetricCatalogue(MetricDefs& defs, INotifier& notifier) {
    static const struct {
        int number;
        const char* failure;
    } order[] = {
        {156, "加载CMD脚本失败!"}, {157, "加载PDH脚本失败!"},   {158, "加载WMI脚本失败!"},
        {159, "加载SQL脚本失败!"}, {240, "加载SQL脚本2失败!"}, {160, "加载Schedule脚本失败!"},
    };
    for (const auto& step : order) {
        std::optional<std::string_view> text = findResource("MDF", step.number);
        if (!text || !loadMetricDefs(*text, defs)) {
            notifier.showMessage(step.failure);
            return false;
        }
    }
    return true;
}

}  // namespace usorn
