// Skeleton texts for measuring the path and physics constraints: a moving
// root, and either a closed curved path laid out by one path constraint over
// `bones` bones, or `bones` hanging bones with one physics constraint each.
// Without constraints the same rig serves as the reference.
#pragma once

#include <cstddef>
#include <string>

namespace kelmo::bench {

enum class ConstraintRig { Path, PathChain, Physics };

inline std::string constraint_rig_text(ConstraintRig kind, std::size_t bones, bool with_constraints = true) {
    // Bone 0 moves and turns; bone 1 holds the path slot; bones 2.. are the
    // constrained ones, siblings under the root or, for PathChain, a chain.
    std::string t = R"({"name":"constrained","bones":[)";
    t += R"({"name":"root","length":10,"setup":[0,0,0,1,1]},)";
    t += R"({"name":"holder","parent":0,"length":10,"setup":[20,5,0,1,1]})";
    for (std::size_t i = 0; i < bones; ++i) {
        const std::size_t parent = kind == ConstraintRig::PathChain && i > 0 ? i + 1 : 0;
        t += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":)" + std::to_string(parent) +
             R"(,"length":8,"setup":[4,0,3,1,1]})";
    }
    t += R"(],"slots":[{"name":"path","bone_index":1,"color":[1,1,1,1],"blend_mode":"Normal",)";
    t += R"("attachment":{"Path":{"name":"loop","closed":true,"is_bezier":true,"points":[)";
    t += R"([-40,-60],[0,-60],[40,-60],[60,-40],[60,0],[60,40],[40,60],[0,60],[-40,60],[-60,40],[-60,0],[-60,-40]]}}}],)";
    t += R"("animations":[{"name":"move","duration":2,"bone_tracks":[{"bone_index":0,)";
    t += R"("translate":[[0,0,0,"Linear"],[0.7,90,-30,"Linear"],[1.3,-40,50,"Linear"],[2,0,0,"Linear"]],)";
    t += R"("rotate":[[0,0,"Linear"],[1,35,"Linear"],[2,0,"Linear"]],"scale":[],"shear":[]}]}],)";
    t += R"("skins":[],"textures":[],"constraints":[)";
    if (with_constraints && kind != ConstraintRig::Physics) {
        t += R"({"Path":{"name":"along","path_slot":0,"bones":[)";
        for (std::size_t i = 0; i < bones; ++i) t += (i ? "," : "") + std::to_string(i + 2);
        t += R"(],"position":0.1,"spacing":1,"mix_position":1,"mix_rotate":1,"spacing_mode":"Length"}})";
    }
    if (with_constraints && kind == ConstraintRig::Physics) {
        for (std::size_t i = 0; i < bones; ++i) {
            if (i) t += ",";
            t += R"({"Physics":{"name":"sway)" + std::to_string(i) + R"(","bone_index":)" + std::to_string(i + 2) +
                 R"(,"inertia":1,"strength":80,"damping":0.8,"gravity":4,"wind":1,"rotate_mix":1,"translate_mix":1,)" +
                 R"("scale_x_mix":0.5,"shear_x_mix":0.5}})";
        }
    }
    t += "]}";
    return t;
}

}  // namespace kelmo::bench
