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

Command parseCommandLine(std::span<const std::string> args) {
  Command command;
  PackRequest& pack = command.pack;
  std::vector<std::string> positional;
  std::string output;
  std::string extractFrom;
  bool sawPackOption = false;
  bool force = false;
  bool optionsEnded = false;

  ArgumentReader reader(args);
  while (!reader.done()) {
    const std::string& arg = reader.next();
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> glued;
    if (arg.starts_with("--")) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        glued = arg.substr(eq + 1);
      }
    }
    auto refuseGlued = [&] {
      if (glued) throw SourceError(name + " takes no value");
    };

    if (name == "-h" || name == "--help") {
      refuseGlued();
      command.action = Command::Action::Help;
      return command;
    } else if (name == "-o" || name == "--output") {
      output = reader.value(name, glued);
      if (output.empty()) throw SourceError(name + " needs a value");
    } else if (name == "--force") {
      refuseGlued();
      force = true;
    } else if (name == "--extract") {
      extractFrom = reader.value(name, glued);
      if (extractFrom.empty()) throw SourceError("--extract needs a bundle");
    } else if (name == "--script") {
      pack.script = reader.value(name, glued);
      sawPackOption = true;
    } else if (name == "--protocol") {
      refuseGlued();
      pack.protocol = true;
      sawPackOption = true;
    } else if (name == "--name") {
      const std::string value = reader.value(name, glued);
      if (value.empty()) throw SourceError("--name needs a non-empty name");
      pack.compositionEntries.push_back({"name", NSString::create(value)});
      sawPackOption = true;
    } else if (name == "--set" || name == "--set-string" || name == "--info" || name == "--info-string") {
      const std::string text = reader.value(name, glued);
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
      sawPackOption = true;
    } else if (name == "--plugin") {
      pack.plugins.push_back(reader.value(name, glued));
      sawPackOption = true;
    } else if (name == "--player") {
      pack.player = reader.value(name, glued);
      if (pack.player.empty()) throw SourceError("--player needs a path");
      sawPackOption = true;
    } else {
      throw SourceError("unknown option " + name + " (see lwpack --help)");
    }
  }

  if (output.empty()) {
    throw SourceError(extractFrom.empty() ? "no output bundle given (-o OUT.app)" : "no output file given (-o FILE)");
  }

  if (!extractFrom.empty()) {
    if (sawPackOption || !positional.empty()) {
      throw SourceError("--extract takes only a bundle, -o FILE and --force");
    }
    command.action = Command::Action::Extract;
    command.extract = {extractFrom, output, force};
    return command;
  }

  if (positional.size() > 1) {
    throw SourceError("more than one input given (\"" + positional[0] + "\", \"" + positional[1] + "\")");
  }
  if (positional.empty() && pack.script.empty()) throw SourceError("no input given (a composition, a shader or --script)");
  if (!positional.empty()) pack.input = positional.front();
  // "Demo.app/" is what shell completion gives for an existing bundle.
  while (output.size() > 1 && output.back() == '/') output.pop_back();
  if (!output.ends_with(".app") || output == ".app" || output.ends_with("/.app")) {
    throw SourceError("the output \"" + output + "\" should be a bundle named NAME.app");
  }
  pack.output = output;
  pack.force = force;
  command.action = Command::Action::Pack;
  return command;
}

}  // namespace lp::lwpack
