// Shadertoy programs from outside: the site's JSON, every pass, channel and
// sampler read from it, and the stored form written again and read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/composer/shaders/shadertoy_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto program = lp::shaders::parseShadertoyJson(text);
  if (program) (void)lp::shaders::parseShadertoyJson(lp::shaders::shadertoyProgramJson(*program));
  return 0;
}
