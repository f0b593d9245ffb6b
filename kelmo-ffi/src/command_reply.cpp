/*
 * Turns playback and atlas values into the JSON of command replies by driving a caller's Writer
 * one key at a time. Floats share one path: write_number asks reply_number for the finished text,
 * which widens the value, takes its shortest digits and lays them out, and hands that text to the
 * writer unchanged. Each object function writes a complete begin/end pair, so it can be used
 * wherever the writer accepts a value. Nothing here sorts keys, so the order of the calls is the
 * order in the reply.
 */
#include "command_reply.hpp"

#include <charconv>
#include <cmath>

#include "json/writer.hpp"

namespace kelmo_ffi::command {

using kelmo::json::Writer;

std::string reply_number(float value) {
    // JSON has no spelling for infinities or NaN, so they leave as the bare word null before any
    // digits are made.
    if (!std::isfinite(value)) return "null";
    // Widened to double: the shortest digits that read back to the double.
    char scientific[64];
    // Even the longest double, such as -1.7976931348623157e+308, takes 24 characters, so 64 bytes
    // suffice and the error code is not looked at.
    const auto end = std::to_chars(scientific, scientific + sizeof scientific, static_cast<double>(value),
                                   std::chars_format::scientific).ptr;
    // The two bounds are the decimal exponents kept in plain form: 0.1f arrives as
    // 1.0000000149011612e-01 and its exponent -1 lies within -5 to 15, while a value with exponent
    // 16 stays scientific.
    return kelmo::json::decimal_layout(std::string_view(scientific, static_cast<std::size_t>(end - scientific)), -5,
                                       15, false);
}

void write_number(Writer& w, float value) { w.number(reply_number(value)); }

// A new key must be inserted at its place in byte order, where capitals sort before small letters.
void write_track(Writer& w, std::size_t track, const kelmo::TrackEntry& entry, std::size_t queued) {
    w.begin_object();
    w.key("alpha");
    write_number(w, entry.alpha);
    w.key("animation");
    w.unsigned_integer(entry.animation);
    w.key("end");
    write_number(w, entry.end);
    w.key("entry");
    w.unsigned_integer(entry.serial);
    w.key("looping");
    w.boolean(entry.looping);
    w.key("mixDuration");
    write_number(w, entry.mix_duration);
    w.key("mixTime");
    write_number(w, entry.mix_time);
    w.key("queued");
    w.unsigned_integer(queued);
    w.key("speed");
    write_number(w, entry.speed);
    w.key("start");
    write_number(w, entry.start);
    w.key("time");
    write_number(w, entry.time);
    w.key("track");
    w.unsigned_integer(track);
    w.end_object();
}

void write_queued_clip(Writer& w, const kelmo::QueuedClip& clip) {
    w.begin_object();
    w.key("alpha");
    write_number(w, clip.alpha);
    w.key("animation");
    w.unsigned_integer(clip.animation);
    w.key("delay");
    write_number(w, clip.delay);
    w.key("looping");
    w.boolean(clip.looping);
    w.key("mix");
    write_number(w, clip.mix);
    w.end_object();
}

void write_event(Writer& w, const kelmo::PlaybackEvent& event) {
    w.begin_object();
    w.key("animation");
    w.unsigned_integer(event.animation);
    w.key("entry");
    w.unsigned_integer(event.entry);
    w.key("kind");
    w.string(event.kind);
    // An event without a marker leaves the key out instead of writing null. The block stands
    // between "kind" and "time" to keep the outer keys in order.
    if (event.marker) {
        const kelmo::EventKeyframe& key = *event.marker;
        w.key("marker");
        w.begin_object();
        w.key("float_value");
        write_number(w, key.float_value);
        w.key("int_value");
        w.integer(key.int_value);
        w.key("name");
        w.string(key.name);
        w.key("string_value");
        w.string(key.string_value);
        w.key("time");
        write_number(w, key.time);
        w.end_object();
    }
    w.key("time");
    write_number(w, event.time);
    w.key("track");
    w.unsigned_integer(event.track);
    w.end_object();
}

void write_atlas_rect(Writer& w, const kelmo::AtlasRect& rect) {
    w.begin_object();
    w.key("height");
    w.unsigned_integer(rect.height);
    w.key("uv");
    w.begin_array();
    for (float value : rect.uv) write_number(w, value);
    w.end_array();
    w.key("width");
    w.unsigned_integer(rect.width);
    w.key("x");
    w.unsigned_integer(rect.x);
    w.key("y");
    w.unsigned_integer(rect.y);
    w.end_object();
}

}  // namespace kelmo_ffi::command
