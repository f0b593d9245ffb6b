// The commands of the JSON command protocol and their reader.
//
// A command text names its op by the key "op" (object form) or by its first
// element (array form). It is read in two passes: the envelope pass checks
// the whole text as JSON and finds the op, keeping no value (all syntax and
// op errors, with their line and column); the field pass then reads the
// values the op needs from the checked text into the op's fields (errors
// without position). A value under a key the op does not read costs nothing
// but its text, and one command takes little more memory than its text and
// its fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "runtime/playback.hpp"

namespace kelmo_ffi::command {

// An element of one of the skeleton's lists: an index or a name.
using Id = std::variant<std::size_t, std::string>;

using Pair = std::array<float, 2>;
using Quad = std::array<float, 4>;

// One image of "packAtlas".
struct Part {
    Id slot{};
    std::string attachment{};
    std::size_t width = 0;
    std::size_t height = 0;
    std::optional<Quad> source_uv{};
};

// The alternatives, fields in declaration order (the element order of the
// array form); optional fields may be left out of the object form.
struct Queue {
    std::size_t track = 0;
    Id animation{};
    bool looping = false;
    float alpha = 0.0f;
    float mix = 0.0f;
    float delay = 0.0f;
};
struct GetTrack {
    std::size_t track = 0;
};
struct SetTrackOptions {
    std::size_t track = 0;
    kelmo::TrackOptions options{};
};
struct GetQueue {
    std::size_t track = 0;
};
struct ClearQueue {
    std::size_t track = 0;
};
struct Events {};
struct BoneChannels {
    Id bone{};
    std::optional<Pair> scale{};
    std::optional<Pair> shear{};
};
struct BoneTarget {
    Id bone{};
    std::optional<Pair> position{};
    std::optional<float> rotation{};
};
struct ConstraintMix {
    Id constraint{};
    std::optional<float> mix{};
};
struct SlotTint {
    Id slot{};
    std::optional<Quad> color{};
};
struct SlotAttachment {
    Id slot{};
    std::optional<std::string> attachment{};
};
struct Remap {
    Id slot{};
    std::string attachment{};
    std::optional<std::uint32_t> page{};
    std::optional<Quad> uv{};
    std::optional<Quad> source_uv{};
};
struct PackAtlas {
    std::uint32_t page = 0;
    std::size_t max_size = 0;
    std::size_t padding = 0;
    std::vector<Part> parts{};
};

// The alternative's index is the index of its op text in kOps.
using Request = std::variant<Queue, GetTrack, SetTrackOptions, GetQueue, ClearQueue, Events, BoneChannels, BoneTarget,
                             ConstraintMix, SlotTint, SlotAttachment, Remap, PackAtlas>;

inline constexpr std::array<std::string_view, 13> kOps = {
    "queue",      "getTrack",      "setTrackOptions", "getQueue",       "clearQueue", "events",    "boneChannels",
    "boneTarget", "constraintMix", "slotTint",        "slotAttachment", "remap",      "packAtlas",
};

// Reads one command text (the bytes before its first NUL): the envelope
// pass, the field pass, then only whitespace may follow. The failure is the
// complete message the host reads.
kelmo::Result<Request> read_request(std::string_view text);

}  // namespace kelmo_ffi::command
