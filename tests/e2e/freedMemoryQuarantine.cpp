#include "freedMemoryQuarantine.h"

#ifndef __SANITIZE_ADDRESS__

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The byte AddressSanitizer's free_fill_byte=85 writes: a pointer read from it is not canonical.
constexpr unsigned char FillByte = 0x55;

// Beyond this many held blocks, the oldest goes back to the allocator.
constexpr std::size_t Capacity = std::size_t(1) << 18;

std::atomic<bool> armed = false;
std::mutex heldMutex;
std::array<void *, Capacity> held{};
std::size_t nextSlot = 0;

void releaseHeld()
{
    const std::lock_guard lock(heldMutex);
    armed = false;
    for (void *&block : held) {
        std::free(block);
        block = nullptr;
    }
    nextSlot = 0;
}

void quarantineOrFree(void *block) noexcept
{
    if (block == nullptr)
        return;
    if (armed.load(std::memory_order_relaxed)) {
        std::memset(block, FillByte, malloc_usable_size(block));
        const std::lock_guard lock(heldMutex);
        // Armed still: the block joins the held ones.
        if (armed.load(std::memory_order_relaxed)) {
            std::swap(held[nextSlot], block);
            nextSlot = (nextSlot + 1) % Capacity;
        }
    }
    std::free(block);
}

} // namespace

// Replaces the global deallocation functions of the test executable (and of the Qt libraries it
// loads); the default operator new allocates with malloc, so free is their counterpart.
void operator delete(void *block) noexcept
{
    quarantineOrFree(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    quarantineOrFree(block);
}

FreedMemoryQuarantine::FreedMemoryQuarantine()
{
    armed = true;
}

FreedMemoryQuarantine::~FreedMemoryQuarantine()
{
    releaseHeld();
}

#else

FreedMemoryQuarantine::FreedMemoryQuarantine() = default;
FreedMemoryQuarantine::~FreedMemoryQuarantine() = default;

#endif
