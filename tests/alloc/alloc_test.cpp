// Steady frames allocate nothing: once an instance exists, recomputing its
// world transforms takes no memory from the heap. The global allocation
// functions of this test program count the allocations made while a
// measurement is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "alloc_counting.hpp"
#include "json/loader.hpp"
#include "runtime/runtime.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> attempts{0};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> releases{0};
// The attempt, counted from 0, that fails as if memory had run out.
std::atomic<std::size_t> failing{static_cast<std::size_t>(-1)};

void* allocate(std::size_t size) {
    const bool counted = counting.load(std::memory_order_relaxed);
    if (counted && attempts.fetch_add(1, std::memory_order_relaxed) == failing.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (counted) allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release(void* p) {
    if (p != nullptr && counting.load(std::memory_order_relaxed)) releases.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace kelmo {
namespace {

// Allocations made by `body`.
template <class Fn>
std::size_t allocations_of(Fn&& body) {
    // The count is cleared before counting opens and read after it closes. Measurements cannot be
    // nested: an inner one would reset the count and close the outer one.
    allocations.store(0);
    counting.store(true);
    body();
    counting.store(false);
    return allocations.load();
}

SkeletonData hero() {
    std::ifstream in(std::string(KELMO_SAMPLES_DIR) + "/hero.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Result<SkeletonData> loaded = from_json_str(text.str());
    // A failed load marks the test as failed but does not stop it; the caller goes on with an
    // empty skeleton. The error is read only when there is one.
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    return loaded.ok() ? std::move(loaded).value() : SkeletonData{};
}

TEST(SteadyFrames, WorldTransformsAllocateNothing) {
    const SkeletonData skeleton = hero();
    ASSERT_EQ(skeleton.bones.size(), 23u);
    SkeletonInstance instance(skeleton);

    // Overrides and skins are set before the frames; setting them may
    // allocate, using them must not.
    instance.pose.set_skins(skeleton, std::vector<std::size_t>{1, 0});
    ASSERT_TRUE(instance.set_bone_target(3, 3, 10, 20, 45));
    ASSERT_TRUE(instance.set_bone_target(20, 1, -5, 0, 0));
    ASSERT_TRUE(instance.set_slot_attachment(skeleton, 0, std::string_view("")));
    ASSERT_TRUE(instance.set_bone_channels(2, BoneChannels{Vec2{2, 2}, std::nullopt}).ok());
    instance.controls.physics.translation = {4, 4};

    const WorldTransform before = instance.pose.world_transforms[3];
    const std::size_t count = allocations_of([&] {
        for (int frame = 0; frame < 100; ++frame) {
            instance.update_world_transforms_with_dt(skeleton, frame % 2 ? 1.0f / 60.0f : 0.0f);
        }
    });
    EXPECT_EQ(count, 0u);
    EXPECT_NE(instance.pose.world_transforms[3], before);  // the frames did work
    EXPECT_EQ(instance.pose.world_transforms[3].x, 10.0f);

    // The measurement itself sees allocations.
    EXPECT_GT(allocations_of([] {
                  int* volatile p = new int(1);
                  delete p;
              }),
              0u);
}

TEST(SteadyFrames, SetupPoseResetAllocatesNothingOnceSized) {
    const SkeletonData skeleton = hero();
    SkeletonInstance instance(skeleton);
    instance.pose.slot_states[4].attachment.set_named("a fairly long attachment name, kept in place");
    instance.pose.deform_offsets[2].assign(32, Vec2{1, 1});
    instance.pose.reset_to_setup_pose(skeleton);
    instance.pose.slot_states[4].attachment.set_named("a fairly long attachment name, kept in place");
    EXPECT_EQ(allocations_of([&] {
                  for (int frame = 0; frame < 10; ++frame) {
                      instance.pose.reset_to_setup_pose(skeleton);
                      instance.update_world_transforms_with_dt(skeleton, 0.0f);
                  }
              }),
              0u);
}

}  // namespace
}  // namespace kelmo

// The counter for the other tests of this program (alloc_counting.hpp).
namespace kelmo::alloc_counting {

void begin() { begin_failing_at(static_cast<std::size_t>(-1)); }

void begin_failing_at(std::size_t attempt) {
    attempts.store(0);
    allocations.store(0);
    releases.store(0);
    failing.store(attempt);
    counting.store(true);
}

std::size_t end() {
    counting.store(false);
    failing.store(static_cast<std::size_t>(-1));
    return allocations.load();
}

std::size_t released() { return releases.load(); }

}  // namespace kelmo::alloc_counting
