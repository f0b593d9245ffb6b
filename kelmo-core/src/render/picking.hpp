// Slot picking: which slots are under a world point, topmost first, for
// selection and hover in a host's user interface. It reads what the last
// render build drew (the triangles of each slot, their texture coordinates
// and the texture of each draw) and the draw order, wardrobe pages and
// skeleton textures as they are at the call. A texture with an alpha-edge
// list lets clicks through its transparent pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pose/pose.hpp"
#include "render/render.hpp"
#include "render/wardrobe.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Writes the first out.size() slots hit at (x, y), topmost first, and
// returns how many slots were hit in all (which may exceed out.size()). Each
// slot is reported once, even when the draw order lists it twice. A
// non-finite point hits nothing. `output` (what the last build drew) is
// written only in its pick scratch; nothing is allocated once that has the
// slot count.
std::size_t pick_slots(const SkeletonData& skeleton, const Pose& pose, const Wardrobe& wardrobe, RenderOutput& output,
                       std::span<std::uint32_t> out, float x, float y);

}  // namespace kelmo
