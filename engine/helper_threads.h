#pragma once
// A few threads sharing one job, for work split across the processors. They
// are always joined before their owner goes; when the owner leaves before
// they are done (an exception), its stop function first makes them finish.
#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace usorn {

// How many threads large work may use: one per processor, at most max.
inline unsigned processorThreads(unsigned max) {
    return std::clamp(std::thread::hardware_concurrency(), 1u, max);
}

class HelperThreads {
public:
    explicit HelperThreads(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~HelperThreads() {
        if (threads_.empty()) return;
        stop_();
        join();
    }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Starts up to count threads running job; how many started (fewer when
    // the system has no thread to spare).
    size_t start(unsigned count, const std::function<void()>& job) {
        for (unsigned k = 0; k < count; ++k) {
            try {
                threads_.emplace_back(job);
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads_.size();
    }
    // Waits until every thread has finished its job.
    void join() {
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    std::function<void()> stop_;
    std::vector<std::thread> threads_;
};

}  // namespace usorn
