// The runtime atlas packer: validation order, shelf placement, edge
// extrusion into the padding band, texture coordinates and the page record.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "render/atlas.hpp"

namespace kelmo {
namespace {

// Multiplying this value by itself wraps round to 1, so a size check built on a plain product
// would be misled.
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// Pixel number k (counted over all tiles in input order) gets distinct bytes
// in every channel, so a pixel landing in the wrong place or a swapped
// channel shows up.
std::vector<std::uint8_t> labelled_rgba(const std::vector<AtlasTile>& tiles) {
    // k runs on across tiles and wraps after 256 pixels, so labels are unique only in small
    // inputs. Pixel 2 becomes (12, 102, 182, 255); alpha stays 255, which makes every labelled
    // pixel opaque.
    std::vector<std::uint8_t> rgba;
    std::uint8_t k = 0;
    for (const auto& [w, h] : tiles) {
        for (std::size_t i = 0; i < w * h; ++i, ++k) {
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(10 + k), static_cast<std::uint8_t>(100 + k),
                                     static_cast<std::uint8_t>(180 + k), 255});
        }
    }
    return rgba;
}

// A page drawn as rows of labels: 'a' is pixel 0 of labelled_rgba, 'b' pixel
// 1, ...; '.' is a zero pixel.
std::vector<std::uint8_t> page_from_grid(const std::vector<std::string>& rows) {
    // Rebuilds the bytes of labelled_rgba from letters: 'c' gives k = 2 and again (12, 102, 182,
    // 255). The offsets 10, 100 and 180 must stay the same in both functions. Rows are simply
    // appended, so their equal length is up to the caller.
    std::vector<std::uint8_t> page;
    for (const std::string& row : rows) {
        for (const char c : row) {
            if (c == '.') {
                page.insert(page.end(), {0, 0, 0, 0});
            } else {
                const auto k = static_cast<std::uint8_t>(c - 'a');
                page.insert(page.end(), {static_cast<std::uint8_t>(10 + k), static_cast<std::uint8_t>(100 + k),
                                         static_cast<std::uint8_t>(180 + k), 255});
            }
        }
    }
    return page;
}

// Returns "ok" for a pack that succeeds, so a case that wrongly passes shows up as a text
// mismatch. The fill byte does not matter, as only the message is looked at.
std::string pack_error(const std::vector<AtlasTile>& tiles, std::size_t rgba_len, std::size_t size,
                       std::size_t padding) {
    const std::vector<std::uint8_t> rgba(rgba_len, 0x7f);
    const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, rgba, size, padding);
    return atlas.ok() ? "ok" : atlas.error();
}

TEST(AtlasPack, SingleTileExample) {
    const std::vector<AtlasTile> tiles = {{4, 2}};
    const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, labelled_rgba(tiles), 8, 1);
    ASSERT_TRUE(atlas.ok()) << atlas.error();
    // The page shrinks to what is used: 1 + 4 + 1 wide and 1 + 2 + 1 high, although a side of 8
    // was allowed.
    EXPECT_EQ(atlas->width, 6u);
    EXPECT_EQ(atlas->height, 4u);
    // The rectangle and its texture coordinates leave out the padding band: u runs from 1/6 to (1
    // + 4)/6 and v from 1/4 to (1 + 2)/4.
    const AtlasRect expected{1, 1, 4, 2, {1.0f / 6.0f, 1.0f / 4.0f, 5.0f / 6.0f, 3.0f / 4.0f}};
    EXPECT_EQ(atlas->rects, std::vector<AtlasRect>{expected});
    // Tile rows "abcd" and "efgh": the band repeats the top row above, the
    // bottom row below and the first and last pixels sideways.
    EXPECT_EQ(atlas->pixels, page_from_grid({"aabcdd", "aabcdd", "eefghh", "eefghh"}));
}

TEST(AtlasPack, PagePixels) {
    struct Case {
        std::vector<AtlasTile> tiles;
        std::size_t size;
        std::size_t padding;
        std::vector<std::string> page;
    };
    // Letters follow input order while placement goes by height. In the first case 'a' is the 1 ×
    // 1 tile, yet the taller tile "bc" over "de" takes the left edge and 'a' comes after it.
    const std::vector<Case> cases = {
        // No padding: tiles touch, the uncovered corner stays zero.
        {{{1, 1}, {2, 2}}, 4, 0, {"bca", "de."}},
        // A band two pixels wide: corners repeat the corner pixels.
        {{{2, 2}}, 6, 2, {"aaabbb", "aaabbb", "aaabbb", "cccddd", "cccddd", "cccddd"}},
        // Neighbouring bands do not bleed; below the shorter tile stays zero.
        {{{1, 1}, {1, 2}}, 6, 1, {"bbbaaa", "bbbaaa", "cccaaa", "ccc..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.front());
        const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(c.tiles, labelled_rgba(c.tiles), c.size, c.padding);
        ASSERT_TRUE(atlas.ok()) << atlas.error();
        // The drawn grid also gives the expected page size, so a page with unused columns or rows
        // fails even before its bytes are compared.
        EXPECT_EQ(atlas->width, c.page.front().size());
        EXPECT_EQ(atlas->height, c.page.size());
        EXPECT_EQ(atlas->pixels, page_from_grid(c.page));
    }
}

TEST(AtlasPack, ShelfPlacement) {
    struct Position {
        std::size_t x;
        std::size_t y;
    };
    struct Case {
        std::string name;
        std::vector<AtlasTile> tiles;
        std::size_t size;
        std::size_t padding;
        std::vector<Position> positions;  // per tile, in input order
        std::size_t width;
        std::size_t height;
    };
    // Each tile takes a cell of its size plus padding on both sides. In the second case the cells
    // are 22 wide: the tiles of height 30 and 20 fill 44 of 50 columns, and the third would need
    // 66, so it opens a shelf at y = 32. Its pixels start at (1, 33) and the page ends at 32 + 12
    // = 44.
    const std::vector<Case> cases = {
        {"tallest first", {{5, 10}, {5, 30}, {5, 20}}, 64, 1, {{15, 1}, {1, 1}, {8, 1}}, 21, 32},
        {"new shelf below the tallest",
         {{20, 10}, {20, 30}, {20, 20}},
         50,
         1,
         {{1, 33}, {1, 1}, {23, 1}},
         44,
         44},
        {"equal heights keep input order", {{1, 4}, {2, 4}, {3, 4}}, 16, 0, {{0, 0}, {1, 0}, {3, 0}}, 6, 4},
        {"two 4 x 4 images", {{4, 4}, {4, 4}}, 64, 1, {{1, 1}, {7, 1}}, 12, 6},
        {"tile as wide as the inner side", {{6, 1}}, 8, 1, {{1, 1}}, 8, 3},
        {"odd size with half padding", {{1, 1}}, 9, 4, {{4, 4}}, 9, 9},
        {"largest size", {{16384, 1}}, 16384, 0, {{0, 0}}, 16384, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(c.tiles, labelled_rgba(c.tiles), c.size, c.padding);
        ASSERT_TRUE(atlas.ok()) << atlas.error();
        EXPECT_EQ(atlas->width, c.width);
        EXPECT_EQ(atlas->height, c.height);
        ASSERT_EQ(atlas->rects.size(), c.tiles.size());
        // Rectangles come back in input order even though the tiles were placed by height, and
        // their width and height exclude the padding.
        for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            EXPECT_EQ(atlas->rects[i].x, c.positions[i].x) << "tile " << i;
            EXPECT_EQ(atlas->rects[i].y, c.positions[i].y) << "tile " << i;
            EXPECT_EQ(atlas->rects[i].width, c.tiles[i].first) << "tile " << i;
            EXPECT_EQ(atlas->rects[i].height, c.tiles[i].second) << "tile " << i;
        }
    }
}

TEST(AtlasPack, UvFromIntegerPositions) {
    const std::vector<AtlasTile> tiles = {{20, 10}, {20, 30}, {20, 20}};
    // The far edge has to be the integer sum divided once, such as (1 + 20)/44. Adding 1/44 and
    // 20/44 as floats could round differently, and the comparison below is exact.
    const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, labelled_rgba(tiles), 50, 1);
    ASSERT_TRUE(atlas.ok()) << atlas.error();
    // Page 44 × 44; tile 0 at (1, 33), tile 2 at (23, 1).
    EXPECT_EQ(atlas->rects[0].uv, (std::array<float, 4>{1.0f / 44.0f, 33.0f / 44.0f, 21.0f / 44.0f, 43.0f / 44.0f}));
    EXPECT_EQ(atlas->rects[2].uv, (std::array<float, 4>{23.0f / 44.0f, 1.0f / 44.0f, 43.0f / 44.0f, 21.0f / 44.0f}));
}

// The cases fix the order of the checks: page size and padding first, then the sides of every
// tile, then the byte count, and placement last. Several inputs break two rules at once, and the
// earlier check must be the one that answers.
TEST(AtlasPack, Failures) {
    struct Case {
        std::string name;
        std::vector<AtlasTile> tiles;
        std::size_t rgba_len;
        std::size_t size;
        std::size_t padding;
        std::string expected;
    };
    // The messages are compared in full, so a change of wording in the packer has to be made here
    // too.
    const std::string bad_size = "图集尺寸无效";
    const std::string too_wide = "图块超过图集边长";
    const std::string bad_bytes = "图块 RGBA 字节数与尺寸不符";
    const std::string no_room = "指定尺寸放不下全部换装图块";
    // With side 8 and padding 1 the inner side is 6, so a side of 7 is refused. Padding 4 passes
    // the size check but leaves an inner side of 0, so the tile is what fails. Two sides of 2^32
    // multiply to 2^64, which wraps to 0 and would match the empty pixel data, hence sides are
    // checked before bytes. In the second shelf case 3 + 2 rows exceed 4, although the 80 bytes
    // are right.
    const std::vector<Case> cases = {
        {"padding above half the size", {{1, 1}}, 4, 8, 5, bad_size},
        {"odd size, padding half plus one", {{1, 1}}, 4, 9, 5, bad_size},
        {"huge padding", {{1, 1}}, 4, 8, kHuge, bad_size},
        {"no tile", {}, 0, 8, 0, bad_size},
        {"size 0", {{1, 1}}, 4, 0, 0, bad_size},
        {"size above 16384", {{1, 1}}, 4, 16385, 0, bad_size},
        {"huge size", {{1, 1}}, 4, kHuge, 0, bad_size},
        {"size checked before tiles and bytes", {{0, 0}}, 1, 16385, 0, bad_size},
        {"zero width", {{0, 1}}, 0, 8, 0, too_wide},
        {"zero height", {{1, 0}}, 0, 8, 0, too_wide},
        {"one pixel wider than the inner side", {{7, 1}}, 28, 8, 1, too_wide},
        {"one pixel taller than the inner side", {{1, 7}}, 28, 8, 1, too_wide},
        {"even size, padding half", {{1, 1}}, 4, 8, 4, too_wide},
        {"odd size, padding half, two pixels wide", {{2, 1}}, 8, 9, 4, too_wide},
        {"sides whose product overflows", {{kHuge, kHuge}}, 0, 16384, 0, too_wide},
        {"sides of 2^32", {{std::size_t{1} << 32, std::size_t{1} << 32}}, 0, 16384, 0, too_wide},
        {"later tile checked before bytes", {{1, 1}, {9, 1}}, 3, 8, 0, too_wide},
        {"one byte short", {{2, 2}, {1, 3}}, 27, 8, 0, bad_bytes},
        {"one byte long", {{2, 2}, {1, 3}}, 29, 8, 0, bad_bytes},
        {"no bytes", {{1, 1}}, 0, 8, 0, bad_bytes},
        {"bytes checked before placement", {{4, 3}, {4, 2}}, 0, 4, 0, bad_bytes},
        {"second shelf too low", {{4, 3}, {4, 2}}, 80, 4, 0, no_room},
        {"odd size, padding half, two tiles", {{1, 1}, {1, 1}}, 8, 9, 4, no_room},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack_error(c.tiles, c.rgba_len, c.size, c.padding), c.expected);
    }
}

// The largest page there is: 16384 × 16384 pixels, 1 GiB, with the last
// pixel index just below 2^28.
TEST(AtlasPack, LargestPage) {
    // The column is taller, so it goes first at x = 0 and fills the full height; the row follows
    // at x = 1 on the same shelf, and 1 + 16383 uses the width exactly.
    const std::vector<AtlasTile> tiles = {{16383, 1}, {1, 16384}};
    std::vector<std::uint8_t> rgba((16383 + 16384) * 4, 0);
    // Sets only the alpha bytes, leaving every source pixel opaque black.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, rgba, 16384, 0);
    ASSERT_TRUE(atlas.ok()) << atlas.error();
    EXPECT_EQ(atlas->width, 16384u);
    EXPECT_EQ(atlas->height, 16384u);
    EXPECT_EQ(atlas->rects[0].x, 1u);
    EXPECT_EQ(atlas->rects[0].y, 0u);
    EXPECT_EQ(atlas->rects[1].x, 0u);
    EXPECT_EQ(atlas->rects[1].y, 0u);

    // Opaque: the whole top row and the whole left column.
    const TextureAsset page = atlas->page(3);
    // Edges are positions in the flat pixel sequence where opacity flips, and a run may cross from
    // one row into the next. The top row covers 0 to 16383 and the first pixel of row 1 continues
    // it at 16384, so the first run closes at 16385. That is why the loop starts at row 2.
    std::vector<std::uint32_t> edges = {0, 16385};
    for (std::uint32_t row = 2; row < 16384; ++row) {
        edges.push_back(row * 16384);
        edges.push_back(row * 16384 + 1);
    }
    EXPECT_EQ(page.width, 16384u);
    EXPECT_EQ(page.height, 16384u);
    EXPECT_EQ(page.pick_alpha_edges, edges);
}

// A page the process cannot get memory for is an answer, not a crash: run in
// a child whose address space is capped well below the 1 GiB page.
TEST(AtlasPack, PageMemoryRefusedIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
#else
    // The exit codes tell outcomes apart: 0 for the expected refusal, 1 for any other answer from
    // pack, and 3 when the memory limit could not be set up.
    const auto child = [] {
        std::size_t pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%zu", &pages) != 1) std::_Exit(3);
        std::fclose(statm);
        // The first number in statm is the total program size in pages. The cap allows 256 MiB
        // beyond that, ample for the 128 KiB of tile pixels but not for the page.
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        const std::vector<AtlasTile> tiles = {{16383, 1}, {1, 16384}};
        const std::vector<std::uint8_t> rgba((16383 + 16384) * 4, 0xff);
        const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, rgba, 16384, 0);
        // Leaves at once without running static destructors or exit handlers.
        std::_Exit(!atlas.ok() && atlas.error() == "无法分配图集" ? 0 : 1);
    };
    // The statement runs in a child process, so the lowered limit does not remain in force for the
    // tests that follow.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(AtlasPage, RecordAndAlphaEdges) {
    struct Case {
        std::vector<std::uint8_t> alphas;  // a one-row page
        std::vector<std::uint32_t> edges;
    };
    // Alpha 13 counts as opaque and 12 does not. In the first case the only opaque pixel is number
    // 1, so the edges are 1 and 2. A run that reaches the end of the page gets no closing edge, as
    // in {13, 255}, which gives only 0.
    const std::vector<Case> cases = {
        {{0, 200, 12}, {1, 2}},
        {{0, 0, 0}, {}},
        {{13, 255}, {0}},
        {{255, 12, 13, 0}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.alphas));
        // One row without padding makes the page identical to the tile, so edge positions are
        // positions in alphas.
        const std::vector<AtlasTile> tiles = {{c.alphas.size(), 1}};
        std::vector<std::uint8_t> rgba;
        for (const std::uint8_t a : c.alphas) rgba.insert(rgba.end(), {255, 255, 255, a});
        const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, rgba, 8, 0);
        ASSERT_TRUE(atlas.ok()) << atlas.error();

        // The whole record is compared, so each field not set here must keep its default value.
        TextureAsset expected;
        expected.pick_alpha_edges = c.edges;
        expected.id = 7;
        expected.name = "runtime-7";
        expected.path = "";
        expected.width = static_cast<std::uint32_t>(c.alphas.size());
        expected.height = 1;
        EXPECT_EQ(atlas->page(7), expected);
    }
}

TEST(AtlasPage, PaddingGapsAreTransparent) {
    // Page rows "bbbaaa", "bbbaaa", "cccaaa", "ccc...": opaque up to the
    // zero pixels at the end.
    const std::vector<AtlasTile> tiles = {{1, 1}, {1, 2}};
    const Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, labelled_rgba(tiles), 6, 1);
    ASSERT_TRUE(atlas.ok()) << atlas.error();
    // The largest 32-bit id shows that the name is written as an unsigned number.
    const TextureAsset page = atlas->page(4294967295u);
    EXPECT_EQ(page.name, "runtime-4294967295");
    // Three full rows of 6 and the three pixels "ccc" make 21 opaque pixels in one run; the zero
    // pixels after them close it at 21.
    EXPECT_EQ(page.pick_alpha_edges, (std::vector<std::uint32_t>{0, 21}));
}

}  // namespace
}  // namespace kelmo
