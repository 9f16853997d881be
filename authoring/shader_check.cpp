#include "authoring/shader_check.h"

#include "authoring/source_error.h"
#include "platform/composer/composer_log.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_exception.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_calls.h"
#include "platform/runtime/autorelease_pool.h"

namespace lp::authoring {

namespace {

constexpr CGLPixelFormatAttribute kPlainList[] = {kCGLPFAAccelerated, kCGLPFADepthSize, 24, 0};

// The context, current on this thread while the check runs.
class OffscreenContext {
 public:
  OffscreenContext() {
    CGLPixelFormatObj format = nullptr;
    GLint count = 0;
    if (CGLChoosePixelFormat(kPlainList, &format, &count) != kCGLNoError || !format) return;
    CGLCreateContext(format, nullptr, &context_);
    CGLDestroyPixelFormat(format);
  }
  ~OffscreenContext() {
    if (!context_) return;
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(context_);
  }
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  CGLContextObj get() const { return context_; }

 private:
  CGLContextObj context_ = nullptr;
};

bool isShaderPatch(const std::string& patchClass) { return patchClass == "ISF" || patchClass == "Shadertoy"; }

}  // namespace

std::vector<std::string> shaderFailures(const NSDictionary* composition) {
  OffscreenContext context;
  if (!context.get()) throw SourceError("cannot check the shaders: no offscreen OpenGL context (--no-check skips it)");
  std::vector<std::string> failures;
  lp::composer::setPatchFailureListener(
      [&failures](const lp::composer::PatchFailure& failure) {
        if (!isShaderPatch(failure.patchClass)) return;
        failures.push_back(failure.line());
      },
      false);
  try {
    lp::AutoreleaseScope scope;
    Ref<QCComposition> built = QCComposition::compositionWithDictionary(composition);
    Ref<QCRenderer> renderer =
        built ? QCRenderer::createWithCGLContext(context.get(), nullptr, nullptr, built) : nullptr;
    if (renderer) {
      // Shaders compile on the first frame; a small viewport keeps it cheap.
      lp::gl::viewport(context.get(), 0, 0, 4, 4);
      renderer->renderAtTime(0.0, NSDictionary::dictionary());
    }
  } catch (const lp::Exception& e) {
    lp::composer::setPatchFailureListener({});
    throw SourceError(std::string("the composition cannot be built: ") + e.what());
  } catch (...) {
    lp::composer::setPatchFailureListener({});
    throw;
  }
  lp::composer::setPatchFailureListener({});
  return failures;
}

}  // namespace lp::authoring
