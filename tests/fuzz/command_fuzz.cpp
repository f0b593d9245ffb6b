// libFuzzer target: any bytes as a command against an instance of the sample
// skeleton, through the C interface. The bytes before the first NUL are the
// command text, the bytes after it the pixel buffer; a fresh instance takes
// each input, and a command that succeeds is followed by an update and a
// render build so that what it changed is used.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kelmo_ffi.h"

namespace {

KelmoSkeleton* sample_skeleton() {
    static KelmoSkeleton* const skeleton = [] {
        std::ifstream in(KELMO_SAMPLE_SKELETON, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string json = text.str();
        return kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(json.data()), json.size());
    }();
    return skeleton;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KelmoSkeleton* skeleton = sample_skeleton();
    if (skeleton == nullptr) __builtin_trap();
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t text_size = nul ? static_cast<std::size_t>(nul - data) : size;
    const std::string command(reinterpret_cast<const char*>(data), text_size);
    const std::uint8_t* pixels = nul ? nul + 1 : nullptr;
    const std::size_t pixels_len = nul ? size - text_size - 1 : 0;

    KelmoInstance* instance = kelmo_instance_create(skeleton);
    KelmoReply* reply = kelmo_runtime_command(instance, skeleton, command.c_str(), pixels, pixels_len);
    if (reply != nullptr) {
        if (kelmo_last_error() != nullptr) __builtin_trap();
        size_t length = 0;
        if (std::strlen(kelmo_reply_json(reply)) == 0 || kelmo_reply_pixels(reply, &length) == nullptr)
            __builtin_trap();
        kelmo_instance_update(instance, skeleton, 0.25f);
        kelmo_instance_build_render(instance, skeleton);
    } else if (kelmo_last_error() == nullptr) {
        __builtin_trap();
    }
    kelmo_reply_free(reply);
    kelmo_instance_free(instance);
    return 0;
}
