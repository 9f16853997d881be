// The command line of the player run outside a bundle (a bundle's player
// takes no arguments of its own):
//
//   lumenplay FILE [--script FILE.lua] [--protocol] [--name NAME]
//             [--set KEY=VALUE]... [--set-string KEY=VALUE]... [--watch]
//   lumenplay FILE ... --render OUT --frames N [--fps R] [--size WxH]
//             [--time T0] [--events FILE]
//   lumenplay APP.app
//   lumenplay --help
//
// FILE is what lwpack takes: a composition, an ISF or Shadertoy shader, or
// a Lua script (also with --script alone). Mistakes raise UsageError.
#pragma once

#include <span>
#include <string>

#include "authoring/source_request.h"

namespace lp::launch {

struct RenderRequest {
  std::string output;  // "frame-%04d.png" (a printf pattern with one %d), else a single PNG for one frame
  long frames = 0;
  double fps = 60.0;
  int width = 0;  // 0: the composition's window size
  int height = 0;
  double startTime = 0.0;
  std::string events;  // a file of timed mouse and key events, or empty
};

struct PlayRequest {
  enum class Action { PlaySource, PlayBundle, Render, Help };
  Action action = Action::PlaySource;
  lp::authoring::SourceRequest source;
  std::string bundle;  // PlayBundle
  bool watch = false;
  RenderRequest render;
};

PlayRequest parsePlayerCommandLine(std::span<const std::string> args);

// What --help prints.
std::string playerUsageText();

}  // namespace lp::launch
