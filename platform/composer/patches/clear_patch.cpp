// "Clear": fills the drawable with a colour (input "color", opaque black
// unless set) and clears its depth buffer.
#include "platform/composer/appkit_values.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/shaders/gl_api.h"

namespace lp::composer {

namespace {

class ClearPatch final : public QCPatch {
 public:
  ClearPatch() {
    Ref<NSObject> black = makeColor(Rgba{0.0, 0.0, 0.0, 1.0});
    auto extra = NSDictionary::dictionaryWithPairs({{QCPortAttributeDefaultValueKey, black.get()}});
    color_ = addInputPort("color", PortType::Color, portAttributes("Clear Color", PortType::Color, extra));
    color_->setValue(black);
  }

 protected:
  bool execute(FrameState& frame, std::string&) override {
    const Rgba c = colorComponents(color_->value()).value_or(Rgba{});
    frame.opaque = c.alpha >= 1.0;
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glClearColor(static_cast<GLfloat>(c.red), static_cast<GLfloat>(c.green), static_cast<GLfloat>(c.blue),
                 static_cast<GLfloat>(c.alpha));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    return true;
  }

 private:
  QCPort* color_;
};

}  // namespace

void registerClearPatch(const PatchClassSink& add) {
  add("Clear", [](const NSDictionary*, CompositionBuilder&) -> Ref<QCPatch> { return makeRef<ClearPatch>(); });
}

}  // namespace lp::composer
