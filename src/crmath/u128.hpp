#pragma once

// The 128-bit unsigned integer of g++ and clang++ (x86-64 and AArch64), for the exact integer
// arithmetic of the accurate paths. __extension__ keeps -Wpedantic quiet about it.

namespace orv::crmath {

__extension__ typedef unsigned __int128 U128;

}  // namespace orv::crmath
