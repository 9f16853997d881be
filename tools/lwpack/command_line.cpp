#include "tools/lwpack/command_line.h"

#include <optional>
#include <string_view>

#include "authoring/source_error.h"
#include "authoring/typed_value.h"

namespace lp::lwpack {

namespace {

// Reads the arguments one at a time; an option's value is either glued on
// with '=' or the next argument.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const std::string> args) : args_(args) {}

  bool done() const { return at_ >= args_.size(); }
  const std::string& next() { return args_[at_++]; }

  std::string value(std::string_view option, const std::optional<std::string>& glued) {
    if (glued) return *glued;
    if (done()) throw SourceError(std::string(option) + " needs a value");
    return next();
  }

 private:
  std::span<const std::string> args_;
  std::size_t at_ = 0;
};

}  // namespace

const char* usageText() {
  return "usage: lwpack INPUT -o OUT.app [--script FILE.lua] [--protocol] [--name NAME]\n"
         "              [--set KEY=VALUE]... [--set-string KEY=VALUE]... [--info KEY=VALUE]...\n"
         "              [--info-string KEY=VALUE]... [--plugin PATH.plugin]... [--player PATH] [--force]\n"
         "       lwpack --extract APP.app -o FILE [--force]\n"
         "\n"
         "INPUT is a composition (XML or binary property list), an ISF shader (.fs) or\n"
         "a Shadertoy shader (.frag, .glsl with mainImage); a shader and a --script\n"
         "are wrapped into a composition. --set types its value (true/false, integers,\n"
         "decimals, else text); --set-string keeps it as text. --info and --info-string\n"
         "do the same in Info.plist.\n";
}

namespace {

// What the arguments say before they are checked against each other.
struct ArgumentsRead {
  Command command;
  std::vector<std::string> positional;
  std::string output;
  std::string extractFrom;
  bool sawPackOption = false;
  bool force = false;
  bool help = false;
};

struct OptionWord {
  std::string name;
  std::optional<std::string> glued;
};

// "--set=a=1" is {"--set", "a=1"}; "-o" and "--force" have nothing glued on.
OptionWord splitOption(const std::string& arg) {
  if (arg.starts_with("--")) {
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) return {arg.substr(0, eq), arg.substr(eq + 1)};
  }
  return {arg, std::nullopt};
}

void refuseGlued(const OptionWord& option) {
  if (option.glued) throw SourceError(option.name + " takes no value");
}

// --set, --set-string, --info and --info-string: a typed (or text) entry
// for the composition or for Info.plist.
void readEntry(const OptionWord& option, ArgumentReader& reader, PackRequest& pack) {
  const std::string& name = option.name;
  const std::string text = reader.value(name, option.glued);
  Assignment assignment = parseAssignment(text, name);
  Ref<NSObject> value;
  try {
    value = name.ends_with("-string") ? Ref<NSObject>(NSString::create(assignment.value))
                                      : typedValue(assignment.value);
  } catch (const SourceError& e) {
    throw SourceError(name + " " + text + ": " + e.what());
  }
  auto& list = name.starts_with("--info") ? pack.infoEntries : pack.compositionEntries;
  list.push_back({std::move(assignment.key), std::move(value)});
}

// One option and its value. Raises SourceError for one lwpack does not know.
void readOption(const OptionWord& option, ArgumentReader& reader, ArgumentsRead& read) {
  PackRequest& pack = read.command.pack;
  const std::string& name = option.name;
  if (name == "-h" || name == "--help") {
    refuseGlued(option);
    read.help = true;
    return;
  }
  if (name == "-o" || name == "--output") {
    read.output = reader.value(name, option.glued);
    if (read.output.empty()) throw SourceError(name + " needs a value");
    return;
  }
  if (name == "--force") {
    refuseGlued(option);
    read.force = true;
    return;
  }
  if (name == "--extract") {
    read.extractFrom = reader.value(name, option.glued);
    if (read.extractFrom.empty()) throw SourceError("--extract needs a bundle");
    return;
  }
  read.sawPackOption = true;
  if (name == "--script") {
    pack.script = reader.value(name, option.glued);
  } else if (name == "--protocol") {
    refuseGlued(option);
    pack.protocol = true;
  } else if (name == "--name") {
    const std::string value = reader.value(name, option.glued);
    if (value.empty()) throw SourceError("--name needs a non-empty name");
    pack.compositionEntries.push_back({"name", NSString::create(value)});
  } else if (name == "--set" || name == "--set-string" || name == "--info" || name == "--info-string") {
    readEntry(option, reader, pack);
  } else if (name == "--plugin") {
    pack.plugins.push_back(reader.value(name, option.glued));
  } else if (name == "--player") {
    pack.player = reader.value(name, option.glued);
    if (pack.player.empty()) throw SourceError("--player needs a path");
  } else {
    throw SourceError("unknown option " + name + " (see lwpack --help)");
  }
}

// Every argument, in order; stops at --help.
ArgumentsRead readArguments(std::span<const std::string> args) {
  ArgumentsRead read;
  bool optionsEnded = false;
  ArgumentReader reader(args);
  while (!reader.done() && !read.help) {
    const std::string& arg = reader.next();
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      read.positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else {
      readOption(splitOption(arg), reader, read);
    }
  }
  return read;
}

Command extractCommand(const ArgumentsRead& read) {
  if (read.sawPackOption || !read.positional.empty()) {
    throw SourceError("--extract takes only a bundle, -o FILE and --force");
  }
  Command command;
  command.action = Command::Action::Extract;
  command.extract = {read.extractFrom, read.output, read.force};
  return command;
}

Command packCommand(ArgumentsRead read) {
  PackRequest& pack = read.command.pack;
  const std::vector<std::string>& positional = read.positional;
  if (positional.size() > 1) {
    throw SourceError("more than one input given (\"" + positional[0] + "\", \"" + positional[1] + "\")");
  }
  if (positional.empty() && pack.script.empty()) throw SourceError("no input given (a composition, a shader or --script)");
  if (!positional.empty()) pack.input = positional.front();
  std::string output = read.output;
  // "Demo.app/" is what shell completion gives for an existing bundle.
  while (output.size() > 1 && output.back() == '/') output.pop_back();
  if (!output.ends_with(".app") || output == ".app" || output.ends_with("/.app")) {
    throw SourceError("the output \"" + output + "\" should be a bundle named NAME.app");
  }
  pack.output = output;
  pack.force = read.force;
  read.command.action = Command::Action::Pack;
  return std::move(read.command);
}

}  // namespace

Command parseCommandLine(std::span<const std::string> args) {
  ArgumentsRead read = readArguments(args);
  if (read.help) {
    Command help;
    help.action = Command::Action::Help;
    return help;
  }
  if (read.output.empty()) {
    throw SourceError(read.extractFrom.empty() ? "no output bundle given (-o OUT.app)" : "no output file given (-o FILE)");
  }
  if (!read.extractFrom.empty()) return extractCommand(read);
  return packCommand(std::move(read));
}

}  // namespace lp::lwpack
