// Running out of memory while loading a KFX file is the file's answer, not
// the end of the process: whichever allocation fails, the load returns "KFX
// 解码数据过大" and everything it had allocated is released.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "alloc_counting.hpp"
#include "kfx/kfx.hpp"
#include "kfx/kfx_codec.hpp"

namespace kelmo {
namespace {

std::string sample_kfx() {
    std::ifstream in(std::string(KELMO_SAMPLES_DIR) + "/hero.kfx", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(KfxLoad, EveryFailedAllocationGivesTheBudgetMessageAndLeaksNothing) {
    const std::string file = sample_kfx();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());

    alloc_counting::begin();
    const bool loads = kfx::decode_kfx(bytes).ok();
    const std::size_t allocations = alloc_counting::end();
    ASSERT_TRUE(loads);
    ASSERT_GT(allocations, 50u);

    std::size_t refused = 0;
    for (std::size_t attempt = 0; attempt < allocations; ++attempt) {
        alloc_counting::begin_failing_at(attempt);
        bool budget_message = false;
        bool loaded = false;
        {
            const Result<SkeletonData> r = kfx::decode_kfx(bytes);
            loaded = r.ok();
            budget_message = !loaded && r.error() == kfx::kBudgetExceeded;
        }
        const std::size_t made = alloc_counting::end();
        // A sort that finds no room for its buffer sorts in place instead:
        // those few attempts load; every other one is refused.
        EXPECT_TRUE(loaded || budget_message) << "attempt " << attempt;
        EXPECT_EQ(made, alloc_counting::released()) << "attempt " << attempt;
        refused += budget_message;
    }
    EXPECT_GT(refused, allocations * 9 / 10);
}

}  // namespace
}  // namespace kelmo
