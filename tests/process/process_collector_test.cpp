/*
 * Exercises the process collector against a live forked child whose state is known in advance:
 * three threads parked in a named blocking function, and two heap blocks with set sizes and bytes.
 * Each fixture test loads a one-metric definition from XML with script threadinfo, heapinfo or
 * modinfo, calls collectFor with the child's pid as text, checks the records, and then checks that
 * the child survived being inspected. Further tests cover targets that must give no table, the hex
 * and duration text helpers, the heap chunk walk over a hand-built buffer, and the match of a
 * record key against this program's image name.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "collectors/process_collector.h"
#include "engine/metric_def.h"
#include "platform/process_heap.h"

using namespace usorn;

// Functions the child's threads block in; their names must show up in the stacks.
extern "C" __attribute__((noinline)) void usornKnownBlockingFunction(int fd) {
    // Retries only when read reports an error. Either a byte or end of file ends the wait, but no
    // byte is ever written and both processes keep the write end open, so the call stays blocked.
    char c;
    while (read(fd, &c, 1) < 0) {
    }
    asm volatile("" ::: "memory");
}

// Thread entry point. It calls the blocking function with the pipe's read end, so both names
// appear in each blocked thread's stack.
extern "C" __attribute__((noinline)) void* usornKnownThreadMain(void* arg) {
    usornKnownBlockingFunction(*static_cast<int*>(arg));
    return nullptr;
}

namespace {

// Address and malloc_usable_size of one block in the child, sent over the report pipe. The address
// is a plain integer so it can be turned into the collector's hex16 text.
struct KnownBlock {
    uint64_t address;
    uint64_t usable;
};

// A child with three extra threads blocked on a pipe and two heap blocks of
// known sizes and contents. It reports the blocks, then waits to be killed.
class ChildProcess {
public:
    ChildProcess() {
        int report[2], block[2];
        // If either pipe fails, pid stays -1 and each test's ASSERT_GT on pid stops it.
        if (pipe(report) != 0 || pipe(block) != 0) return;
        pid = fork();
        // Child branch: it allocates the blocks, starts the threads, reports, and then sleeps in
        // pause until killed, so it never returns into the test runner.
        if (pid == 0) {
            close(report[0]);
            // An 8-byte request whose usable size may be larger. The heap test checks only the
            // first 16 hex characters of its abstract, since the rest of the block is unset.
            char* a = static_cast<char*>(std::malloc(8));
            std::memcpy(a, "\x01\x02\x03\x04\xaa\xbb\xcc\xdd", 8);
            char* b = static_cast<char*>(std::malloc(100));
            // Byte i holds i for i from 0 to 99.
            for (int i = 0; i < 100; ++i) b[i] = static_cast<char>(i);
            KnownBlock known[2] = {{reinterpret_cast<uint64_t>(a), malloc_usable_size(a)},
                                   {reinterpret_cast<uint64_t>(b), malloc_usable_size(b)}};
            // Declared static so the address handed to the threads stays valid after this scope;
            // all three threads read the same descriptor.
            static int fd = block[0];
            pthread_t t;
            // Only one pthread_t is kept and the threads are never joined; killing the process
            // ends them all.
            for (int i = 0; i < 3; ++i) pthread_create(&t, nullptr, usornKnownThreadMain, &fd);
            // The whole array goes out in one write. A short write ends the child with status 1,
            // and the parent's read then comes up short.
            if (write(report[1], known, sizeof known) != sizeof known) _exit(1);
            for (;;) pause();
        }
        // The parent keeps only the report pipe's read end and the block pipe's write end. Holding
        // that write end open means the threads never see end of file.
        close(report[1]);
        close(block[0]);
        blockWrite = block[1];
        // Blocks until the child has reported, so both blocks exist from here on. A short read
        // sets pid to -1, and the tests' pid check then fails.
        if (read(report[0], blocks, sizeof blocks) != sizeof blocks) pid = -1;
        close(report[0]);
        usleep(100000);  // let the threads reach their blocking call
    }
    ~ChildProcess() {
        if (pid > 0) {
            // SIGKILL followed by waitpid reaps the child, so no zombie is left between tests.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(blockWrite);
    }
    // kill with signal 0 only checks that the id exists, which is still true for a zombie. It is
    // waitpid with WNOHANG returning 0 that shows the child has not exited.
    bool alive() const { return pid > 0 && kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    pid_t pid = -1;
    int blockWrite = -1;
    KnownBlock blocks[2] = {};
};

// Builds a one-metric XML document of type proc with the given script and fields, loads it into
// defs and returns the stored definition. A failed load is recorded as a non-fatal test failure.
const MetricDef& define(MetricDefs& defs, const std::string& id, const std::string& script,
                        const std::vector<std::string>& fields) {
    std::string xml = "<m><metric id='" + id + "' type='proc'><script>" + script + "</script><fields>";
    for (const auto& f : fields) xml += "<field name='" + f + "'/>";
    xml += "</fields></metric></m>";
    EXPECT_TRUE(loadMetricDefs(xml, defs));
    return *defs.at(id);
}

}  // namespace

// Each helper loads its definition into the fixture's defs on every call and returns the stored
// entry.
class ProcessCollectorTest : public ::testing::Test {
protected:
    MetricDefs defs;
    ProcessCollector collector;
    const MetricDef& threads() {
        return define(defs, "ProcessThreads", "threadinfo",
                      {"threadID", "createTime", "kernelTime", "usrTime", "stackImage", "contextImage"});
    }
    const MetricDef& heap() { return define(defs, "ProcessHeap", "heapinfo", {"address", "size", "abstract"}); }
    const MetricDef& modules() {
        return define(defs, "ProcessModule", "modinfo", {"modBaseAddr", "modEndAddr", "szModule", "szExePath"});
    }
};

TEST_F(ProcessCollectorTest, ThreadsCarryIdsRegistersTimesAndNamedStacks) {
    ChildProcess child;
    ASSERT_GT(child.pid, 0);
    auto table = collector.collectFor(threads(), std::to_string(child.pid));
    ASSERT_NE(table, nullptr);
    // Four records: the child's main thread plus the three blocked ones.
    ASSERT_EQ(table->records.size(), 4u);
    int blockedThreads = 0;
    for (const auto& [key, record] : table->records) {
        // Keys are the thread id as text of at least four characters. The key's number must equal
        // the threadID field; a shorter key gives -1, so the check fails.
        EXPECT_EQ(key.size() >= 4 ? std::stoi(key) : -1, std::stoi(record->valueOf("threadID")));
        const std::string& context = record->valueOf("contextImage");
        // contextImage is a register dump that starts with P1Home: and has one name:value pair per
        // line.
        EXPECT_EQ(context.rfind("P1Home:", 0), 0u) << context;
        EXPECT_NE(context.find("\nSegCs:51\n"), std::string::npos) << context;  // 64-bit user code segment
        EXPECT_NE(context.find("\nRip:"), std::string::npos);
        // createTime is a 19-character timestamp. usrTime is in durationText form, with a single
        // hour digit before the first colon.
        EXPECT_EQ(record->valueOf("createTime").size(), 19u);
        EXPECT_EQ(record->valueOf("usrTime").find(':'), 1u);
        const std::string& stack = record->valueOf("stackImage");
        // Only stacks with the blocking function as a named frame count, so the main thread, which
        // sits in pause, is not counted.
        if (stack.find(" usornKnownBlockingFunction:") != std::string::npos) {
            ++blockedThreads;
            EXPECT_NE(stack.find(" usornKnownThreadMain:"), std::string::npos) << stack;
            // The first blank in the stack text sits at index 16, because each frame line starts
            // with its address as 16 hex digits.
            EXPECT_EQ(stack.find(' '), 16u) << stack;  // 16 hex digits, a blank, the symbol
        }
    }
    EXPECT_EQ(blockedThreads, 3);
    // Collecting must not have stopped or killed the child.
    EXPECT_TRUE(child.alive());
}

TEST_F(ProcessCollectorTest, HeapBlocksHoldTheKnownSizesAndBytes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer replaces the C library's allocator, whose heap this walks";
#endif
    ChildProcess child;
    ASSERT_GT(child.pid, 0);
    auto table = collector.collectFor(heap(), std::to_string(child.pid));
    ASSERT_NE(table, nullptr);
    // Blocks are looked up by address in hex16 form, the form in which the collector writes the
    // address field.
    const MetricRecord* small = table->findRecordByField("address", hex16(child.blocks[0].address));
    const MetricRecord* large = table->findRecordByField("address", hex16(child.blocks[1].address));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    // size is the usable size measured inside the child, not the requested 8 or 100.
    EXPECT_EQ(small->valueOf("size"), std::to_string(child.blocks[0].usable));
    EXPECT_EQ(small->valueOf("abstract").substr(0, 16), "01020304aabbccdd");
    EXPECT_EQ(large->valueOf("size"), std::to_string(child.blocks[1].usable));
    // The abstract holds only the first 32 bytes, as 64 lowercase hex digits, although this block
    // has 100.
    EXPECT_EQ(large->valueOf("abstract"), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // Keys by arrival, addresses increasing.
    std::string previous;
    for (const auto& [key, record] : table->records) {
        // Addresses are zero-padded hex of equal length, so string order is numeric order.
        // previous starts empty, which sorts below any address.
        EXPECT_GT(record->valueOf("address"), previous);
        previous = record->valueOf("address");
    }
    EXPECT_TRUE(child.alive());
}

TEST_F(ProcessCollectorTest, ModulesNameTheExecutableAndItsLibraries) {
    ChildProcess child;
    ASSERT_GT(child.pid, 0);
    auto table = collector.collectFor(modules(), std::to_string(child.pid));
    ASSERT_NE(table, nullptr);
    bool sawLibc = false, sawSelf = false;
    for (const auto& [key, record] : table->records) {
        const std::string& name = record->valueOf("szModule");
        // Accepts both libc.so.N and libc-X.Y.so naming.
        sawLibc |= name.rfind("libc.so", 0) == 0 || name.rfind("libc-", 0) == 0;
        // The test binary's own image must be listed under its file name.
        sawSelf |= name == "test_process";
        EXPECT_EQ(record->valueOf("modBaseAddr").size(), 16u);
        // Base and end are both 16 hex digits, so the string comparison is a numeric one.
        EXPECT_LT(record->valueOf("modBaseAddr"), record->valueOf("modEndAddr"));
        // szExePath is a file path, never a directory ending in a slash.
        EXPECT_EQ(record->valueOf("szExePath").back() != '/', true);
    }
    EXPECT_TRUE(sawLibc);
    EXPECT_TRUE(sawSelf);
}

TEST_F(ProcessCollectorTest, EndedProcessOrNonNumericTargetGivesNoTable) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    // The child exits and is reaped before use, so its pid names no process.
    waitpid(pid, nullptr, 0);
    // A dead pid, non-numeric text and empty text must each give a null table for all three
    // scripts.
    for (const std::string& target : {std::to_string(pid), std::string("abc"), std::string("")}) {
        EXPECT_EQ(collector.collectFor(threads(), target), nullptr) << target;
        EXPECT_EQ(collector.collectFor(heap(), target), nullptr) << target;
        EXPECT_EQ(collector.collectFor(modules(), target), nullptr) << target;
    }
    // collect, which takes no target pid, gives no table for a proc metric.
    EXPECT_EQ(collector.collect(threads()), nullptr);
    // A proc metric whose script is none of the three known ones gives no table, even for this
    // live process.
    EXPECT_EQ(collector.collectFor(define(defs, "x", "other", {"a"}), std::to_string(getpid())), nullptr);
}

TEST(ProcessText, HexAndDurationForms) {
    EXPECT_EQ(hex16(0x7f12345678ab), "00007f12345678ab");
    EXPECT_EQ(hex16(0), "0000000000000000");
    EXPECT_EQ(durationText(0), "0:00:00.000");
    // durationText takes microseconds: 3723004000 is 3723.004 s, that is 1 h, 2 min, 3 s and 4 ms,
    // printed as H:MM:SS.mmm.
    EXPECT_EQ(durationText(3723004000ull), "1:02:03.004");
}

TEST(HeapWalk, ChunkHeadersGiveBlocksInAddressOrder) {
    // Two chunks of 32 and 48 bytes, then the top chunk, at an aligned base.
    std::string heap(32 + 48 + 64, '\0');
    // Writes a chunk's size word at offset at + 8, right after the 8-byte previous-size word of
    // its header.
    auto put = [&](size_t at, uint64_t v) { std::memcpy(heap.data() + at + 8, &v, 8); };
    // Every size word has its low bit set. The walk ignores that bit, since 32|1 gives the 24-byte
    // block checked below.
    put(0, 32 | 1);
    put(32, 48 | 1);
    put(80, 64 | 1);
    // The top chunk at offset 80 is listed as well, so there are three blocks.
    auto blocks = walkHeapChunks(heap, 0x1000);
    ASSERT_EQ(blocks.size(), 3u);
    // Data starts after the 16-byte header: 0x1000 + 16 = 0x1010. The size is the chunk size less
    // 8, so 32 - 8 = 24.
    EXPECT_EQ(blocks[0].address, 0x1010u);
    EXPECT_EQ(blocks[0].size, 24u);
    EXPECT_EQ(blocks[1].address, 0x1030u);
    // A damaged size word ends the walk.
    put(32, 5);
    EXPECT_EQ(walkHeapChunks(heap, 0x1000).size(), 1u);
}

TEST(IsSameProcess, ComparesTheKeyUpToHashWithTheImageName) {
    // The record carries a PID field holding this process's id. The key text before any # must
    // equal the image name, ignoring letter case, and an extension makes it differ.
    MetricRecord record;
    auto pid = std::make_unique<MetricField>();
    pid->name = "PID";
    pid->value = std::to_string(getpid());
    record.setField(std::move(pid));
    for (const auto& [key, expected] : std::vector<std::pair<std::string, bool>>{
             {"test_process", true}, {"TEST_PROCESS#01", true}, {"test_process#", true}, {"other#01", false},
             {"test_process.exe", false}}) {
        record.key = key;
        EXPECT_EQ(isSameProcess(record), expected) << key;
    }
    // Without the PID field, no key matches.
    record.fields.clear();
    record.key = "test_process";
    EXPECT_FALSE(isSameProcess(record));
}
