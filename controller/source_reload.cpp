// Playing a new version of the composition in the running player: what an
// author's saved source becomes while the window stays. The message
// "reloadComposition:" (one QCComposition) is sent on the main thread by
// whoever watches the source; a bundle's player never receives it.
//
// The window, the context, the clock and the outputs stay: the render time
// goes on from where it was, and every published input that the new
// composition still has keeps the value it had (a value the new port
// cannot take is left at the new default). The old renderer goes once the
// new one is in place, with the link stopped, so no frame sees either half.
#include "controller/implementation_cache.h"
#include "controller/runner_controller_methods.h"
#include "controller/runner_controller.h"
#include "controller/window_surface.h"
#include "package/composition_options.h"
#include "package/protocol_keys.h"
#include "package/stub_reader.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"

namespace lp::controller {
namespace {

void carryInputValues(const QCRenderer& from, QCRenderer& to) {
  const NSArray* keys = to.inputKeys();
  if (!keys) return;
  for (const Ref<NSObject>& entry : *keys) {
    auto* key = lp::as<NSString>(entry.get());
    // The protocol's dictionaries are the player's to set on every frame.
    if (!key || key->hasPrefix("_")) continue;
    if (Ref<NSObject> value = from.valueForInputKey(key)) to.setValue(value, key);
  }
}

}  // namespace

void reloadCompositionImp(id self, SEL, QCComposition* composition) {
  auto& c = *static_cast<RunnerController*>(self);
  if (!composition || !c.renderer || !c.cgl_ctx) return;
  lp::AutoreleaseScope scope;
  if (c.displayLink) CVDisplayLinkStop(c.displayLink);
  Ref<QCRenderer> renderer;
  try {
    renderer = QCRenderer::createWithCGLContext(c.cgl_ctx, c.pixelFormat ? c.pixelFormat->CGLPixelFormatObj() : nullptr,
                                                nullptr, composition);
  } catch (const std::exception& e) {
    NSLog("Lumenplay: the new composition cannot be played: %s", e.what());
  }
  if (renderer) {
    carryInputValues(*c.renderer, *renderer);
    c.composition = composition;
    c.renderer = renderer;
    matchRendererToDisplay(c);
    if (!lp::options::flag(c.compositionDict, lp::options::colorManagement(), YES)) {
      renderer->setColorMatchingEnabled(false);
    }
    publishCompositionLocation(c, lp::stub::stubPath());
    resolveRendererEntries(renderer);
    const NSArray* protocols = composition->protocols();
    resolveRenderEntry(&c, protocols && protocols->containsObject(lp::protocol::identifier()));
    if (c.qcparamView) c.qcparamView->setCompositionRenderer(renderer);
  }
  if (c.displayLink) CVDisplayLinkStart(c.displayLink);
}

}  // namespace lp::controller
