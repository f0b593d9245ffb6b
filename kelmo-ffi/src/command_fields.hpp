// The field tables of the command protocol: for every op, and for the two
// records nested in ops (TrackOptions and the parts of "packAtlas"), its
// keys in declaration order (the element order of the array form), the
// member each key fills and whether it may be left out. The request reader
// reads by these tables, and docs/command-protocol.md is generated from them
// (tools/command_protocol_doc.cpp).
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "command_request.hpp"

namespace kelmo_ffi::command {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Owner, class T>
struct Field {
    std::string_view key;
    T Owner::*member;
    static constexpr bool required = !IsOptional<T>::value;
};
template <class Owner, class T>
constexpr Field<Owner, T> field(std::string_view key, T Owner::*member) {
    return {key, member};
}

// Each record names itself for the array form's length message ("{name}
// with {n} elements") and lists its fields; ignore_unknown records skip
// members with other keys instead of rejecting them.
template <class R>
struct Record;

#define KELMO_RECORD(Type, Name, Ignore, ...)                        \
    template <>                                                      \
    struct Record<Type> {                                            \
        static constexpr std::string_view name = Name;               \
        static constexpr bool ignore_unknown = Ignore;               \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
    }

KELMO_RECORD(Queue, "struct variant Request::Queue", false, field("track", &Queue::track),
             field("animation", &Queue::animation), field("looping", &Queue::looping), field("alpha", &Queue::alpha),
             field("mix", &Queue::mix), field("delay", &Queue::delay));
KELMO_RECORD(GetTrack, "struct variant Request::GetTrack", false, field("track", &GetTrack::track));
KELMO_RECORD(SetTrackOptions, "struct variant Request::SetTrackOptions", false, field("track", &SetTrackOptions::track),
             field("options", &SetTrackOptions::options));
KELMO_RECORD(GetQueue, "struct variant Request::GetQueue", false, field("track", &GetQueue::track));
KELMO_RECORD(ClearQueue, "struct variant Request::ClearQueue", false, field("track", &ClearQueue::track));
KELMO_RECORD(Events, "struct variant Request::Events", true, );
KELMO_RECORD(BoneChannels, "struct variant Request::BoneChannels", false, field("bone", &BoneChannels::bone),
             field("scale", &BoneChannels::scale), field("shear", &BoneChannels::shear));
KELMO_RECORD(BoneTarget, "struct variant Request::BoneTarget", false, field("bone", &BoneTarget::bone),
             field("position", &BoneTarget::position), field("rotation", &BoneTarget::rotation));
KELMO_RECORD(ConstraintMix, "struct variant Request::ConstraintMix", false,
             field("constraint", &ConstraintMix::constraint), field("mix", &ConstraintMix::mix));
KELMO_RECORD(SlotTint, "struct variant Request::SlotTint", false, field("slot", &SlotTint::slot),
             field("color", &SlotTint::color));
KELMO_RECORD(SlotAttachment, "struct variant Request::SlotAttachment", false, field("slot", &SlotAttachment::slot),
             field("attachment", &SlotAttachment::attachment));
KELMO_RECORD(Remap, "struct variant Request::Remap", false, field("slot", &Remap::slot),
             field("attachment", &Remap::attachment), field("page", &Remap::page), field("uv", &Remap::uv),
             field("sourceUv", &Remap::source_uv));
KELMO_RECORD(PackAtlas, "struct variant Request::PackAtlas", false, field("page", &PackAtlas::page),
             field("maxSize", &PackAtlas::max_size), field("padding", &PackAtlas::padding),
             field("parts", &PackAtlas::parts));
KELMO_RECORD(kelmo::TrackOptions, "struct TrackOptions", false, field("speed", &kelmo::TrackOptions::speed),
             field("alpha", &kelmo::TrackOptions::alpha), field("start", &kelmo::TrackOptions::start),
             field("end", &kelmo::TrackOptions::end), field("time", &kelmo::TrackOptions::time),
             field("looping", &kelmo::TrackOptions::looping));
KELMO_RECORD(Part, "struct Part", true, field("slot", &Part::slot), field("attachment", &Part::attachment),
             field("width", &Part::width), field("height", &Part::height), field("sourceUv", &Part::source_uv));

#undef KELMO_RECORD

}  // namespace kelmo_ffi::command
