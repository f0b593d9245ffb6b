#include "skeleton/key_storage.hpp"

#include <algorithm>
#include <cstdint>

namespace kelmo {

namespace {
// Blocks double from the first size up to the largest; a request beyond a
// quarter of the largest gets a block of its own.
constexpr std::size_t kFirstBlock = std::size_t{4} << 10;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;
}  // namespace

struct KeyArena::Block {
    Block* next;
    std::size_t bytes;
};

KeyArena* KeyArena::create() { return new KeyArena(); }

void KeyArena::destroy() noexcept { delete this; }

KeyArena::~KeyArena() {
    while (blocks_) {
        Block* next = blocks_->next;
        ::operator delete(blocks_);
        blocks_ = next;
    }
}

void* KeyArena::allocate(std::size_t bytes, std::size_t alignment) {
    const auto aligned = [&](std::byte* p) {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        return reinterpret_cast<std::byte*>((address + alignment - 1) & ~(alignment - 1));
    };
    if (cursor_) {
        std::byte* start = aligned(cursor_);
        if (start <= end_ && static_cast<std::size_t>(end_ - start) >= bytes) {
            cursor_ = start + bytes;
            return start;
        }
    }
    if (bytes > static_cast<std::size_t>(-1) - sizeof(Block) - alignment) throw std::bad_alloc();
    const std::size_t wanted = bytes + alignment;
    const bool own_block = wanted > kLargestBlock / 4;
    std::size_t size = wanted;
    if (!own_block) {
        size = std::max({next_block_, kFirstBlock, wanted});
        next_block_ = std::min(size * 2, kLargestBlock);
    }
    // Operator new aligns for every fundamental type; so does the header.
    static_assert(sizeof(Block) % alignof(std::max_align_t) == 0);
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + size));
    block->next = blocks_;
    block->bytes = size;
    blocks_ = block;
    std::byte* data = reinterpret_cast<std::byte*>(block + 1);
    std::byte* start = aligned(data);
    if (own_block) return start;  // the current block keeps its free tail
    cursor_ = start + bytes;
    end_ = data + size;
    return start;
}

}  // namespace kelmo
