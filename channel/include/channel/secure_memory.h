// Keeping secrets out of memory that is given back, swapped out or dumped.
//
// wipe() overwrites a value's whole buffer in a way the optimiser keeps, so
// a PIN, a pass phrase or key material leaves no copy in a freed block.
// LockedAllocator hands out memory of its own pages, locked in RAM and left
// out of core dumps where the platform allows (either may be refused, for
// example by RLIMIT_MEMLOCK; the memory is still wiped before it goes).
#pragma once

#include <channel/encodable_value.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace channel {

void wipe(void* data, size_t size);
// The whole buffer, up to its capacity, then empty.
void wipe(std::string& text);
template <class T, class Allocator>
void wipe(std::vector<T, Allocator>& list) {
    wipe(list.data(), list.capacity() * sizeof(T));
    list.clear();
}
// Every string and list inside the value, nested ones included.
void wipe(EncodableValue& value);

// Page-aligned memory of at least `size` bytes, locked and kept out of core
// dumps where allowed; nullptr when no memory is left.
void* allocateLocked(size_t size);
// Wipes and returns memory from allocateLocked (nullptr is ignored).
void releaseLocked(void* memory, size_t size);

template <class T>
struct LockedAllocator {
    using value_type = T;
    LockedAllocator() = default;
    template <class U>
    LockedAllocator(const LockedAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        void* memory = allocateLocked(n * sizeof(T));
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t n) noexcept { releaseLocked(memory, n * sizeof(T)); }

    template <class U>
    bool operator==(const LockedAllocator<U>&) const noexcept {
        return true;
    }
};

// Key material and other secret bytes that stay in memory for a while.
using LockedBytes = std::vector<uint8_t, LockedAllocator<uint8_t>>;

// Working memory for data in bulk (file chunks and what they become), with
// transparent huge pages advised: first touching 4 KiB pages one fault at a
// time costs more than the cipher on some virtual machines. Not locked (it
// is large); wiped before it is unmapped, since it may hold plaintext.
class BulkBuffer {
  public:
    explicit BulkBuffer(size_t size);
    ~BulkBuffer();
    BulkBuffer(const BulkBuffer&) = delete;
    BulkBuffer& operator=(const BulkBuffer&) = delete;

    // nullptr when no memory was left.
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // The owner's word that nothing past the first `bytes` was ever written:
    // only those are wiped, and the pages never touched stay untouched.
    void wipeOnlyFirst(size_t bytes) { held_ = std::min(bytes, size_); }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t held_ = 0;
};

}  // namespace channel
