#include "render/wardrobe.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <variant>

#include "skeleton/attachments.hpp"

namespace kelmo {
namespace {

bool finite_rect(const std::array<float, 4>& r) {
    return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

// A rectangle that maps onto something: finite, with some extent on both axes.
bool usable_rect(const std::array<float, 4>& r) { return finite_rect(r) && r[0] != r[2] && r[1] != r[3]; }

// The render build scales texture coordinates by the target's extent over the
// source's on each axis; a source far smaller than its target (or extents
// that overflow) would make that scale, and every coordinate drawn,
// infinite or NaN.
bool finite_scale(const std::array<float, 4>& source, const std::array<float, 4>& target) {
    return std::isfinite((target[2] - target[0]) / (source[2] - source[0])) &&
           std::isfinite((target[3] - target[1]) / (source[3] - source[1]));
}

// The box of a mesh's texture coordinates; NaN coordinates do not count, and
// no coordinates leave the box inverted (which no check lets through).
std::array<float, 4> uv_box(std::span<const Vec2> uvs) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 4> box{inf, inf, -inf, -inf};
    for (const Vec2& uv : uvs) {
        box[0] = std::fmin(box[0], uv.x);
        box[1] = std::fmin(box[1], uv.y);
        box[2] = std::fmax(box[2], uv.x);
        box[3] = std::fmax(box[3], uv.y);
    }
    return box;
}

}  // namespace

Result<RegionMap> region_map(const SkeletonData& skeleton, const Pose& pose, std::size_t slot, std::string_view name,
                             std::uint32_t page, std::optional<std::array<float, 4>> source,
                             std::array<float, 4> target) {
    const std::optional<AttachmentLocation> location =
        attachment_location_for_skins(skeleton, slot, pose.active_skin_list(), AttachmentFilter::named(name));
    const Attachment* attachment = location ? location->get(skeleton) : nullptr;
    if (attachment == nullptr) return fail("当前装扮中找不到指定的模板附件");

    std::array<float, 4> rect{};
    if (const auto* region = std::get_if<RegionAttachment>(attachment)) {
        rect = region->uv;
    } else if (const auto* mesh = std::get_if<MeshAttachment>(attachment)) {
        rect = uv_box(mesh->uvs);
    } else {
        return fail("只能给可绘制的区域或网格换图");
    }
    if (source) rect = *source;

    if (page == 0 || !usable_rect(rect) || !usable_rect(target) || !finite_scale(rect, target)) {
        return fail("图集编号或 UV 区域无效");
    }
    return RegionMap{rect, target, page};
}

void Wardrobe::assign(std::size_t slot, std::string_view name, std::optional<RegionMap> map) {
    if (map) {
        // Creates the slot's entry on first use.
        auto& maps = slots[slot];
        const auto found = maps.find(name);
        if (found != maps.end()) {
            found->second = *map;
        } else {
            maps.emplace(std::string(name), *map);
        }
        return;
    }
    // Looked up with find, because operator[] would add an entry for a slot that has none.
    const auto entry = slots.find(slot);
    if (entry == slots.end()) return;
    const auto found = entry->second.find(name);
    if (found != entry->second.end()) entry->second.erase(found);
}

void Wardrobe::clear_page(std::uint32_t page) {
    for (auto slot = slots.begin(); slot != slots.end();) {
        std::erase_if(slot->second, [page](const auto& entry) { return entry.second.page == page; });
        // Erasing invalidates the iterator, so the loop continues from the one erase returns.
        // Slots that assign had already emptied go here too, whatever page is cleared.
        slot = slot->second.empty() ? slots.erase(slot) : std::next(slot);
    }
    pages.erase(page);
}

}  // namespace kelmo
