#include "launch/player_command_line.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "authoring/option_table.h"
#include "authoring/source_error.h"
#include "authoring/source_options.h"
#include "launch/video_encoder.h"

namespace lp::launch {

using lp::authoring::UsageError;

namespace {

long readCount(const std::string& option, const std::string& text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 1000000) {
    throw UsageError(option + " takes a whole number from 1 to 1000000, not \"" + text + "\"");
  }
  return value;
}

double readSeconds(const std::string& option, const std::string& text, bool positive) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || (positive && value <= 0) ||
      (!positive && value < 0)) {
    throw UsageError(option + " takes a " + (positive ? "positive" : "non-negative") + " number, not \"" + text + "\"");
  }
  return value;
}

void readSize(const std::string& text, RenderRequest& render) {
  const std::size_t x = text.find('x');
  auto side = [&](std::string_view s) {
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || value < 1 || value > 16384) return 0;
    return value;
  };
  if (x != std::string::npos) {
    render.width = side(std::string_view(text).substr(0, x));
    render.height = side(std::string_view(text).substr(x + 1));
  }
  if (x == std::string::npos || !render.width || !render.height) {
    throw UsageError("--size takes WIDTHxHEIGHT (1 to 16384 each), not \"" + text + "\"");
  }
}

// A pattern with exactly one %d (flags and a width allowed) and no other
// conversion, so that formatting it with the frame's number is safe.
bool isFramePattern(const std::string& output) {
  int conversions = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '%') continue;
    if (i + 1 < output.size() && output[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < output.size() && (output[j] == '0' || output[j] == '-')) ++j;
    while (j < output.size() && output[j] >= '0' && output[j] <= '9') ++j;
    if (j >= output.size() || output[j] != 'd') return false;
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

void checkRender(const PlayRequest& request, const std::vector<std::string>& renderOnly) {
  const RenderRequest& render = request.render;
  if (render.output.empty()) {
    if (!renderOnly.empty()) throw UsageError(renderOnly.front() + " goes with --render OUT");
    return;
  }
  if (request.watch) throw UsageError("--watch plays in a window; --render writes files");
  if (render.frames == 0) throw UsageError("--render needs --frames N");
  if (isVideoFileName(render.output)) return;
  const bool pattern = render.output.find('%') != std::string::npos;
  if (pattern && !isFramePattern(render.output)) {
    throw UsageError("--render's pattern takes one %d for the frame's number, as in frame-%04d.png");
  }
  if (!pattern && render.frames > 1) {
    throw UsageError("--render writes " + std::to_string(render.frames) +
                     " frames: give a pattern with %d, as in frame-%04d.png");
  }
}

}  // namespace

std::string playerUsageText() {
  return std::string(
             "usage: lumenplay FILE [--script FILE.lua] [--protocol] [--name NAME]\n"
             "                 [--set KEY=VALUE]... [--set-string KEY=VALUE]...\n"
             "                 [--input NAME=SOURCE]... [--watch]\n"
             "       lumenplay FILE ... --render OUT --frames N [--fps R] [--size WxH]\n"
             "                 [--time T0] [--events FILE]\n"
             "       lumenplay APP.app\n"
             "\n"
             "Plays a composition, an ISF shader (.fs), a Shadertoy shader (.frag, .glsl\n"
             "with mainImage) or a Lua script at once, in a window, without making a\n"
             "bundle; or plays a bundle made with lwpack. A bundle's own player takes no\n"
             "arguments.\n"
             "\n"
             "Options:\n") +
         lp::authoring::sourceOptionsHelp() +
         "  --watch               reload when a source file changes (a burst of saves\n"
         "                        reloads once); the window, the render time and the\n"
         "                        inputs' values stay. Errors are drawn over the window.\n"
         "  --render OUT          render without a display: into PNG files, OUT a pattern\n"
         "                        with %d for the frame's number (frame-%04d.png) or one\n"
         "                        file for a single frame; or into a video, OUT.mp4\n"
         "                        (H.264) or OUT.webm (VP9)\n"
         "  --frames N            how many frames to render\n"
         "  --fps R               frames a second (default 60): frame i is at T0 + i/R\n"
         "  --size WxH            the frames' size in pixels (default: the window's)\n"
         "  --time T0             the first frame's render time in seconds (default 0)\n"
         "  --events FILE         mouse and key events at given times (see the manual)\n"
         "  -h, --help            this text\n"
         "\n"
         "Keys for --set:\n" +
         lp::authoring::optionTableText() +
         "\n"
         "Exit status: 0 done, 1 the source cannot be played or written, 2 a command\n"
         "line lumenplay cannot mean.\n";
}

PlayRequest parsePlayerCommandLine(std::span<const std::string> args) {
  using lp::authoring::ArgumentReader;
  PlayRequest request;
  std::vector<std::string> positional;
  std::vector<std::string> renderOnly;  // options that mean something only with --render
  bool sawSourceOption = false;
  bool optionsEnded = false;
  ArgumentReader reader(args);
  while (!reader.done()) {
    const std::string& arg = reader.next();
    if (optionsEnded || !lp::authoring::isOptionWord(arg)) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const lp::authoring::OptionWord option = lp::authoring::splitOption(arg);
    const std::string& name = option.name;
    RenderRequest& render = request.render;
    if (name == "-h" || name == "--help") {
      option.refuseGlued();
      request.action = PlayRequest::Action::Help;
      return request;
    }
    if (lp::authoring::readSourceOption(option, reader, request.source)) {
      sawSourceOption = true;
    } else if (name == "--watch") {
      option.refuseGlued();
      request.watch = true;
    } else if (name == "--render") {
      render.output = reader.value(name, option.glued);
      if (render.output.empty()) throw UsageError("--render needs a file");
    } else if (name == "--frames") {
      render.frames = readCount(name, reader.value(name, option.glued));
      renderOnly.push_back(name);
    } else if (name == "--fps") {
      render.fps = readSeconds(name, reader.value(name, option.glued), true);
      renderOnly.push_back(name);
    } else if (name == "--size") {
      readSize(reader.value(name, option.glued), render);
      renderOnly.push_back(name);
    } else if (name == "--time") {
      render.startTime = readSeconds(name, reader.value(name, option.glued), false);
      renderOnly.push_back(name);
    } else if (name == "--events") {
      render.events = reader.value(name, option.glued);
      if (render.events.empty()) throw UsageError("--events needs a file");
      renderOnly.push_back(name);
    } else {
      throw UsageError("unknown option " + name + " (see lumenplay --help)");
    }
  }

  if (positional.size() > 1) {
    throw UsageError("more than one file given (\"" + positional[0] + "\", \"" + positional[1] + "\")");
  }
  std::string file = positional.empty() ? std::string() : positional.front();
  while (file.size() > 1 && file.back() == '/') file.pop_back();
  if (file.ends_with(".app")) {
    if (sawSourceOption || request.watch || !request.render.output.empty() || !renderOnly.empty()) {
      throw UsageError("a bundle plays with its own options; lumenplay takes none with " + file);
    }
    request.action = PlayRequest::Action::PlayBundle;
    request.bundle = file;
    return request;
  }
  if (file.empty() && request.source.script.empty()) {
    throw UsageError("nothing to play (a composition, a shader, --script FILE.lua or a bundle; see --help)");
  }
  request.source.input = file;
  checkRender(request, renderOnly);
  request.action = request.render.output.empty() ? PlayRequest::Action::PlaySource : PlayRequest::Action::Render;
  return request;
}

}  // namespace lp::launch
