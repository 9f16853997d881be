#include "platform/composer/shaders/display_color_pass.h"

#include <string>

#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/gl_state_guard.h"
#include "platform/composer/shaders/glsl_dialect.h"

namespace lp::shaders {
namespace {

// The frame is read texel for texel (the target has the viewport's size), so
// the conversion is the table's interpolation and nothing else; the table is
// sampled at its entries' centres and holds squared values (see
// kTableShaperGamma), which the square root undoes.
const char* const kFragmentBody =
    "uniform sampler2D frame;\n"
    "uniform sampler3D table;\n"
    "uniform ivec2 origin;\n"
    "uniform float scale;\n"
    "uniform float offset;\n"
    "out vec4 color;\n"
    "void main()\n"
    "{\n"
    "    vec4 c = texelFetch(frame, ivec2(gl_FragCoord.xy) - origin, 0);\n"
    "    vec3 shaped = max(texture(table, clamp(c.rgb, 0.0, 1.0) * scale + offset).rgb, vec3(0.0));\n"
    "    color = vec4(sqrt(shaped), c.a);\n"
    "}\n";

static_assert(lp::color::kTableShaperGamma == 2.0f, "the fragment stage undoes the table's shaping with sqrt");

}  // namespace

DisplayColorPass::~DisplayColorPass() {
  if (tableTexture_ != 0) glDeleteTextures(1, &tableTexture_);
}

void DisplayColorPass::setTable(lp::color::DisplayTable table) {
  tableSize_ = table.size;
  pendingTable_ = std::move(table);
}

void DisplayColorPass::turnOff(const std::string& why) {
  failure_ = why;
  tableSize_ = 0;
  pendingTable_.reset();
}

bool DisplayColorPass::prepare() {
  if (!program_.id()) {
    auto dialect = chooseGlslDialect(std::nullopt);
    if (!dialect) {
      turnOff(dialect.error());
      return false;
    }
    const std::string version = dialect->versionLine() + "\n";
    auto program = GlProgram::build({version + quadCopyVertexBody(), version + kFragmentBody}, "colour matching");
    if (!program) {
      turnOff(program.error());
      return false;
    }
    program_ = std::move(*program);
    frameUniform_ = program_.uniform("frame");
    tableUniform_ = program_.uniform("table");
    scaleUniform_ = program_.uniform("scale");
    offsetUniform_ = program_.uniform("offset");
    originUniform_ = program_.uniform("origin");
    quad_.emplace();
  }
  if (pendingTable_) {
    const lp::color::DisplayTable table = std::move(*pendingTable_);
    pendingTable_.reset();
    if (table.size <= 0) return false;
    GLint previousTexture = 0;
    GLint previousUnpackBuffer = 0;
    GLint alignment = 4;
    GLint rowLength = 0;
    GLint imageHeight = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &previousTexture);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpackBuffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &imageHeight);
    if (tableTexture_ == 0) glGenTextures(1, &tableTexture_);
    glBindTexture(GL_TEXTURE_3D, tableTexture_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB16F, table.size, table.size, table.size, 0, GL_RGB, GL_FLOAT,
                 table.rgb.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpackBuffer));
    glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(previousTexture));
    if (glGetError() != GL_NO_ERROR) {
      turnOff("the display table could not be made");
      return false;
    }
    tableSize_ = table.size;
  }
  return tableTexture_ != 0 && tableSize_ > 0;
}

bool DisplayColorPass::begin(int width, int height) {
  if (!active() || width <= 0 || height <= 0) return false;
  if (!prepare()) return false;
  frame_.ensure(width, height, false);
  if (!frame_.valid()) {
    turnOff("no offscreen target of " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  // The frame draws into it next.
  frame_.markWritten();
  glBindFramebuffer(GL_FRAMEBUFFER, frame_.framebuffer());
  glViewport(0, 0, width, height);
  return true;
}

void DisplayColorPass::finish(unsigned int output, const int viewport[4]) {
  GlStateGuard guard;
  glBindFramebuffer(GL_FRAMEBUFFER, output);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(program_.id());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame_.texture());
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_3D, tableTexture_);
  glUniform1i(frameUniform_, 0);
  glUniform1i(tableUniform_, 1);
  const float n = static_cast<float>(tableSize_);
  glUniform1f(scaleUniform_, (n - 1.0f) / n);
  glUniform1f(offsetUniform_, 0.5f / n);
  glUniform2i(originUniform_, viewport[0], viewport[1]);
  quad_->bind();
  quad_->draw();
  glBindTexture(GL_TEXTURE_3D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace lp::shaders
