// The pass that brings a finished frame from sRGB to the display's profile.
//
// While a table is set, the frame is drawn into an offscreen target of the
// output's size (begin), then copied to the output through the table's 3D
// texture with trilinear filtering (finish): one full-window textured draw.
// Alpha passes through unchanged. Without a table begin() answers false and
// nothing is drawn twice.
//
// The context the pass was used in must be current for every call and when
// it is destroyed.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/composer/shaders/gl_program.h"
#include "platform/composer/shaders/quad_geometry.h"
#include "platform/composer/shaders/render_target.h"
#include "platform/graphics/color_matching.h"

namespace lp::shaders {

class DisplayColorPass {
 public:
  DisplayColorPass() = default;
  ~DisplayColorPass();
  DisplayColorPass(const DisplayColorPass&) = delete;
  DisplayColorPass& operator=(const DisplayColorPass&) = delete;

  // The table to convert with from the next begin() on; an empty table
  // (size 0) turns the pass off. The texture is made at the next begin().
  void setTable(lp::color::DisplayTable table);
  bool active() const { return tableSize_ > 0; }

  // Binds the offscreen target for drawing, `width` x `height`, and answers
  // true; false (nothing bound) when no table is set or GL refuses, in
  // which case the frame draws straight into its output. A GL failure
  // turns the pass off; takeFailure() then says why, once.
  bool begin(int width, int height);
  std::string takeFailure() { return std::exchange(failure_, std::string()); }

  // Draws the offscreen frame into `output` (a framebuffer name) over the
  // viewport (x, y, width, height), converted; blending, depth, scissor and
  // culling off for the draw, every binding it changes put back.
  void finish(unsigned int output, const int viewport[4]);

 private:
  bool prepare();
  void turnOff(const std::string& why);

  std::optional<lp::color::DisplayTable> pendingTable_;
  int tableSize_ = 0;
  unsigned int tableTexture_ = 0;
  RenderTarget frame_;
  GlProgram program_;
  std::optional<QuadGeometry> quad_;
  int frameUniform_ = -1;
  int tableUniform_ = -1;
  int scaleUniform_ = -1;
  int offsetUniform_ = -1;
  int originUniform_ = -1;
  std::string failure_;
};

}  // namespace lp::shaders
