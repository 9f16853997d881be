// What an author asks to play or to pack: a composition, a shader and/or a
// Lua script, and the top-level entries to write into the composition.
// lwpack's command line and the player's both fill it.
#pragma once

#include <string>
#include <vector>

#include "platform/composer/sources/source_spec.h"
#include "platform/foundation/ns_string.h"

namespace lp::authoring {

// One top-level entry to write, in command-line order (a later one for the
// same key wins).
struct Setting {
  std::string key;
  Ref<NSObject> value;
};

struct SourceRequest {
  std::string input;   // composition, shader or script; empty with --script alone
  std::string script;  // --script
  bool protocol = false;
  std::vector<Setting> compositionEntries;  // --set, --set-string, --name
  // --input NAME=SOURCE: what feeds the composition's image inputs, each
  // input at most once.
  std::vector<lp::composer::InputFeed> inputs;
};

}  // namespace lp::authoring
