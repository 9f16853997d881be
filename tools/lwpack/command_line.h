// lwpack's command line:
//
//   lwpack INPUT -o OUT.app [--script FILE.lua] [--protocol] [--name NAME]
//          [--set KEY=VALUE]... [--set-string KEY=VALUE]... [--info KEY=VALUE]...
//          [--info-string KEY=VALUE]... [--plugin PATH.plugin]... [--player PATH]
//          [--input NAME=SOURCE]... [--icon FILE.png] [--midi-map FILE] [--debug] [--portable]
//          [--force] [--no-check] [--install] [--autostart] [--systemd-user]
//   lwpack --extract APP.app -o FILE [--force]
//
// Options that take a value accept it as the next argument or after '='
// ("--name=Demo"); "--" ends the options. Values are typed and checked
// against the options the player knows here, so that a malformed one is
// refused before anything is read or written.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "authoring/source_request.h"

namespace lp::lwpack {

// lwpack is built over the authoring room, whose names it uses as its own.
using namespace lp::authoring;

struct PackRequest : lp::authoring::SourceRequest {
  std::string output;                // the bundle to make, ending in ".app"
  std::vector<Setting> infoEntries;  // --info, --info-string
  std::vector<std::string> plugins;
  std::string player;        // empty: the lumenplay beside lwpack
  std::string icon;          // --icon: an image for Resources and CFBundleIconFile
  std::string midiMap;       // --midi-map: a MIDI map for Resources/midi.plist
  bool debug = false;        // --debug: the player keeps its symbols
  bool portable = false;     // --portable: the libraries it needs go along in Contents/Frameworks
  bool install = false;      // --install: a launcher entry and the icon
  bool autostart = false;    // --autostart: started at login
  bool systemdUser = false;  // --systemd-user: a user unit that restarts it
  bool force = false;
  bool check = true;  // false with --no-check: the shaders are not compiled first
};

struct ExtractRequest {
  std::string bundle;
  std::string output;  // "-" writes to standard output
  bool force = false;
};

struct Command {
  enum class Action { Pack, Extract, Help };
  Action action = Action::Pack;
  PackRequest pack;
  ExtractRequest extract;
};

// The command that `args` (without the program name) asks for. Raises
// SourceError with a one-line reason for an unknown option, a missing or
// malformed value, a missing input or output, or options that do not go
// together.
Command parseCommandLine(std::span<const std::string> args);

// The usage text that --help prints, with the options the player knows.
std::string usageText();

}  // namespace lp::lwpack
