// Messages drawn over the rendered picture: how a player playing an
// author's source shows why a shader or a script does not work (the
// compiler's messages, with the source's own line numbers) where the
// author is looking. A bundle's player never sets any, so its frames only
// pay one relaxed load for it.
//
// The text is drawn at the top-left corner of the drawable, cut off at its
// edges, over whatever the composition drew, after the render call and
// before the buffer is presented.
#pragma once

#include <string>

#include "platform/graphics/cgl_context.h"

namespace lp::controller {

// Any thread. The text to show from the next frame on; empty removes it.
void setErrorOverlayText(std::string text);
// The text shown now (for tests and the log).
std::string errorOverlayText();

// The thread that renders, with the frame drawn into the drawable of
// `context`. Draws the text, if there is one.
void drawErrorOverlay(CGLContextObj context);

}  // namespace lp::controller
