// Storage of keyframe lists, and of the per-vertex lists of attachments
// (points, triangles, and the influences of every vertex). A loaded skeleton
// has tens of thousands of such small lists; giving each its own heap block
// makes loading pay one allocation per list. A loader instead places its
// lists in a `KeyArena`: a few large blocks, filled in order and freed all at
// once when the last list that uses them is gone. Every list holds a reference to its arena through its
// allocator, so lists can be moved anywhere and outlive the reader.
//
// Lists built elsewhere (default-constructed allocator) and every copy of a
// list use ordinary heap blocks, so an arena is only ever grown by the one
// reader that made it; a finished skeleton never allocates from it again.
//
// The reference count is a plain integer: the lists of one read are moved and
// destroyed on one thread at a time, as the skeleton holding them is (it may
// be handed to another thread, never changed by two at once). Reading a
// skeleton from many threads, copies included, never touches the count. An
// atomic count made every list move a locked instruction, a tenth of a load.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelmo {

class KeyArena {
public:
    // A new arena with one reference, held by the caller.
    static KeyArena* create();

    void retain() noexcept { ++refs_; }
    void release() noexcept {
        if (--refs_ == 0) destroy();
    }

    // `bytes` at the given alignment, valid until the last reference goes.
    void* allocate(std::size_t bytes, std::size_t alignment);

private:
    struct Block;
    KeyArena() = default;
    ~KeyArena();
    void destroy() noexcept;

    std::size_t refs_{1};
    Block* blocks_ = nullptr;
    std::byte* cursor_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t next_block_ = 0;
};

// One reference to an arena, created on first use.
class KeyArenaRef {
public:
    KeyArenaRef() = default;
    KeyArenaRef(const KeyArenaRef&) = delete;
    KeyArenaRef& operator=(const KeyArenaRef&) = delete;
    ~KeyArenaRef() {
        if (arena_) arena_->release();
    }
    KeyArena* get() {
        if (!arena_) arena_ = KeyArena::create();
        return arena_;
    }

private:
    KeyArena* arena_ = nullptr;
};

template <class T>
struct KeyAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    KeyAllocator() noexcept = default;
    explicit KeyAllocator(KeyArena* a) noexcept : arena(a) {
        if (arena) arena->retain();
    }
    KeyAllocator(const KeyAllocator& other) noexcept : KeyAllocator(other.arena) {}
    template <class U>
    KeyAllocator(const KeyAllocator<U>& other) noexcept : KeyAllocator(other.arena) {}
    KeyAllocator& operator=(const KeyAllocator& other) noexcept {
        if (other.arena) other.arena->retain();
        if (arena) arena->release();
        arena = other.arena;
        return *this;
    }
    ~KeyAllocator() {
        if (arena) arena->release();
    }

    T* allocate(std::size_t n) {
        if (!arena) return std::allocator<T>{}.allocate(n);
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (!arena) std::allocator<T>{}.deallocate(p, n);
    }
    // A copy lives on the heap: it may be changed by whoever holds it.
    KeyAllocator select_on_container_copy_construction() const noexcept { return KeyAllocator{}; }

    // Swapping lists exchanges their arenas without touching either count.
    friend void swap(KeyAllocator& a, KeyAllocator& b) noexcept { std::swap(a.arena, b.arena); }

    template <class U>
    friend bool operator==(const KeyAllocator& a, const KeyAllocator<U>& b) noexcept {
        return a.arena == b.arena;
    }

    KeyArena* arena = nullptr;
};

template <class T>
using KeyList = std::vector<T, KeyAllocator<T>>;

}  // namespace kelmo
