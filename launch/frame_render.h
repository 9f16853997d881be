// Rendering an author's source to files without a display: exactly N
// frames at render times T0 + i/R, on the headless backend (real OpenGL
// through EGL, offscreen), each written as a PNG, or all of them as one
// video (video_encoder.h). The same source and request give the same
// images on every run.
//
// An event script (--events) plays the mouse and the keyboard: one event a
// line, "TIME KIND ARGUMENTS", '#' starting a comment:
//   0.5 move X Y       the pointer to (X, Y)
//   1.0 down X Y       the left button pressed at (X, Y); "up" releases it
//   1.1 drag X Y       the pointer moved with the left button held
//   2.0 key CHARS [CODE]   a key pressed and released (CHARS a word or text
//                          in double quotes, " " for the space bar; CODE the
//                          virtual key code, default 0); "keydown"/"keyup"
//                          alone
// X and Y are frame pixels from the bottom-left corner, y up. An event
// reaches the composition on the first frame at or after its time, one
// event a frame, as the player's queue hands them out.
#pragma once

#include <string>
#include <vector>

#include "launch/player_command_line.h"
#include "platform/appkit/views/ns_event_types.h"
#include "platform/foundation/ns_geometry.h"

namespace lp::launch {

struct ScriptedEvent {
  double time = 0;
  NSEventType type = NSEventTypeMouseMoved;
  NSPoint location{};
  std::string characters;
  unsigned keyCode = 0;
};

// The events of a script's text, in the order of their times (equal times
// keep their order). Raises SourceError naming `path` and the line.
std::vector<ScriptedEvent> parseEventScript(const std::string& text, const std::string& path);

// The file for frame `index`: the pattern formatted with it, or OUT itself.
std::string frameFileName(const std::string& output, long index);

// Renders request.render; the exit status.
int renderSource(const PlayRequest& request);

}  // namespace lp::launch
