// The parameter panel, saved inputs and help: showing the panel with a
// fade-in and closing it with a fade-out and a delayed close, telling the
// composition whether the panel is shown, choosing which inputs the
// parameter view lists, saving an edited input in the user defaults and
// restoring saved inputs at start-up, the white-label pass for the dark
// panel, and the Help command.
//
// Everything here runs on the main thread. "parametersVisible" is written
// under dictLock because the display link's thread may be handing
// _winDictInput to the renderer at that moment; _prefs is replaced under
// prefsLock and read without it (every writer runs on the main thread).
#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "controller/runner_controller_methods.h"
#include "package/protocol_keys.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/windows/ns_window_animator.h"
#include "platform/appkit/app/ns_workspace.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"
#include "views/runner_window.h"

namespace lp::controller {
namespace {

constexpr CGFloat kShownAlpha = 1.0;
constexpr CGFloat kHiddenAlpha = 0.0;
// The panel stays on screen while it fades out, then closes.
constexpr double kCloseDelaySeconds = 1.0;
// The shortest "helpURL" the Help command opens; a 7-character value keeps
// its menu item all the same.
constexpr NSUInteger kShortestHelpURL = 8;

SEL closeSelector() { return LP_SEL("close"); }

void setParametersVisible(RunnerController& c, bool visible) {
  if (!c._winDictInput) return;
  NSObject* value = visible ? kCFBooleanTrue : kCFBooleanFalse;
  OSSpinLockLock(&c.outputSwap.dictLock);
  c._winDictInput->setObject(value, lp::protocol::parametersVisible());
  OSSpinLockUnlock(&c.outputSwap.dictLock);
}

// The input's type: the type entry of the attribute dictionary the
// renderer keeps for the key; nil when the renderer does not know the key
// or the input has no type.
NSObject* inputType(const RunnerController& c, NSString* key) {
  if (!c.renderer) return nullptr;
  const NSDictionary* all = c.renderer->attributes();
  const auto* attributes = lp::as<NSDictionary>(all ? all->objectForKey(key) : nullptr);
  return attributes ? attributes->objectForKey(QCPortAttributeTypeKey) : nullptr;
}

bool isType(const NSObject* type, NSString* expected) { return type && type->isEqual(expected); }

// A colour as its saved form: red, green, blue and alpha in that order. A
// colour outside an RGB model is taken to calibrated RGB first.
Ref<NSObject> savedColor(const NSObject* value) {
  const auto* color = lp::as<NSColor>(value);
  if (!color) return nullptr;
  Ref<NSColor> rgb(const_cast<NSColor*>(color));
  if (color->space() == NSColor::Space::CalibratedWhite) {
    rgb = color->colorUsingColorSpaceName(NSCalibratedRGBColorSpace);
    if (!rgb) return nullptr;
  }
  CGFloat red = 0, green = 0, blue = 0, alpha = 0;
  rgb->getRed(&red, &green, &blue, &alpha);
  const Ref<NSNumber> components[] = {NSNumber::numberWithDouble(red), NSNumber::numberWithDouble(green),
                                      NSNumber::numberWithDouble(blue), NSNumber::numberWithDouble(alpha)};
  return NSArray::arrayWithObjects({components[0], components[1], components[2], components[3]});
}

// The saved form of a colour back as a calibrated colour; nil unless the
// entry is an array whose first four elements are numbers.
Ref<NSObject> restoredColor(const NSObject* saved) {
  const auto* components = lp::as<NSArray>(saved);
  if (!components || components->count() < 4) return nullptr;
  double c[4];
  for (NSUInteger i = 0; i < 4; ++i) {
    const auto* number = lp::as<NSNumber>(components->objectAtIndex(i));
    if (!number) return nullptr;
    c[i] = number->doubleValue();
  }
  return NSColor::colorWithCalibratedRed(c[0], c[1], c[2], c[3]);
}

// Images come back from their TIFF data, movies (saved as their path) as
// file URLs, which the renderer plays.
Ref<NSObject> restoredImage(const NSObject* saved) {
  if (const auto* path = lp::as<NSString>(saved); path && path->hasPrefix("/")) {
    return Ref<NSObject>(NSURL::fileURLWithPath(path));
  }
  const auto* data = lp::as<NSData>(saved);
  return data ? Ref<NSObject>(NSImage::createWithData(data)) : nullptr;
}

}  // namespace

// --- The messages bound in runner_controller.cpp ---------------------------

void parametersImp(id self, SEL, NSObject*) {
  auto& c = *static_cast<RunnerController*>(self);
  NSWindow* panel = c.parameterWindow;
  if (!panel) return;
  // Reopened while it fades out: it stays.
  lp::cancelPreviousPerformRequests(panel, closeSelector(), nullptr);
  panel->animator()->setAlphaValue(kShownAlpha);
  panel->makeKeyAndOrderFront(&c);
  setParametersVisible(c, true);
}

BOOL windowShouldCloseImp(id self, SEL, NSObject* window) {
  auto& c = *static_cast<RunnerController*>(self);
  NSWindow* panel = c.parameterWindow;
  if (!panel || window != panel) return YES;
  // The panel fades out on screen and closes itself a second later.
  panel->animator()->setAlphaValue(kHiddenAlpha);
  lp::performSelectorAfterDelay(panel, closeSelector(), nullptr, kCloseDelaySeconds);
  setParametersVisible(c, false);
  if (c.appWindow) c.appWindow->makeKeyWindow();
  return NO;
}

// The address comes from the bundle's information property list: the
// workspace hands on only web, mail and file addresses and refuses any
// other with one line on standard error, so a bundle cannot make Help run
// something else.
void showHelpImp(id, SEL, NSObject*) {
  const NSDictionary* info = NSBundle::mainBundle()->infoDictionary();
  const auto* address = lp::as<NSString>(info ? info->objectForKey("helpURL") : nullptr);
  if (!address || address->length() < kShortestHelpURL) return;
  const Ref<NSURL> url = NSURL::URLWithString(address);
  if (!url) return;
  NSWorkspace::sharedWorkspace()->openURL(url);
}

BOOL shouldDisplayImp(id, SEL, QCCompositionParameterView*, NSString* key, NSDictionary* attributes) {
  // Underscored keys hide the protocol's ports and anything else the
  // composition keeps to itself.
  if (!key || key->hasPrefix("_")) return NO;
  if (!attributes) return NO;
  const auto* name = lp::as<NSString>(attributes->objectForKey(QCPortAttributeNameKey));
  if (name && name->hasPrefix("_")) return NO;
  const NSObject* type = attributes->objectForKey(QCPortAttributeTypeKey);
  if (!type) return NO;
  // A point is the one structure the view has controls for.
  if (isType(type, QCPortTypeStructure) && !QCCompositionParameterView::isPointInput(attributes)) return NO;
  return YES;
}

void didChangeImp(id self, SEL, QCCompositionParameterView* view, NSString* key) {
  auto& c = *static_cast<RunnerController*>(self);
  // Only the panel's own edits name the view: a value from outside picks
  // no input to learn.
  if (view && c.midiInput) c.midiInput->panelEdited(key);
  if (!c._saveInputParameters) return;
  lp::rt::msgSend<void>(&c, LP_SEL("setPreferenceFromInputParameterKey:"), key);
}

void setPreferenceImp(id self, SEL, NSString* key) {
  auto& c = *static_cast<RunnerController*>(self);
  if (!key || !c.renderer) return;
  Ref<NSObject> value = c.renderer->valueForInputKey(key);
  const NSObject* type = inputType(c, key);
  if (isType(type, QCPortTypeImage)) {
    // A movie is kept as its path, never its pixels.
    if (const auto* movie = lp::as<NSURL>(value.get()); movie && movie->isFileURL()) {
      value = Ref<NSObject>(movie->path());
    } else {
      const auto* image = lp::as<NSImage>(value.get());
      value = image ? Ref<NSObject>(image->TIFFRepresentation()) : nullptr;
    }
  } else if (isType(type, QCPortTypeColor)) {
    value = savedColor(value);
  }
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  // An input without a value (an image input holding no image) leaves no
  // entry behind, so that the next start keeps the composition's own value.
  if (value) {
    defaults->setObject(value, key);
  } else {
    defaults->removeObjectForKey(key);
  }
  // The snapshot is made outside the lock; the old one is dropped after it.
  Ref<NSDictionary> fresh = defaults->dictionaryRepresentation();
  OSSpinLockLock(&c.prefsLock);
  c._prefs.swap(fresh);
  OSSpinLockUnlock(&c.prefsLock);
}

void setInputParameterImp(id self, SEL, NSString* key) {
  auto& c = *static_cast<RunnerController*>(self);
  if (!key || !c.renderer || !c._prefs) return;
  NSObject* saved = c._prefs->objectForKey(key);
  if (!saved) return;
  Ref<NSObject> value(saved);
  const NSObject* type = inputType(c, key);
  if (isType(type, QCPortTypeImage)) {
    value = restoredImage(saved);
    if (!value) {
      NSLog("Lumenplay: the saved value of input \"%@\" is no image; the input keeps its value", key);
      return;
    }
  } else if (isType(type, QCPortTypeColor)) {
    value = restoredColor(saved);
    if (!value) {
      NSLog("Lumenplay: the saved value of input \"%@\" is no colour; the input keeps its value", key);
      return;
    }
  }
  writeRendererInput(c.renderer.get(), value, key);
  // The panel shows the restored value the next time it is drawn.
  if (c.qcparamView) c.qcparamView->setNeedsDisplay(YES);
}

void whiteLabels(NSView* view) {
  if (!view) return;
  const Ref<NSArray> subviews = view->subviews();
  for (const Ref<NSObject>& item : *subviews) {
    auto* subview = static_cast<NSView*>(item.get());
    // Exactly a text field: a subclass draws its own way.
    if (subview->isMemberOfClass(NSTextField::classObject())) {
      auto* field = static_cast<NSTextField*>(subview);
      if (!field->isEditable()) field->setTextColor(NSColor::whiteColor());
    }
    whiteLabels(subview);
  }
}

}  // namespace lp::controller
