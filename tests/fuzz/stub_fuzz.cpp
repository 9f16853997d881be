// The stub from outside: unscrambled, built into a composition by the
// framework's builder and read for its options, as the player does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/stub_reader.h"
#include "platform/composer/framework_classes.h"
#include "platform/foundation/ns_exception.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const Class composition = [] {
    lp::composer::registerFrameworkClasses();
    return objc_getClass(lp::framework::kComposition);
  }();
  static const auto builder = reinterpret_cast<lp::framework::CompositionWithDataIMP>(method_getImplementation(
      class_getClassMethod(composition, sel_registerName(lp::framework::kCompositionWithData))));
  lp::AutoreleaseScope scope;
  try {
    (void)lp::stub::unscrambleStub(std::vector<std::uint8_t>(bytes, bytes + size), builder, composition);
  } catch (const lp::Exception&) {
    // A composition of a bad structure: refused, as documented.
  }
  return 0;
}
