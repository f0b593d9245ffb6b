// A generated skeleton text of a chosen size: a tree of bones with region
// slots and animations keyed on every bone, in the skeleton JSON format.
#pragma once

#include <cstddef>
#include <string>

namespace kelmo::bench {

// Appends bones, slots, animations and the closing lists to one string in that order. The size of
// the bone and slot parts follows from `bones`; animations are then added until the text reaches
// `target_bytes`, so a target below the size of those first parts gives an empty animation list.
// Values come from loop counters alone, so equal arguments give equal text. The result runs
// somewhat past the target, because the open track and the closing parts are still written out.
inline std::string generated_skeleton_text(std::size_t target_bytes, std::size_t bones = 200) {
    std::string t;
    t.reserve(target_bytes + (1u << 16));
    t += "{\"name\": \"generated\", \"bones\": [\n";
    for (std::size_t i = 0; i < bones; ++i) {
        if (i) t += ",\n";
        t += "{\"name\": \"bone_" + std::to_string(i) + "\", \"parent\": ";
        // Bones 1 and 2 hang on bone 0 and bone 5 on bone 2, so a parent stands before its
        // children in the list.
        t += i ? std::to_string((i - 1) / 2) : "null";
        t += ", \"length\": 12.5, \"inherit\": \"Normal\", \"setup\": {\"x\": 10.25, \"y\": -3.5, \"rotation\": ";
        t += std::to_string(static_cast<int>(i % 360));
        t += ", \"scale_x\": 1, \"scale_y\": 1}}";
    }
    t += "],\n\"slots\": [\n";
    for (std::size_t i = 0; i < bones; ++i) {
        if (i) t += ",\n";
        t += "{\"name\": \"slot_" + std::to_string(i) + "\", \"bone_index\": " + std::to_string(i) +
             ", \"color\": [1, 1, 1, 1], \"blend_mode\": \"Normal\", \"attachment\": {\"Region\": {\"name\": \"r" +
             std::to_string(i) +
             "\", \"x\": 0, \"y\": 0, \"rotation\": 0, \"width\": 32, \"height\": 32, \"color\": [1, 1, 1, 1], "
             "\"texture_id\": 1, \"uv\": [0, 0, 0.5, 0.5]}}}";
    }
    t += "],\n\"animations\": [\n";
    for (std::size_t a = 0; t.size() < target_bytes; ++a) {
        if (a) t += ",\n";
        t += "{\"name\": \"anim_" + std::to_string(a) + "\", \"duration\": 2, \"bone_tracks\": [";
        // The size limit can end the last animation early: once the text is 4096 bytes past the
        // target, the remaining bones get no track in it.
        for (std::size_t b = 0; b < bones && t.size() < target_bytes + 4096; ++b) {
            if (b) t += ",";
            t += "\n {\"bone_index\": " + std::to_string(b) + ", \"translate\": [";
            for (int k = 0; k < 4; ++k) {
                if (k) t += ", ";
                t += "{\"time\": " + std::to_string(k * 0.5) + ", \"x\": " + std::to_string(k * 1.25) +
                     ", \"y\": -0.75, \"curve\": {\"Bezier\": [0.25, 0, 0.75, 1]}}";
            }
            t += "], \"rotate\": [";
            for (int k = 0; k < 4; ++k) {
                if (k) t += ", ";
                t += "{\"time\": " + std::to_string(k * 0.5) + ", \"value\": " + std::to_string(k * 15) +
                     ", \"curve\": \"Linear\"}";
            }
            t += "], \"scale\": []}";
        }
        t += "]}";
    }
    // Id 1 is the texture_id that the region slots above refer to.
    t += "],\n\"skins\": [], \"constraints\": [], \"textures\": [{\"pick_alpha_edges\": null, \"id\": 1, \"name\": "
         "\"atlas\", \"path\": \"atlas.png\", \"width\": 256, \"height\": 256}]}";
    return t;
}

}  // namespace kelmo::bench
