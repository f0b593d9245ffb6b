// The objects behind the opaque handles of the C interface, and the helpers
// every export over handles goes through: the boundary guard, the null
// checks of the handles and their unwrapping in one call, so that an export
// is one lookup plus one forward.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "boundary.hpp"
#include "kelmo_ffi.h"
#include "render/render.hpp"
#include "render/wardrobe.hpp"
#include "runtime/runtime.hpp"
#include "skeleton/model.hpp"

struct KelmoSkeleton {
    kelmo::SkeletonData data;
};

// An instance with the frame build's parts beside it: the render output the
// host reads and the wardrobe. The instance (runtime/) knows nothing of the
// frame build, so the two meet here; an export that needs only the instance
// takes the handle as one.
struct KelmoInstance : kelmo::SkeletonInstance {
    explicit KelmoInstance(const kelmo::SkeletonData& skeleton) : SkeletonInstance(skeleton), render(skeleton) {}

    kelmo::RenderOutput render;
    kelmo::Wardrobe wardrobe;
};

// The answer to one command: compact JSON text and, for "packAtlas", the
// RGBA pixels of the packed page. Refers to neither instance nor skeleton.
struct KelmoReply {
    std::string json;
    std::vector<std::uint8_t> pixels;
};

namespace kelmo_ffi {

// The engine object behind a non-null handle.
inline const kelmo::SkeletonData& unwrap(const KelmoSkeleton& handle) { return handle.data; }
inline KelmoInstance& unwrap(KelmoInstance& handle) { return handle; }
inline const KelmoInstance& unwrap(const KelmoInstance& handle) { return handle; }
inline const KelmoReply& unwrap(const KelmoReply& handle) { return handle; }

inline const kelmo::SkeletonData* skeleton_of(const KelmoSkeleton* handle) {
    return handle ? &handle->data : nullptr;
}

template <class... Handles>
bool any_null(Handles*... handles) {
    return ((handles == nullptr) || ...);
}

// Inside the guard: `failure` when a handle is null, else the body's result
// on the unwrapped handles. An unexpected exception also gives `failure`.
template <class Body, class... Handles,
          class R = std::invoke_result_t<Body&, decltype(unwrap(std::declval<Handles&>()))...>>
R call(std::type_identity_t<R> failure, Body&& body, Handles*... handles) noexcept {
    return guard(failure, [&]() -> R {
        if (any_null(handles...)) return failure;
        return body(unwrap(*handles)...);
    });
}

// The same for exports without a result: nothing happens when a handle is null.
template <class Body, class... Handles>
void run(Body&& body, Handles*... handles) noexcept {
    guard([&] {
        if (!any_null(handles...)) body(unwrap(*handles)...);
    });
}

// For the exports that report through the last error: empties it before any
// check, stores `null_message` when a handle is null, and kInternalError on
// an unexpected exception.
template <class Body, class... Handles,
          class R = std::invoke_result_t<Body&, decltype(unwrap(std::declval<Handles&>()))...>>
R call_reporting(std::type_identity_t<R> failure, std::string_view null_message, Body&& body,
                 Handles*... handles) noexcept {
    clear_last_error();
    return guard_reporting(failure, [&]() -> R {
        if (any_null(handles...)) {
            set_last_error(null_message);
            return failure;
        }
        return body(unwrap(*handles)...);
    });
}

// The same for an export without handles: its body does its own checks.
template <class Body, class R = std::invoke_result_t<Body&>>
R call_reporting(std::type_identity_t<R> failure, Body&& body) noexcept {
    clear_last_error();
    return guard_reporting(failure, body);
}

}  // namespace kelmo_ffi
