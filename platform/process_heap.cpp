#include "platform/process_heap.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_info.h"

namespace usorn {

namespace {

// 64-bit chunk layout: the size word of a chunk sits 8 bytes into its
// header; its low three bits are flags; the block's memory starts 16 bytes
// into the chunk and, while in use, may also use the next chunk's first word.
constexpr uint64_t kHeaderBytes = 16;
constexpr uint64_t kFlagBits = 7;
constexpr uint64_t kAlignment = 16;

}  // namespace

std::vector<HeapBlock> walkHeapChunks(const std::string& heap, uint64_t base) {
    std::vector<HeapBlock> blocks;
    // The first chunk starts where its memory is aligned.
    uint64_t offset = (kAlignment - (base + kHeaderBytes) % kAlignment) % kAlignment;
    while (offset + kHeaderBytes <= heap.size()) {
        uint64_t sizeWord = 0;
        std::memcpy(&sizeWord, heap.data() + offset + 8, sizeof sizeWord);
        uint64_t chunk = sizeWord & ~kFlagBits;
        if (chunk < kHeaderBytes * 2 || chunk % kAlignment != 0 || offset + chunk > heap.size()) break;
        blocks.push_back({base + offset + kHeaderBytes, chunk - 8});
        offset += chunk;
    }
    return blocks;
}

std::optional<std::vector<HeapBlock>> listMainHeapBlocks(int pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps) return std::nullopt;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() < 6 || line.compare(line.size() - 6, 6, "[heap]") != 0) continue;
        size_t dash = line.find('-');
        size_t space = line.find(' ');
        uint64_t start = std::strtoull(line.substr(0, dash).c_str(), nullptr, 16);
        uint64_t end = std::strtoull(line.substr(dash + 1, space - dash - 1).c_str(), nullptr, 16);
        std::optional<std::string> bytes = readProcessMemory(pid, start, static_cast<size_t>(end - start));
        if (!bytes) return std::nullopt;
        return walkHeapChunks(*bytes, start);
    }
    return std::nullopt;
}

}  // namespace usorn
