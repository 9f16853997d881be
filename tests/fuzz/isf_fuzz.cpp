// ISF shaders from outside: the header's JSON and every value taken from it.
// The input is split at its first NUL into fragment and vertex text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/composer/shaders/isf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const std::size_t nul = text.find('\0');
  const std::string_view fragment = text.substr(0, nul);
  const std::string_view vertex = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  (void)lp::shaders::parseIsfDocument(fragment, vertex);
  return 0;
}
