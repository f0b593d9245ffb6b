// The JSON forms of command replies: the number form of f32 values and the
// objects for track entries, queued clips, playback events and packed atlas
// rectangles. Keys are written in ascending byte order.
#pragma once

#include <cstddef>
#include <string>

#include "json/writer.hpp"
#include "render/atlas.hpp"
#include "runtime/playback.hpp"

namespace kelmo_ffi::command {

// An f32 widened to double, in the shortest digits that read back as that
// double: plain decimal with at least one digit after the point from 1e-5 up
// to below 1e16 and for zero (0.1f is 0.10000000149011612, 1 is 1.0, -0 is
// -0.0), scientific otherwise (1e-7, 1.5e16); infinities and NaN are null.
std::string reply_number(float value);

void write_number(kelmo::json::Writer& w, float value);
// The "getTrack" object of the entry on `track` with `queued` clips waiting.
void write_track(kelmo::json::Writer& w, std::size_t track, const kelmo::TrackEntry& entry, std::size_t queued);
void write_queued_clip(kelmo::json::Writer& w, const kelmo::QueuedClip& clip);
void write_event(kelmo::json::Writer& w, const kelmo::PlaybackEvent& event);
void write_atlas_rect(kelmo::json::Writer& w, const kelmo::AtlasRect& rect);

}  // namespace kelmo_ffi::command
