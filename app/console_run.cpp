/*
 * Runs an engine job on a worker thread while the calling thread polls every 50 ms, turning Ctrl-C
 * into engine.cancel(), and writes progress text to a stream.
 */
#include "app/console_run.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace usorn {

namespace {

// Set by the SIGINT handler; a lock-free atomic is safe to store there.
std::atomic<int> interruptRequests{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    // The first interrupt only counts. A second one restores the default action and raises SIGINT
    // again, ending the process even if the job never finishes.
    if (interruptRequests.fetch_add(1) > 0) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

}  // namespace

void ConsoleProgress::appendText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    std::fwrite(out.data(), 1, out.size(), stream_);
    std::fflush(stream_);
}

void runCancellable(CCheckService& engine, const std::function<void()>& job) {
    // Resets the count so that an interrupt from an earlier run does not cancel this one.
    interruptRequests.store(0);
    struct sigaction action {}, previous {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);

    // The loop below ends only once the job sets done, so done is cleared before the worker
    // starts.
    engine.done.store(0);
    std::thread worker(job);
    while (engine.done.load() == 0) {
        if (interruptRequests.load() > 0) engine.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    // The previous SIGINT handler comes back only after the worker has finished.
    sigaction(SIGINT, &previous, nullptr);
}

}  // namespace usorn
