#include "tools/lwpack/command_line.h"

#include <optional>
#include <string_view>

#include "authoring/source_error.h"
#include "authoring/option_table.h"
#include "authoring/source_options.h"
#include "authoring/typed_value.h"

namespace lp::lwpack {

std::string usageText() {
  return std::string(
             "usage: lwpack INPUT -o OUT.app [--script FILE.lua] [--protocol] [--name NAME]\n"
             "              [--set KEY=VALUE]... [--set-string KEY=VALUE]... [--info KEY=VALUE]...\n"
             "              [--info-string KEY=VALUE]... [--plugin PATH.plugin]... [--player PATH]\n"
             "              [--input NAME=SOURCE]... [--icon FILE.png] [--midi-map FILE] [--debug] [--portable]\n"
             "              [--force] [--no-check] [--install] [--autostart] [--systemd-user]\n"
             "       lwpack --extract APP.app -o FILE [--force]\n"
             "\n"
             "Makes a Lumenplay bundle from a composition (an XML or binary property list),\n"
             "an ISF shader (.fs) or a Shadertoy shader (.frag, .glsl with mainImage); a\n"
             "shader and a --script are wrapped into a composition. Every shader is\n"
             "compiled first, and one that does not compile is refused with the\n"
             "compiler's messages.\n"
             "\n"
             "Options:\n") +
         sourceOptionsHelp() +
         "  --info KEY=VALUE      an Info.plist entry, typed (true/false, integers,\n"
         "                        decimals, else text); --info-string keeps it as text\n"
         "  --plugin PATH.plugin  a plug-in bundle to carry\n"
         "  --player PATH         the player to put in (default: the lumenplay beside lwpack)\n"
         "  --icon FILE.png       the application's icon (PNG, or any image the player reads;\n"
         "                        one picture, the desktop's sizes are made from it)\n"
         "  --midi-map FILE       the MIDI map (a property list: controllers and notes to inputs,\n"
         "                        see the options' documentation), read with net.morvane.lw.midi\n"
         "  --debug               keep the player's debugging symbols (it is stripped otherwise)\n"
         "  --portable            carry the libraries the player needs that a desktop may\n"
         "                        lack (Contents/Frameworks); the C library, OpenGL, X and\n"
         "                        the sound servers' stay the system's\n"
         "  --install             add the bundle to the desktop's applications (a .desktop\n"
         "                        entry and the icon under $XDG_DATA_HOME)\n"
         "  --autostart           start the bundle at login ($XDG_CONFIG_HOME/autostart)\n"
         "  --systemd-user        a systemd user unit that starts the bundle with the graphical\n"
         "                        session and again when it fails ($XDG_CONFIG_HOME/systemd/user)\n"
         "  --force               replace an existing OUT.app (or FILE)\n"
         "  --no-check            do not compile the shaders before packing\n"
         "  --extract APP.app     write the bundle's composition to FILE (- for standard output)\n"
         "  -o, --output PATH     the bundle (or file) to write\n"
         "  -h, --help            this text\n"
         "\n"
         "Keys for --set:\n" +
         optionTableText() +
         "\n"
         "Exit status: 0 done, 1 a file could not be read, packed or written,\n"
         "2 a command line lwpack cannot mean.\n";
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

// --info and --info-string: a typed (or text) entry for Info.plist, whose
// keys are the bundle maker's to choose.
void readInfoEntry(const OptionWord& option, ArgumentReader& reader, PackRequest& pack) {
  const std::string& name = option.name;
  const std::string text = reader.value(name, option.glued);
  Assignment assignment = parseAssignment(text, name);
  Ref<NSObject> value;
  try {
    value = name == "--info-string" ? Ref<NSObject>(NSString::create(assignment.value)) : typedValue(assignment.value);
  } catch (const UsageError& e) {
    throw UsageError(name + " " + text + ": " + e.what());
  }
  pack.infoEntries.push_back({std::move(assignment.key), std::move(value)});
}

// One option and its value. Raises UsageError for one lwpack does not know.
void readOption(const OptionWord& option, ArgumentReader& reader, ArgumentsRead& read) {
  PackRequest& pack = read.command.pack;
  const std::string& name = option.name;
  if (name == "-h" || name == "--help") {
    option.refuseGlued();
    read.help = true;
    return;
  }
  if (name == "-o" || name == "--output") {
    read.output = reader.value(name, option.glued);
    if (read.output.empty()) throw UsageError(name + " needs a value");
    return;
  }
  if (name == "--force") {
    option.refuseGlued();
    read.force = true;
    return;
  }
  if (name == "--no-check") {
    option.refuseGlued();
    read.command.pack.check = false;
    read.sawPackOption = true;
    return;
  }
  if (name == "--extract") {
    read.extractFrom = reader.value(name, option.glued);
    if (read.extractFrom.empty()) throw UsageError("--extract needs a bundle");
    return;
  }
  read.sawPackOption = true;
  if (readSourceOption(option, reader, pack)) return;
  if (name == "--info" || name == "--info-string") {
    readInfoEntry(option, reader, pack);
  } else if (name == "--plugin") {
    pack.plugins.push_back(reader.value(name, option.glued));
  } else if (name == "--player") {
    pack.player = reader.value(name, option.glued);
    if (pack.player.empty()) throw UsageError("--player needs a path");
  } else if (name == "--icon") {
    pack.icon = reader.value(name, option.glued);
    if (pack.icon.empty()) throw UsageError("--icon needs an image file");
  } else if (name == "--midi-map") {
    pack.midiMap = reader.value(name, option.glued);
    if (pack.midiMap.empty()) throw UsageError("--midi-map needs a property-list file");
  } else if (name == "--debug") {
    option.refuseGlued();
    pack.debug = true;
  } else if (name == "--portable") {
    option.refuseGlued();
    pack.portable = true;
  } else if (name == "--install" || name == "--autostart" || name == "--systemd-user") {
    option.refuseGlued();
    (name == "--install" ? pack.install : name == "--autostart" ? pack.autostart : pack.systemdUser) = true;
  } else {
    throw UsageError("unknown option " + name + " (see lwpack --help)");
  }
}

// Every argument, in order; stops at --help.
ArgumentsRead readArguments(std::span<const std::string> args) {
  ArgumentsRead read;
  bool optionsEnded = false;
  ArgumentReader reader(args);
  while (!reader.done() && !read.help) {
    const std::string& arg = reader.next();
    if (optionsEnded || !isOptionWord(arg)) {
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
    throw UsageError("--extract takes only a bundle, -o FILE and --force");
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
    throw UsageError("more than one input given (\"" + positional[0] + "\", \"" + positional[1] + "\")");
  }
  if (positional.empty() && pack.script.empty())
    throw UsageError("no input given (a composition, a shader or --script)");
  if (!positional.empty()) pack.input = positional.front();
  std::string output = read.output;
  // "Demo.app/" is what shell completion gives for an existing bundle.
  while (output.size() > 1 && output.back() == '/') output.pop_back();
  if (!output.ends_with(".app") || output == ".app" || output.ends_with("/.app")) {
    throw UsageError("the output \"" + output + "\" should be a bundle named NAME.app");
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
    throw UsageError(read.extractFrom.empty() ? "no output bundle given (-o OUT.app)"
                                              : "no output file given (-o FILE)");
  }
  if (!read.extractFrom.empty()) return extractCommand(read);
  return packCommand(std::move(read));
}

}  // namespace lp::lwpack
