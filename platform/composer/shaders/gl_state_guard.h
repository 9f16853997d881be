// Keeps the caller's GL state across a shader render: whatever a renderer
// changes among the framebuffer bindings, viewport, program, vertex array,
// active texture unit and the blend, depth, scissor and cull switches is
// put back when the guard goes. Texture bindings are not kept; renderers
// unbind the units they used.
#pragma once

namespace lp::shaders {

class GlStateGuard {
 public:
  GlStateGuard();
  ~GlStateGuard();
  GlStateGuard(const GlStateGuard&) = delete;
  GlStateGuard& operator=(const GlStateGuard&) = delete;

  // The framebuffer bound for drawing when the guard was made: the output.
  unsigned int drawFramebuffer() const { return static_cast<unsigned int>(drawFramebuffer_); }
  // Whether the caller had blending on: draws into its framebuffer follow it.
  bool blendEnabled() const { return blend_; }

 private:
  int drawFramebuffer_ = 0;
  int readFramebuffer_ = 0;
  int viewport_[4] = {0, 0, 0, 0};
  int program_ = 0;
  int vertexArray_ = 0;
  int activeTexture_ = 0;
  bool blend_ = false;
  bool depthTest_ = false;
  bool scissorTest_ = false;
  bool cullFace_ = false;
};

}  // namespace lp::shaders
