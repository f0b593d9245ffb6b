// The JSON command protocol: carrying out one command against an instance
// and its skeleton, and the reply object handed to the host.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "command_request.hpp"
#include "handles.hpp"
#include "runtime/runtime.hpp"
#include "skeleton/model.hpp"

namespace kelmo_ffi::runtime_api {

// Carries out the command: every check comes before the first change, so a
// failed command changes nothing. `pixels` is only read during the call.
kelmo::Result<KelmoReply> execute(KelmoInstance& instance, const kelmo::SkeletonData& skeleton,
                                  command::Request&& request, std::span<const std::uint8_t> pixels);

}  // namespace kelmo_ffi::runtime_api
