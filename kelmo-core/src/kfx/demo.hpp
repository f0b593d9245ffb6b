// The demonstration skeleton: a bronze puppet built in code, so that a host
// can show a working character without any skeleton file or texture. Every
// slot shows one flat-coloured rectangle on texture 0, a second skin swaps
// the cape and the blade for red ones, a physics constraint swings the cape
// tip and a slider scrubs the spin. Animations: leap with a sword slash,
// idle breathing, spin.
#pragma once

#include "skeleton/model.hpp"

namespace kelmo::demo {

// A new, compiled, independent skeleton on every call (its own topology
// identity); nothing is cached between calls. Never fails: the content is
// fixed and passes compilation.
SkeletonData create_demo_skeleton();

// Compiles built-in content. Failing here is a fault of the library, not of
// any input, so the process ends with "内置演示骨架编译失败: {message}" on
// standard error.
SkeletonData compile_builtin_or_abort(SkeletonData skeleton);

}  // namespace kelmo::demo
