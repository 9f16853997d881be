// The parameter panel, saved inputs and help. Start-up uses two of these:
// restoring a saved input into the renderer, and the white-label operation
// on the HUD panel's parameter view.
#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp::controller {

void whiteLabels(NSView* view) {
  if (!view) return;
  for (const Ref<NSView>& subview : view->subviewList()) {
    // Exactly NSTextField: a subclass draws its own way.
    if (subview->getClass() == NSTextField::classObject()) {
      auto* field = static_cast<NSTextField*>(subview.get());
      if (!field->isEditable()) field->setTextColor(NSColor::whiteColor());
    }
    whiteLabels(subview);
  }
}

namespace {

// The input's type: the type attribute the renderer holds for the key.
NSString* inputType(QCRenderer* renderer, NSString* key) {
  const auto* attributes = lp::as<NSDictionary>(renderer->attributes() ? renderer->attributes()->objectForKey(key)
                                                                        : nullptr);
  return attributes ? lp::as<NSString>(attributes->objectForKey(QCPortAttributeTypeKey)) : nullptr;
}

// A saved colour: an array of at least four numbers, red, green, blue,
// alpha. Anything else (a preference the composition wrote under the same
// key, say) is not restored.
Ref<NSColor> savedColor(NSObject* saved) {
  const auto* components = lp::as<NSArray>(saved);
  if (!components || components->count() < 4) return nullptr;
  double v[4];
  for (NSUInteger i = 0; i < 4; ++i) {
    const auto* n = lp::as<NSNumber>(components->objectAtIndex(i));
    if (!n) return nullptr;
    v[i] = n->doubleValue();
  }
  return NSColor::colorWithCalibratedRed(v[0], v[1], v[2], v[3]);
}

// Restores the value saved in the preference snapshot under an input's key
// into that input. Without a saved value the input keeps the composition's
// value. Saving is not consulted: whatever the defaults hold comes back.
void setInputParameterFromPreferenceKeyImp(id self, SEL, NSString* key) {
  auto& c = *static_cast<RunnerController*>(self);
  QCRenderer* renderer = c.renderer;
  const ImplementationCache& cache = implementationCache();
  if (!key || !renderer || !cache.inputWrite || !c._prefs) return;
  Ref<NSObject> value = c._prefs->objectForKey(key);
  if (!value) return;
  NSString* type = inputType(renderer, key);
  if (type && type->isEqual(QCPortTypeImage)) {
    // Data that does not decode restores an empty image.
    value = NSImage::createWithData(lp::as<NSData>(value.get()));
  } else if (type && type->isEqual(QCPortTypeColor)) {
    value = savedColor(value);
    if (!value) return;
  }
  cache.inputWrite(renderer, cache.setValueForInputKey, value, key);
}

const struct Registrar {
  Registrar() {
    Class cls = RunnerController::classObject();
    lp::rt::addInstanceMethod(cls, "setInputParameterFromPreferenceKey:",
                              lp::rt::impOf(&setInputParameterFromPreferenceKeyImp), "v@:@");
  }
} registrar;

}  // namespace
}  // namespace lp::controller

void RunnerController::setInputParameterFromPreferenceKey(NSString* key) {
  lp::rt::msgSend<void>(this, LP_SEL("setInputParameterFromPreferenceKey:"), key);
}
