#pragma once

// The inner loops behind applyStubKeystream. The fastest one the processor
// has is picked once per process; the others stay reachable so that tests
// and benchmarks can hold every one of them to the same keystream.

#include <cstdint>

enum class StubKeystreamKernel {
  Portable,  // plain C++, sixteen generators side by side
  Avx2,      // x86-64 with AVX2: the same sixteen generators in four vectors
  Avx512,    // x86-64 with AVX-512F and VBMI2: sixty-four generators in eight vectors
};

// Whether `kernel` can run on this processor. Portable always can.
bool stubKeystreamKernelAvailable(StubKeystreamKernel kernel);

// The kernel applyStubKeystream uses.
StubKeystreamKernel stubKeystreamBestKernel();

// applyStubKeystream with a chosen kernel; one this processor lacks runs as
// Portable.
void applyStubKeystreamWith(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n);

// The same on the calling thread alone, whatever the length: the yardstick
// the shared path is held to.
void applyStubKeystreamOnThisThread(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n);

// The shared path with up to `helpers` helpers (at most seven) whatever the
// length and the machine's load, so that tests hold it to the same keystream.
void applyStubKeystreamWithHelpers(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n, unsigned helpers);
