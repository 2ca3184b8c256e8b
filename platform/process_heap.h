#pragma once
// The blocks of a process's main heap (the C library allocator's "[heap]"
// area), walked in address order from the allocator's chunk headers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usorn {

struct HeapBlock {
    uint64_t address = 0;  // first byte of the block's memory
    uint64_t size = 0;     // bytes the block can hold
};

// None when the process has no main heap or its memory cannot be read.
std::optional<std::vector<HeapBlock>> listMainHeapBlocks(int pid);

// The chunk walk over a copy of the heap area that starts at base.
std::vector<HeapBlock> walkHeapChunks(const std::string& heapBytes, uint64_t base);

}  // namespace usorn
