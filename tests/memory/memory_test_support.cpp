/*
 * Backs the memory tests with a heap that can refuse or place requests, and with helpers that read
 * files and raw memory back for comparison. Allocate counts a request, then refuses it, serves it
 * from the queued places or passes it to malloc, and Remember records the result so that Release
 * can tell the cases apart. The counters and queues are static members of TestHeap, shared by all
 * tests in the program, so a fixture calls Reset before it installs Heap().
 */
#include "memory_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace seatkeeper::memory::testing {

namespace {

// Blocks handed out by the test heap: their sizes, and whether they were placed.
struct Block {
    void* address;
    size_t size;
    bool placed;
};
// A fixed array, because a growing container would allocate through the replaced global operators
// and so re-enter the tracker from inside its own heap.
Block blocks[2048];
int blockCount = 0;

Block* FindBlock(void* address) {
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[i].address == address) {
            return &blocks[i];
        }
    }
    return nullptr;
}

// Fills a slot that Release has cleared before it extends the array, so 2048 limits the blocks
// held at once, not the total over a test.
void Remember(void* address, size_t size, bool placed) {
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[i].address == nullptr) {
            blocks[i] = {address, size, placed};
            return;
        }
    }
    if (blockCount < static_cast<int>(std::size(blocks))) {
        blocks[blockCount++] = {address, size, placed};
    }
}

void* Allocate(size_t size) {
    ++TestHeap::allocations;
    if (size == kUnitBlockSize) {
        ++TestHeap::unitBlockAllocations;
    }
    // With refuseSize 40 and refusals 1, a request for a block of units passes and the next
    // 40-byte request gets null. The refused request has already been counted above.
    if (TestHeap::refusals > 0 && (TestHeap::refuseSize == 0 || TestHeap::refuseSize == size)) {
        --TestHeap::refusals;
        return nullptr;
    }
    // Blocks of units never use up a place, so a test can queue addresses without knowing whether
    // the pool must grow first.
    if (size != kUnitBlockSize && TestHeap::placeCount > 0) {
        unsigned char* place = TestHeap::places[0];
        std::memmove(TestHeap::places, TestHeap::places + 1,
                     sizeof(TestHeap::places) - sizeof(TestHeap::places[0]));
        --TestHeap::placeCount;
        Remember(place, size, true);
        return place;
    }
    void* block = std::malloc(size);
    Remember(block, size, false);
    return block;
}

void* Reallocate(void* block, size_t size) {
    return std::realloc(block, size);
}

void Release(void* address) {
    Block* block = FindBlock(address);
    // Blocks handed out before the last Reset have no entry any more and go straight back to the
    // runtime.
    if (block == nullptr) {
        std::free(address);
        return;
    }
    // The copy is taken before the memory is freed; it lets a test look at the released bytes
    // without touching a dead block.
    if (block->size != kUnitBlockSize) {
        TestHeap::lastReleasedSize = block->size;
        std::memcpy(TestHeap::lastReleased, address,
                    std::min(block->size, sizeof(TestHeap::lastReleased)));
    }
    // Placed memory belongs to the test's own arena, which the test frees as a whole.
    if (!block->placed) {
        std::free(address);
    }
    block->address = nullptr;
}

}  // namespace

TrackerHeap TestHeap::Heap() {
    return {Allocate, Reallocate, Release};
}

void TestHeap::Reset() {
    refusals = 0;
    refuseSize = 0;
    placeCount = 0;
    allocations = 0;
    unitBlockAllocations = 0;
    lastReleasedSize = 0;
    std::memset(lastReleased, 0, sizeof lastReleased);
    blockCount = 0;
}

std::string ReadFile(const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool FileExists(const char* name) {
    return std::filesystem::exists(name);
}

void WriteFile(const char* name, const std::string& content) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << content;
}

std::vector<std::string> ReadLines(const char* name) {
    const std::string content = ReadFile(name);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find("\r\n", start);
        // For "a\r\nb" the first line is "a"; the rest "b" has no line end, so it is reported as a
        // failure and left out of the result.
        if (end == std::string::npos) {
            ADD_FAILURE() << name << " ends without \"\\r\\n\": " << content.substr(start);
            break;
        }
        const std::string line = content.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end: " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

std::string Hex8(const void* address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(address) & 0xFFFFFFFFu));
    return text;
}

std::vector<unsigned char> BytesAt(const void* address, size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(address);
    return std::vector<unsigned char>(bytes, bytes + count);
}

}  // namespace seatkeeper::memory::testing
