#pragma once

// The three numbers that define the stub keystream. The player unscrambles
// with them and lwpack scrambles with them, so a change here makes every
// bundle packed before it unreadable: treat them as part of the file format.
//
// The keystream is a multiply-with-carry generator in base 2^32 on the state
// (x, c). Its state s = c * 2^32 + x evolves as s' = a * s mod m with
// m = a * 2^32 - 1. The multiplier is chosen so that m is prime and
// (m - 1) / 2 is prime as well; a is then of order (m - 1) / 2 modulo m,
// so the generator runs through about 7.3e18 states before it repeats.
// The start state has 0 < c0 < a and lies on that long cycle (it is neither
// 0 nor m, the two fixed points). tests/unit/package checks all of this.

#include <cstdint>

// Generator value x before the first step ("lume").
inline constexpr uint32_t kStubKeystreamInitialValue = 0x6C756D65u;

// Carry c before the first step ("play").
inline constexpr uint32_t kStubKeystreamInitialCarry = 0x706C6179u;

// Multiplier a: 3388055319 * 2^32 - 1 and 3388055319 * 2^31 - 1 are prime.
inline constexpr uint32_t kStubKeystreamMultiplier = 0xC9F19F17u;
