// Reading the stub: the scrambled composition in the bundle's resources,
// used twice once unscrambled: as the composition that is played and as the
// property list whose top level holds the composition options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/framework_interface.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

namespace lp::stub {

// The main bundle's resource ".stub" of type "qtz", or nil when missing;
// when the player plays an author's source, that source's path.
Ref<NSString> stubPath();
// Why stubPath() found nothing, as a phrase naming the place it looked in
// ("/x/Resources/.stub.qtz is missing").
std::string whyNoStub();

// Plays an author's composition instead of a bundle's stub: stubPath()
// answers `path` from now on, and readStub() of that path takes `bytes`,
// which are not scrambled, instead of reading the file. Main thread,
// before start-up.
void playSourceInsteadOfStub(Ref<NSString> path, Ref<NSData> bytes);

struct StubContents {
  Ref<NSObject> composition;  // what the builder gave; nil when it gave nothing
  Ref<NSDictionary> options;  // the top-level dictionary; nil when the parse gave none
  std::string unreadable;     // why the file could not be read; empty when it was
};

// Reads the whole file at path, unscrambles it with its exact length, builds
// the composition with the builder captured earlier (called directly, not
// looked up again) and parses the same bytes as an immutable property list.
// A file that cannot be read (missing, not a regular file) gives nothing
// but the reason in `unreadable`; it is never opened when it is not a
// regular file, so a FIFO cannot hold the reader. Whatever the builder or
// the parsing raise is left to the caller.
StubContents readStub(const NSString* path, lp::framework::CompositionWithDataIMP builder, Class compositionClass);
// The same for the stored bytes of a stub already in memory.
StubContents unscrambleStub(std::vector<std::uint8_t> stored, lp::framework::CompositionWithDataIMP builder,
                            Class compositionClass);

}  // namespace lp::stub
