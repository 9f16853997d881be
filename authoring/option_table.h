// The composition's top-level entries an author may set from a command
// line ("--set KEY=VALUE"): the player's options "net.morvane.lw.*" and
// "name", each with the kind of value it takes, its default and its
// effect. The table is the one list both command lines check against and
// the help texts print.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/runtime/ns_object.h"

namespace lp::authoring {

enum class OptionKind { Boolean, Integer, Number, String };

struct OptionSpec {
  const char* key;
  OptionKind kind;
  const char* defaultText;  // what the player does when it is absent
  const char* effect;       // one sentence
};

// Every settable entry, in the order the help texts list them.
std::span<const OptionSpec> optionTable();

// The entry for `key`, or nullptr.
const OptionSpec* findOption(std::string_view key);

// "boolean", "integer", "number", "string".
const char* kindName(OptionKind kind);

// The value to store for `key` from the command line's text: for --set
// (`asText` false) the text read as the option's kind, for --set-string
// (`asText` true) the text as it is, which only a string entry takes.
// Raises UsageError (one line) for a key outside the table, naming the
// key it probably meant when one is close, and for a value of the wrong
// kind ("net.morvane.lw.width takes a number, not \"wide\"").
Ref<NSObject> optionValue(std::string_view key, std::string_view text, bool asText);

// The known key closest to `key` (a missing "net.morvane.lw." prefix, a
// different case, a slip of a letter or two), or nullptr when none is.
const OptionSpec* nearestOption(std::string_view key);

// The table as the help texts print it: one key a line with its kind,
// default and effect, indented by two blanks.
std::string optionTableText();

}  // namespace lp::authoring
