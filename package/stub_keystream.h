#pragma once

// The stub keystream: the scrambling of the composition stored in a bundle
// as Resources/.stub.qtz. The player applies it once at launch to the whole
// file; lwpack applies it to write one.
//
// The keystream for a buffer of n bytes is the multiply-with-carry generator
// of stub_keystream_constants.h started at (x0, c0): a step computes
// t = a * x + c in 64 bits and keeps x = low 32 bits of t, c = high 32 bits.
// Byte i is XORed with the low 8 bits of x after n + i steps. The stream
// depends on n, so a stub must be unscrambled with its exact stored length;
// one that was cut short or extended comes out as noise.

#include <cstdint>

// Scrambles or unscrambles bytes[0, n) in place; applying it twice gives the
// buffer back. n == 0 leaves the buffer alone (bytes may then be null).
// Large buffers are shared, while processors are idle, with a few helper
// threads kept for the process's life; the call returns when every byte is
// done, and the result never depends on how the work was split. Safe to call
// from any thread on distinct buffers.
void applyStubKeystream(uint8_t* bytes, uint32_t n);

// One state of the keystream generator.
struct StubKeystreamState {
  uint32_t x = 0;  // generator value; its low byte is the keystream byte
  uint32_t c = 0;  // carry
  friend bool operator==(const StubKeystreamState&, const StubKeystreamState&) = default;
};

// The generator state after `steps` steps from (x0, c0), in O(log steps)
// without stepping. Any count is valid; the states repeat with the
// generator's period, (a * 2^32 - 2) / 2 steps.
StubKeystreamState stubKeystreamStateAfter(uint64_t steps);
