// Reusable element buffers for reading lists: a list is read into a buffer
// borrowed for its element type and then moved into its destination at its
// exact size, so a read makes one allocation per non-empty list instead of
// one per growth step. The buffers live as long as the reader that owns them
// (one read), so no capacity outlives the text. Borrowing is a stack per
// element type, so lists nested in lists of the same type get buffers of
// their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace kelmo::json {

class ScratchLists {
public:
    // A borrowed, empty buffer; given back when the lease ends.
    template <class T>
    class Lease {
    public:
        Lease(ScratchLists& owner, std::size_t pool, std::vector<T>& list)
            : owner_(owner), pool_(pool), list_(list) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { --owner_.pools_[pool_].used; }
        std::vector<T>& list() const { return list_; }

    private:
        ScratchLists& owner_;
        std::size_t pool_;
        std::vector<T>& list_;  // held by the pool, at a stable address
    };

    template <class T>
    Lease<T> borrow() {
        const std::size_t pool = pool_of<T>();
        Pool& p = pools_[pool];
        if (p.used == p.lists.size()) p.lists.push_back(std::make_shared<std::vector<T>>());
        auto& list = *static_cast<std::vector<T>*>(p.lists[p.used].get());
        list.clear();
        ++p.used;
        return Lease<T>(*this, pool, list);
    }

private:
    struct Pool {
        std::size_t used = 0;
        std::vector<std::shared_ptr<void>> lists;
    };

    // Each element type has one number for the whole program, given on its
    // first use, so that finding its pool is one index.
    static std::size_t next_type_number() {
        static std::atomic<std::size_t> count{0};
        return count.fetch_add(1, std::memory_order_relaxed);
    }
    template <class T>
    std::size_t pool_of() {
        static const std::size_t number = next_type_number();
        if (number >= pools_.size()) pools_.resize(number + 1);
        return number;
    }

    std::vector<Pool> pools_;
};

}  // namespace kelmo::json
