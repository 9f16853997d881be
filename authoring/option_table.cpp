#include "authoring/option_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <vector>

#include "authoring/source_error.h"
#include "authoring/typed_value.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/value_conversions.h"

namespace lp::authoring {

namespace {

constexpr std::string_view kPrefix = "net.morvane.lw.";

constexpr std::array<OptionSpec, 27> kOptions = {{
    {"net.morvane.lw.resizable", OptionKind::Boolean, "false", "the window has a resize control"},
    {"net.morvane.lw.closable", OptionKind::Boolean, "false", "the window has a close button"},
    {"net.morvane.lw.miniaturizable", OptionKind::Boolean, "false", "the window has a minimise button"},
    {"net.morvane.lw.borderless", OptionKind::Boolean, "false",
     "the window has no border or title bar (the three above then do nothing)"},
    {"net.morvane.lw.escToExit", OptionKind::Boolean, "false", "Escape quits the player"},
    {"net.morvane.lw.multisampling", OptionKind::Boolean, "false", "draws with 4 samples a pixel"},
    {"net.morvane.lw.pauseWhenUnfocused", OptionKind::Boolean, "false",
     "rendering stops while the player is hidden or not the active application"},
    {"net.morvane.lw.saveInputParameters", OptionKind::Boolean, "false",
     "values edited in the parameter panel are kept for the next launch"},
    {"net.morvane.lw.screen", OptionKind::Integer, "windowed",
     "N >= 1 covers screen N (counted from 1; beyond the last, the last) above every other window; "
     "0 or less is windowed"},
    {"net.morvane.lw.fadeInOut", OptionKind::Boolean, "false",
     "with a screen, fades the display to black and back at launch; in every mode, at quitting"},
    {"net.morvane.lw.width", OptionKind::Number, "512",
     "content width of the window (below 16: 512, above 16384: 16384); not with a screen"},
    {"net.morvane.lw.height", OptionKind::Number, "384",
     "content height of the window (below 16: 384, above 16384: 16384); not with a screen"},
    {"net.morvane.lw.autosaveName", OptionKind::String, "none",
     "the window's frame is saved under this name and restored at the next launch"},
    {"net.morvane.lw.aspectRatio", OptionKind::Number, "0 (none)",
     "R > 0 keeps the content's width to height at R : 1 while the window is resized"},
    {"net.morvane.lw.parameters", OptionKind::Integer, "0",
     "0 no parameter panel, 1 a utility panel, any other value a dark HUD panel"},
    {"net.morvane.lw.colorManagement", OptionKind::Boolean, "true",
     "frames are converted from sRGB to the display's colour profile; false for a composition that does its "
     "own colour work"},
    {"net.morvane.lw.oscPort", OptionKind::Integer, "off",
     "listens for OSC on this UDP port: /input/<key> with the input's arguments sets it, without arguments "
     "answers its value"},
    {"net.morvane.lw.oscAddress", OptionKind::String, "127.0.0.1",
     "the numeric address OSC listens on (0.0.0.0 or :: for every network)"},
    {"net.morvane.lw.midi", OptionKind::Boolean, "false",
     "reads every MIDI port (and ports that appear later); the bundle's MIDI map (lwpack --midi-map) and the "
     "panel's learn mode take controllers and notes to inputs"},
    {"net.morvane.lw.allowScreenSaver", OptionKind::Boolean, "false",
     "the screensaver and display power saving may come while the window is on screen"},
    {"net.morvane.lw.hideCursor", OptionKind::Integer, "0",
     "0 the pointer shows, 1 it is hidden over the window, 2 it is hidden after 2 s without motion and shows "
     "again when it moves (a composition's hideMouse hides it all the same)"},
    {"net.morvane.lw.canvasSize", OptionKind::String, "none",
     "\"W,H\": the window shows one tile of a canvas this many pixels wide and high, as a wall of screens does"},
    {"net.morvane.lw.canvasOrigin", OptionKind::String, "0,0",
     "\"X,Y\": the tile's lower-left corner on the canvas, in pixels from the canvas's lower-left"},
    {"net.morvane.lw.link", OptionKind::Boolean, "false",
     "render time follows the Ableton Link session on the network, shared with every peer; the composition also "
     "gets the session's beat, phase and tempo"},
    {"net.morvane.lw.linkTempo", OptionKind::Number, "120",
     "with Link, the tempo this player opens a session at and at which render time runs one second a second "
     "(20 to 999)"},
    {"net.morvane.lw.linkQuantum", OptionKind::Number, "4", "with Link, the beats of one phase cycle (1 to 64)"},
    {"name", OptionKind::String, "the bundle's name", "the application's name in its menus and window title"},
}};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn a into b, letters compared without case.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

std::string_view shortName(std::string_view key) { return key.starts_with(kPrefix) ? key.substr(kPrefix.size()) : key; }

// The text in quotes, on one line whatever it holds.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out + "\"";
}

}  // namespace

std::span<const OptionSpec> optionTable() { return kOptions; }

const OptionSpec* findOption(std::string_view key) {
  for (const OptionSpec& option : kOptions) {
    if (key == option.key) return &option;
  }
  return nullptr;
}

const char* kindName(OptionKind kind) {
  switch (kind) {
    case OptionKind::Boolean:
      return "boolean";
    case OptionKind::Integer:
      return "integer";
    case OptionKind::Number:
      return "number";
    case OptionKind::String:
      return "string";
  }
  return "?";
}

const OptionSpec* nearestOption(std::string_view key) {
  const std::string_view wanted = shortName(key);
  const OptionSpec* best = nullptr;
  std::size_t bestDistance = 0;
  for (const OptionSpec& option : kOptions) {
    const std::size_t distance = editDistance(wanted, shortName(option.key));
    if (!best || distance < bestDistance) {
      best = &option;
      bestDistance = distance;
    }
  }
  // A slip of one letter in a short name, two or three in a longer one;
  // beyond that a suggestion would be a guess.
  const std::size_t allowed = wanted.size() <= 5 ? 1 : wanted.size() <= 10 ? 2 : 3;
  return best && bestDistance <= allowed ? best : nullptr;
}

Ref<NSObject> optionValue(std::string_view key, std::string_view text, bool asText) {
  const OptionSpec* option = findOption(key);
  if (!option) {
    std::string reason = "unknown option key " + quoted(key);
    if (const OptionSpec* near = nearestOption(key)) {
      reason += " (did you mean " + quoted(near->key) + "?)";
    } else {
      reason += " (the keys are listed in --help)";
    }
    throw UsageError(reason);
  }
  const std::string wrongKind = std::string(option->key) + " takes " +
                                (option->kind == OptionKind::Integer ? "an " : "a ") + kindName(option->kind);
  if (option->kind == OptionKind::String) return NSString::create(text);
  if (asText) throw UsageError(wrongKind + "; --set-string stores text (use --set)");
  Ref<NSObject> value;
  try {
    value = typedValue(text);
  } catch (const SourceError& e) {
    throw UsageError(std::string(option->key) + ": " + e.what());
  }
  const auto* number = lp::as<NSNumber>(value.get());
  bool fits = false;
  switch (option->kind) {
    case OptionKind::Boolean:
      fits = number && number->isBoolean();
      break;
    case OptionKind::Integer:
      // The player reads it as a 32-bit integer.
      fits = number && !number->isBoolean() && !number->isFloatingPoint() && number->longLongValue() >= INT32_MIN &&
             number->longLongValue() <= INT32_MAX;
      break;
    case OptionKind::Number:
      fits = number && !number->isBoolean();
      break;
    case OptionKind::String:
      break;
  }
  if (!fits) {
    throw UsageError(wrongKind + (option->kind == OptionKind::Boolean ? " (true or false)" : "") + ", not " +
                     quoted(text));
  }
  return value;
}

std::string optionTableText() {
  std::string text;
  for (const OptionSpec& option : kOptions) {
    char line[512];
    std::snprintf(line, sizeof line, "  %s (%s, default %s)\n      %s\n", option.key, kindName(option.kind),
                  option.defaultText, option.effect);
    text += line;
  }
  return text;
}

}  // namespace lp::authoring
