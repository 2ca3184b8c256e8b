// Writing and reading an inspection file beside writing and reading a plain
// file of the same size on the same disk.
//   USORN_BENCH_CIS_MB   size of the inspection in MB (default 16; 100 for
//                        the full-size run)
//   USORN_BENCH_DIR      directory for the files (default: the current one)
// The disk's speed: a plain write ends with the data on the disk (fdatasync),
// as an inspection save does; a plain read starts with the file out of the
// page cache, as opening last month's inspection does. The ".cis" benchmarks
// report "vs_raw", their speed over the plain file's under the same
// conditions. The "Cached" pair reads a file already in the page cache, where
// the plain read is a memory copy, for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "engine/inspection_file.h"

namespace {

using namespace usorn;

size_t targetBytes() {
    const char* mb = std::getenv("USORN_BENCH_CIS_MB");
    long n = mb ? std::atol(mb) : 16;
    return static_cast<size_t>(n > 0 ? n : 16) << 20;
}

std::string benchPath(const char* name) {
    const char* dir = std::getenv("USORN_BENCH_DIR");
    return std::string(dir && *dir ? dir : ".") + "/" + name;
}

// Many tables of many records, each with the fields a process or disk table
// carries: names, numbers with maximum and minimum, units.
struct Inspection {
    CheckData data;
    LogResults logs;
    size_t bytes = 0;

    Inspection() {
        const char* names[] = {"Name", "PID", "CPU", "Memory", "Handles", "Threads", "Path", "User", "Start", "State"};
        size_t target = targetBytes();
        size_t approx = 17;
        for (int t = 0; approx < target; ++t) {
            auto table = std::make_unique<MetricTable>();
            table->id = "Table" + std::to_string(t);
            table->isCollect = 1;
            for (const char* n : names) table->fieldNames.push_back(n);
            for (int r = 0; r < 2000 && approx < target; ++r) {
                auto record = std::make_unique<MetricRecord>();
                record->key = recordKey(static_cast<size_t>(r));
                for (int f = 0; f < 10; ++f) {
                    auto field = std::make_unique<MetricField>();
                    field->name = names[f];
                    field->type = f % 3 == 0 ? FieldText : FieldNumber;
                    field->value = f == 6 ? "/opt/hospital/bin/worker-" + std::to_string(r) : std::to_string(r * 37 + f);
                    if (field->type == FieldNumber) {
                        field->maxValue = std::to_string(r * 41 + f);
                        field->minValue = std::to_string(r * 13);
                        field->unit = "Mb";
                    }
                    approx += 2 * field->name.size() + field->value.size() + field->maxValue.size() +
                              field->minValue.size() + field->unit.size() + 14;
                    record->setField(std::move(field));
                }
                table->records.emplace(record->key, std::move(record));
            }
            data.putTable(std::move(table));
        }
        auto result = std::make_unique<LogResult>();
        for (int e = 0; e < 10000; ++e)
            result->entries.push_back(std::make_unique<LogEntry>(LogEntry{
                "/var/log/app/a.log", " /api/orders -:ERR:500", "2026-12-13 08:00:00", "ERR:500",
                "2026-12-13 08:00:00 10.0.0.1 GET /api/orders - 443 - 10.0.0.2 Mozilla 500 0 0 15", e}));
        logs["IISLog"] = std::move(result);
        bytes = inspectionBytes(data, logs).size();
    }
};

Inspection& inspection() {
    static Inspection instance;
    return instance;
}

void rawWrite(const std::string& path, const char* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t off = 0; off < size;) {
        size_t chunk = std::min<size_t>(size - off, 1 << 20);
        ssize_t n = ::write(fd, data + off, chunk);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    ::fdatasync(fd);
    ::close(fd);
}

// Drops the file's pages from the page cache, so the next read comes from
// the disk.
void evict(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

size_t rawRead(const std::string& path, std::unique_ptr<char[]>& buf, size_t size) {
    int fd = ::open(path.c_str(), O_RDONLY);
    size_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf.get() + total, size - total);
        if (n <= 0) break;
        total += static_cast<size_t>(n);
        if (total == size) break;
    }
    ::close(fd);
    return total;
}

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Speed {
    double wall = 0;  // bytes per second of elapsed time
    double cpu = 0;   // bytes per second of this thread's processor time
};

// Times fn alone in every iteration (what it returns is destroyed outside
// the measurement); before fn, prepare runs untimed.
template <typename Fn, typename Prepare>
Speed timed(benchmark::State& state, size_t bytes, Fn fn, Prepare prepare) {
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        auto w0 = std::chrono::steady_clock::now();
        double c0 = threadSeconds();
        auto result = fn();
        cpu += threadSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        benchmark::DoNotOptimize(result);
    }
    double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["MB"] = static_cast<double>(bytes) / (1 << 20);
    return {total / wall, total / cpu};
}

template <typename Fn>
Speed timed(benchmark::State& state, size_t bytes, Fn fn) {
    return timed(state, bytes, fn, [] {});
}

void ratio(benchmark::State& state, const Speed& cis, const Speed& raw) {
    if (raw.wall > 0) state.counters["vs_raw"] = cis.wall / raw.wall;
    if (raw.cpu > 0) state.counters["vs_raw_cpu"] = cis.cpu / raw.cpu;
}

Speed rawWriteSpeed, rawReadSpeed, rawCachedReadSpeed;

void BM_RawWrite(benchmark::State& state) {
    Inspection& in = inspection();
    std::string bytes(in.bytes, 'x');
    std::string path = benchPath("bench-raw.bin");
    rawWriteSpeed = timed(state, in.bytes, [&] {
        rawWrite(path, bytes.data(), bytes.size());
        return 0;
    });
}

Speed rawReadOf(benchmark::State& state, bool cached) {
    Inspection& in = inspection();
    std::string path = benchPath("bench-raw.bin");
    std::unique_ptr<char[]> buf(new char[in.bytes]);
    return timed(
        state, in.bytes,
        [&] {
            if (rawRead(path, buf, in.bytes) != in.bytes) state.SkipWithError("read failed");
            return 0;
        },
        [&] {
            if (!cached) evict(path);
        });
}

void BM_RawRead(benchmark::State& state) { rawReadSpeed = rawReadOf(state, false); }
void BM_RawReadCached(benchmark::State& state) { rawCachedReadSpeed = rawReadOf(state, true); }

void BM_CisWrite(benchmark::State& state) {
    Inspection& in = inspection();
    std::string path = benchPath("bench-inspection.cis");
    Speed s = timed(state, in.bytes, [&] {
        if (writeInspectionFile(path, in.data, in.logs) != InspectionStatus::Ok) state.SkipWithError("write failed");
        return 0;
    });
    ratio(state, s, rawWriteSpeed);
}

void cisRead(benchmark::State& state, bool cached) {
    Inspection& in = inspection();
    std::string path = benchPath("bench-inspection.cis");
    Speed s = timed(
        state, in.bytes,
        [&] {
            auto read = std::make_unique<std::pair<CheckData, LogResults>>();
            if (readInspectionFile(path, read->first, read->second) != InspectionStatus::Ok)
                state.SkipWithError("read failed");
            return read;
        },
        [&] {
            if (!cached) evict(path);
        });
    ratio(state, s, cached ? rawCachedReadSpeed : rawReadSpeed);
}

void BM_CisRead(benchmark::State& state) { cisRead(state, false); }
void BM_CisReadCached(benchmark::State& state) { cisRead(state, true); }

}  // namespace

BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RawReadCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_CisWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_CisRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_CisReadCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(benchPath("bench-raw.bin").c_str());
    std::remove(benchPath("bench-inspection.cis").c_str());
    return 0;
}
