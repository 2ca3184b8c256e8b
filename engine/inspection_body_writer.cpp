// Encoding the tables of a large data set side by side. Each helper encodes
// whole tables into buffers of its own; the calling thread writes the
// buffers in table order as they become ready. Helpers stay at most a few
// tables ahead of the writer, so memory holds a few tables' bytes, not the
// whole file.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/helper_threads.h"
#include "engine/inspection_encoder.h"

namespace usorn {

namespace {

// Below this many fields one thread writes faster than several start.
constexpr size_t kParallelFields = 100000;
constexpr unsigned kMaxThreads = 8;

size_t fieldCount(const CheckData& data) {
    size_t fields = 0;
    for (const auto& [id, table] : data.tables)
        fields += table->records.size() * std::max<size_t>(1, table->fieldNames.size());
    return fields;
}

class TableEncoding {
public:
    TableEncoding(const CheckData& data, unsigned threads) : window_(2 * static_cast<size_t>(threads)) {
        for (const auto& [id, table] : data.tables) tables_.push_back(table.get());
        slots_.resize(tables_.size());
    }

    // Encodes tables until none is left; run by every helper.
    void encode() {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex_);
                if (next_ >= tables_.size()) return;
                i = next_++;
                roomy_.wait(lock, [&] { return i < written_ + window_ || stopped_; });
                if (stopped_) return;
            }
            try {
                auto out = std::make_unique<InspectionEncoder>(nullptr);
                encodeTable(*out, *tables_[i]);
                std::lock_guard lock(mutex_);
                slots_[i] = std::move(out);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stopped_ = true;
                roomy_.notify_all();
            }
            ready_.notify_all();
        }
    }

    // Writes the tables in order; false when a helper failed.
    bool writeInOrder(InspectionEncoder& out) {
        for (size_t i = 0; i < tables_.size(); ++i) {
            std::unique_ptr<InspectionEncoder> bytes;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return slots_[i] || stopped_; });
                if (!slots_[i]) return false;
                bytes = std::move(slots_[i]);
            }
            out.append(bytes->data(), bytes->size());
            {
                std::lock_guard lock(mutex_);
                written_ = i + 1;
            }
            roomy_.notify_all();
        }
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        roomy_.notify_all();
        ready_.notify_all();
    }
    void rethrowError() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::vector<const MetricTable*> tables_;
    std::vector<std::unique_ptr<InspectionEncoder>> slots_;
    size_t window_;
    size_t next_ = 0;
    size_t written_ = 0;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;  // a table's bytes are ready
    std::condition_variable roomy_;  // the writer moved on
    std::exception_ptr error_;
};

}  // namespace

bool encodeInspectionBody(InspectionEncoder& out, const CheckData& data, const LogResults& logs,
                          unsigned threads) {
    out.count(data.tables.size());
    if (threads == 0) threads = fieldCount(data) < kParallelFields ? 1 : processorThreads(kMaxThreads);
    bool encoded = false;
    if (threads > 1 && data.tables.size() > 1) {
        TableEncoding work(data, threads);
        bool started = false, complete = false;
        {
            HelperThreads helpers([&work] { work.stop(); });
            started = helpers.start(threads, [&work] { work.encode(); }) > 0;
            complete = started && work.writeInOrder(out);
        }
        work.rethrowError();  // what stopped a helper, if anything
        if (started && !complete) return false;
        encoded = started;
    }
    if (!encoded)  // one thread, or no helper could start
        for (const auto& [id, table] : data.tables) encodeTable(out, *table);
    encodeLogSources(out, logs);
    return out.flush();
}

}  // namespace usorn
