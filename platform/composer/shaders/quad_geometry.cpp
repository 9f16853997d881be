#include "platform/composer/shaders/quad_geometry.h"

#include "platform/composer/shaders/gl_api.h"

namespace lp::shaders {

QuadGeometry::QuadGeometry() { glGenVertexArrays(1, &vertexArray_); }

QuadGeometry::~QuadGeometry() {
  if (vertexArray_ != 0) {
    glDeleteVertexArrays(1, &vertexArray_);
  }
}

void QuadGeometry::bind() const { glBindVertexArray(vertexArray_); }

void QuadGeometry::draw() const { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

const char* quadCopyVertexBody() {
  return "out vec2 uv;\n"
         "void main()\n"
         "{\n"
         "    uv = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
         "    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);\n"
         "}\n";
}

}  // namespace lp::shaders
