// A generated mesh-heavy skeleton text, written compactly (no spaces) as a
// tool's JSON writer writes it: a random tree of bones, slots each showing a
// weighted mesh of 60 vertices with two influences per vertex, and
// animations keying every other bone with Bezier (object form) translations
// and linear rotations. `scale` 1 is about 7.5 MB (401 bones, 150 meshes,
// 9 animations); 2.5 is about 18.7 MB.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kelmo::bench {

namespace mesh_text_detail {

// Deterministic values in [0, 1) from a 64-bit linear congruential sequence.
struct Sequence {
    std::uint64_t state;
    double unit() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(unit() * static_cast<double>(n)); }
};

// The value rounded to `places` decimals, in its shortest round-trip form,
// with ".0" on whole numbers (as such writers print floats).
inline void put(std::string& t, double value, int places) {
    const double scale = std::pow(10.0, places);
    value = std::round(value * scale) / scale;
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    const std::string_view s(buf, static_cast<std::size_t>(end - buf));
    t += s;
    if (s.find_first_of(".e") == std::string_view::npos) t += ".0";
}

}  // namespace mesh_text_detail

inline std::string mesh_skeleton_text(double scale = 2.5) {
    using mesh_text_detail::put;
    mesh_text_detail::Sequence rnd{7};
    const std::size_t bones = static_cast<std::size_t>(400 * scale) + 1;
    const std::size_t meshes = static_cast<std::size_t>(150 * scale);
    const std::size_t animations = static_cast<std::size_t>(8 * scale) + 1;
    constexpr int kVertices = 60;
    const char* const inherits[] = {"Normal", "Normal", "NoScale", "OnlyTranslation", "NoRotation"};
    std::string t;
    t.reserve(static_cast<std::size_t>(7.6e6 * scale));
    t += R"({"name":"big","bones":[{"name":"root","parent":null,"length":0,)"
         R"("setup":{"x":0,"y":0,"rotation":0,"scale_x":1,"scale_y":1}})";
    for (std::size_t i = 1; i < bones; ++i) {
        t += ",{\"name\":\"bone_" + std::to_string(i) + "\",\"parent\":" + std::to_string(rnd.below(i)) +
             ",\"length\":";
        put(t, rnd.uniform(5, 60), 3);
        t += ",\"inherit\":\"";
        t += inherits[rnd.below(5)];
        t += "\",\"setup\":{\"x\":";
        put(t, rnd.uniform(-50, 50), 4);
        t += ",\"y\":";
        put(t, rnd.uniform(-50, 50), 4);
        t += ",\"rotation\":";
        put(t, rnd.uniform(-180, 180), 3);
        t += ",\"scale_x\":1,\"scale_y\":1,\"shear_x\":0,\"shear_y\":0}}";
    }
    t += "],\"slots\":[";
    for (std::size_t s = 0; s < meshes; ++s) {
        double x[kVertices];
        double y[kVertices];
        for (int k = 0; k < kVertices; ++k) {
            x[k] = std::cos(k) * 30 + rnd.uniform(-2, 2);
            y[k] = std::sin(k) * 30;
        }
        if (s) t += ",";
        t += "{\"name\":\"slot_" + std::to_string(s) + "\",\"bone_index\":" + std::to_string(rnd.below(bones)) +
             ",\"color\":[1,1,1,1],\"blend_mode\":\"Normal\",\"attachment\":{\"Mesh\":{\"name\":\"mesh_" +
             std::to_string(s) + "\",\"vertices\":[";
        for (int k = 0; k < kVertices; ++k) {
            t += k ? ",[" : "[";
            put(t, x[k], 4);
            t += ",";
            put(t, y[k], 4);
            t += "]";
        }
        t += "],\"uvs\":[";
        for (int k = 0; k < kVertices; ++k) {
            t += k ? ",[" : "[";
            put(t, rnd.unit(), 6);
            t += ",";
            put(t, rnd.unit(), 6);
            t += "]";
        }
        t += "],\"indices\":[";
        for (int k = 1; k < kVertices - 1; ++k) {
            if (k > 1) t += ",";
            t += "0," + std::to_string(k) + "," + std::to_string(k + 1);
        }
        t += "],\"weights\":[";
        for (int k = 0; k < kVertices; ++k) {
            t += k ? ",[" : "[";
            for (int w = 0; w < 2; ++w) {
                t += w ? ",{\"bone_index\":" : "{\"bone_index\":";
                t += std::to_string(rnd.below(bones)) + ",\"weight\":0.5,\"local_pos\":[";
                put(t, x[k], 4);
                t += ",";
                put(t, y[k], 4);
                t += "]}";
            }
            t += "]";
        }
        t += "],\"color\":[1,1,1,1],\"texture_id\":1}}}";
    }
    t += "],\"animations\":[";
    for (std::size_t a = 0; a < animations; ++a) {
        if (a) t += ",";
        t += "{\"name\":\"anim_" + std::to_string(a) + "\",\"duration\":1.0,\"bone_tracks\":[";
        for (std::size_t b = 0; b < bones; b += 2) {
            if (b) t += ",";
            t += "{\"bone_index\":" + std::to_string(b) + ",\"translate\":[";
            for (int k = 0; k < 10; ++k) {
                t += k ? ",{\"time\":" : "{\"time\":";
                put(t, k * 0.1, 3);
                t += ",\"x\":";
                put(t, rnd.uniform(-5, 5), 3);
                t += R"(,"y":0,"curve":{"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}}})";
            }
            t += "],\"rotate\":[";
            for (int k = 0; k < 10; ++k) {
                t += k ? ",{\"time\":" : "{\"time\":";
                put(t, k * 0.1, 3);
                t += ",\"value\":";
                put(t, rnd.uniform(-30, 30), 3);
                t += ",\"curve\":\"Linear\"}";
            }
            t += "],\"scale\":[]}";
        }
        t += R"(],"events":[{"time":0.5,"name":"step"}]})";
    }
    t += R"(],"textures":[{"id":1,"name":"atlas","path":"atlas.png","width":1024,"height":1024}]})";
    return t;
}

// The mesh-heavy text of the load benchmarks: the file named by the
// environment variable KELMO_MESH_TEXT when it is set (for instance one made
// by a tool's generator of the same shape), else mesh_skeleton_text(2.5).
inline std::string mesh_skeleton_bench_text() {
    if (const char* path = std::getenv("KELMO_MESH_TEXT"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        if (!in || !(text << in.rdbuf())) {
            std::fprintf(stderr, "cannot read KELMO_MESH_TEXT=%s\n", path);
            std::exit(2);
        }
        return text.str();
    }
    return mesh_skeleton_text(2.5);
}

}  // namespace kelmo::bench
