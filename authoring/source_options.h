// Reading a command line, and the options that say what to play or pack,
// which lwpack and the player take alike:
//   --script FILE.lua   --protocol   --name NAME
//   --set KEY=VALUE     --set-string KEY=VALUE
//   --input NAME=SOURCE
// An option's value is either glued on with '=' ("--name=Demo") or the next
// argument. Every mistake raises UsageError with a one-line reason.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "authoring/source_request.h"

namespace lp::authoring {

// The arguments one at a time.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const std::string> args) : args_(args) {}

  bool done() const { return at_ >= args_.size(); }
  const std::string& next() { return args_[at_++]; }

  // The option's value: the glued one, else the next argument.
  std::string value(std::string_view option, const std::optional<std::string>& glued);

 private:
  std::span<const std::string> args_;
  std::size_t at_ = 0;
};

// An option as written: "--set=a=1" is {"--set", "a=1"}; "-o" and "--force"
// have nothing glued on.
struct OptionWord {
  std::string name;
  std::optional<std::string> glued;

  // Raises UsageError when a value was glued onto an option that takes none.
  void refuseGlued() const;
};
OptionWord splitOption(const std::string& arg);

// Whether arg is an option word (and not a positional argument or "-").
bool isOptionWord(const std::string& arg);

// Reads one of the options above into `request`, taking its value from
// `reader`. False, reading nothing, for any other option.
bool readSourceOption(const OptionWord& option, ArgumentReader& reader, SourceRequest& request);

// The usage lines of the options above, for the help texts.
const char* sourceOptionsHelp();

}  // namespace lp::authoring
