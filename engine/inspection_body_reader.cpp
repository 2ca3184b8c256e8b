// Reading the tables of a large inspection side by side. One thread steps
// over the table blocks to find where each begins and ends (cheap: no text is
// copied); the others decode the blocks it has found, and the finder joins
// them when it is done. Tables go into the data set in file order afterwards,
// so the result is the one a plain front-to-back read gives.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/helper_threads.h"
#include "engine/inspection_decoder.h"

namespace usorn {

namespace {

// Below this size one thread reads faster than several start.
constexpr size_t kParallelBytes = 4u << 20;
constexpr unsigned kMaxThreads = 8;

class TableWork {
public:
    TableWork(std::string_view body, size_t tables) : body_(body), slots_(tables) {}

    // Table i spans [begin, end) of the body.
    void publish(size_t i, size_t begin, size_t end) {
        slots_[i].begin = begin;
        slots_[i].end = end;
        published_.store(i + 1, std::memory_order_release);
        wake();
    }
    void finishFinding() {
        finding_.store(false, std::memory_order_release);
        wake();
    }
    void fail() {
        failed_.store(true, std::memory_order_release);
        wake();
    }
    bool failed() const { return failed_.load(std::memory_order_acquire); }

    // Decodes tables until none is left; run by every thread.
    void decode() {
        for (;;) {
            size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= slots_.size() || !waitFor(i)) return;
            Slot& slot = slots_[i];
            InspectionDecoder in(body_.substr(slot.begin, slot.end - slot.begin));
            try {
                auto table = std::make_unique<MetricTable>();
                if (!decodeTable(in, *table) || !in.atEnd()) return fail();
                slot.table = std::move(table);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                failed_.store(true, std::memory_order_release);
                return;
            }
        }
    }

    // After every thread has stopped: the first error a decoding thread
    // met is thrown again here.
    void rethrowError() const {
        if (error_) std::rethrow_exception(error_);
    }
    // The tables in file order.
    void collect(CheckData& data) {
        for (Slot& slot : slots_) data.putTable(std::move(slot.table));
    }

private:
    struct Slot {
        size_t begin = 0;
        size_t end = 0;
        std::unique_ptr<MetricTable> table;
    };

    void wake() {
        // Taking the lock orders this change before a waiter's check, so no
        // wake-up is lost.
        { std::lock_guard lock(mutex_); }
        ready_.notify_all();
    }
    // True once table i has been found; false when it never will be.
    bool waitFor(size_t i) {
        auto found = [&] { return published_.load(std::memory_order_acquire) > i; };
        if (!found()) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return found() || !finding_.load(std::memory_order_acquire) || failed(); });
        }
        return found() && !failed();
    }

    std::string_view body_;
    std::vector<Slot> slots_;
    std::atomic<size_t> published_{0};
    std::atomic<size_t> next_{0};
    std::atomic<bool> finding_{true};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::exception_ptr error_;
};

unsigned chooseThreads(size_t bodyBytes) { return bodyBytes < kParallelBytes ? 1 : processorThreads(kMaxThreads); }

bool decodeInOrder(InspectionDecoder& in, size_t tables, CheckData& data, LogResults& logs) {
    for (size_t t = 0; t < tables; ++t) {
        auto table = std::make_unique<MetricTable>();
        if (!decodeTable(in, *table)) return false;
        data.putTable(std::move(table));
    }
    return decodeLogSources(in, logs);
}

}  // namespace

bool decodeInspectionBody(std::string_view body, CheckData& data, LogResults& logs, unsigned threads) {
    InspectionDecoder in(body);
    size_t tables;
    if (!in.count(tables, kMinTableBytes)) return false;
    if (threads == 0) threads = chooseThreads(body.size());
    if (threads <= 1 || tables < 2) return decodeInOrder(in, tables, data, logs);

    TableWork work(body, tables);
    HelperThreads helpers([&work] { work.fail(); });
    helpers.start(threads - 1, [&work] { work.decode(); });  // with fewer, the finder decodes the rest
    bool ok = true;
    for (size_t t = 0; t < tables && ok && !work.failed(); ++t) {
        size_t begin = in.offset();
        ok = skipTable(in);
        if (ok) work.publish(t, begin, in.offset());
    }
    work.finishFinding();
    if (ok) ok = decodeLogSources(in, logs);
    if (!ok) work.fail();
    work.decode();
    helpers.join();
    work.rethrowError();
    if (!ok || work.failed()) return false;
    work.collect(data);
    return true;
}

}  // namespace usorn
