// The pass quad. The generated vertex stages place its corners from
// gl_VertexID, so no buffer is needed; a vertex array object still is, in
// core profiles. Owned; delete it while its context is current.
#pragma once

namespace lp::shaders {

class QuadGeometry {
 public:
  QuadGeometry();
  ~QuadGeometry();
  QuadGeometry(const QuadGeometry&) = delete;
  QuadGeometry& operator=(const QuadGeometry&) = delete;

  // Binds the vertex array; draw() then covers the viewport once.
  void bind() const;
  void draw() const;

 private:
  unsigned int vertexArray_ = 0;
};

// The vertex stage source for drawing a texture over the viewport: the
// quad with `uv` from (0,0) lower left to (1,1) upper right.
const char* quadCopyVertexBody();

}  // namespace lp::shaders
