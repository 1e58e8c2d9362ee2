/*
 * Overwrites sensitive data with zeros and manages memory mapped straight from the kernel. The
 * wipe overloads for strings and values end in the raw one, which does the zeroing. Both kinds of
 * mapping are wiped before they are unmapped: locked memory by releaseLocked, bulk buffers by
 * their destructor.
 */
#include <channel/secure_memory.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <type_traits>
#include <variant>

namespace channel {
namespace {

size_t pageSize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundToPages(size_t size) {
    const size_t page = pageSize();
    // With 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, or 8192 bytes; an exact multiple
    // stays as it is.
    return (size + page - 1) / page * page;
}

}  // namespace

void wipe(void* data, size_t size) {
    // A plain memset before a free may be optimized away as a dead store; explicit_bzero may not.
    if (data && size > 0) ::explicit_bzero(data, size);
}

void wipe(std::string& text) {
    // capacity() excludes the terminating NUL's byte, which holds nothing.
    wipe(text.data(), text.capacity());
    text.clear();
}

// Recurses through lists and maps, keys included. Numbers, booleans and null are left as they are.
void wipe(EncodableValue& value) {
    std::visit(
        [](auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                wipe(v);
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                for (auto& element : v) wipe(element);
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                for (auto& [key, element] : v) {
                    wipe(key);
                    wipe(element);
                }
            } else if constexpr (!std::is_arithmetic_v<V> && !std::is_same_v<V, std::monostate>) {
                wipe(v);  // the typed lists
            }
        },
        static_cast<EncodableVariant&>(value));
}

void* allocateLocked(size_t size) {
    // mmap refuses a length of zero, so an empty request still gets one page. releaseLocked
    // repeats this calculation and therefore needs the size given here.
    const size_t length = roundToPages(size == 0 ? 1 : size);
    void* memory =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Both are best effort: the memory is usable either way, and wiped.
    (void)::mlock(memory, length);
#ifdef MADV_DONTDUMP
    (void)::madvise(memory, length, MADV_DONTDUMP);
#endif
    return memory;
}

void releaseLocked(void* memory, size_t size) {
    if (!memory) return;
    const size_t length = roundToPages(size == 0 ? 1 : size);
    // Wiped while still locked, so the contents cannot be swapped out between unlocking and
    // zeroing.
    wipe(memory, length);
    (void)::munlock(memory, length);
    ::munmap(memory, length);
}

BulkBuffer::BulkBuffer(size_t size) {
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    // Advice only: without huge pages the buffer still works, slower.
    (void)::madvise(memory, size, MADV_HUGEPAGE);
    data_ = static_cast<uint8_t*>(memory);
    size_ = size;
    held_ = size;
}

BulkBuffer::~BulkBuffer() {
    if (!data_) return;
    wipe(data_, held_);
    ::munmap(data_, size_);
}

}  // namespace channel
