#include "tests/unit/appkit/window_test_support.h"

#include "platform/foundation/ns_notification.h"
#include "platform/runtime/runtime.h"

namespace lp::test {
namespace {

const char* const kNotifiedMessages[] = {
    "applicationWillHide:",
    "applicationDidHide:",
    "applicationWillUnhide:",
    "applicationDidUnhide:",
    "applicationWillBecomeActive:",
    "applicationDidBecomeActive:",
    "applicationWillResignActive:",
    "applicationDidResignActive:",
    "applicationWillTerminate:",
    "applicationDidChangeScreenParameters:",
    "windowWillMove:",
    "windowDidMove:",
    "windowDidResize:",
    "windowDidBecomeKey:",
    "windowDidBecomeMain:",
    "windowDidResignKey:",
    "windowDidResignMain:",
    "windowWillMiniaturize:",
    "windowDidMiniaturize:",
    "windowDidDeminiaturize:",
    "windowDidExpose:",
    "windowDidChangeScreen:",
    "windowWillClose:",
};

void noted(id self, SEL sel, NSNotification* note) {
  static_cast<Recorder*>(self)->note(sel, note ? note->object() : nullptr);
}

NSSize willResize(id self, SEL sel, NSWindow* window, NSSize proposed) {
  auto* r = static_cast<Recorder*>(self);
  r->note(sel, window);
  r->proposedSizes.push_back(proposed);
  return r->resizeAnswer.value_or(proposed);
}

BOOL answerShouldClose(id self, SEL sel, NSWindow* window) {
  auto* r = static_cast<Recorder*>(self);
  r->note(sel, window);
  return r->shouldClose;
}

void probeAction(id self, SEL sel, NSObject*) { static_cast<Recorder*>(self)->note(sel, nullptr); }

}  // namespace

LP_DEFINE_CLASS(Recorder, NSObject, [](Class cls) {
  for (const char* name : kNotifiedMessages) {
    lp::rt::addInstanceMethod(cls, name, lp::rt::impOf<&noted>(), "v@:@");
  }
  lp::rt::addInstanceMethod(cls, "windowWillResize:toSize:", lp::rt::impOf<&willResize>(), "{CGSize=dd}@:@{CGSize=dd}");
  lp::rt::addInstanceMethod(cls, "windowShouldClose:", lp::rt::impOf<&answerShouldClose>(), "B@:@");
  lp::rt::addInstanceMethod(cls, "probeAction:", lp::rt::impOf<&probeAction>(), "v@:@");
})

void Recorder::note(SEL sel, NSObject* about) {
  std::string entry = sel_getName(sel);
  if (auto* w = dynamic_cast<NSWindow*>(about)) entry += " " + w->title()->str();
  log.push_back(entry);
}

void WindowTest::SetUp() {
  headless::resetDisplayServices();
  headless::resetWindowSystem();
  NSApplication* app = NSApplication::sharedApplication();
  if (app->isHidden()) app->unhide(nullptr);
  headless::resetWindowSystem();
  // The display reset above tells nobody; let the application see the list
  // as it is now, before the recorder listens.
  app->handleWindowSystemEvent(WindowScreenChangedEvent{});
  app->setDelegate(recorder);
}

void WindowTest::TearDown() {
  NSApplication::sharedApplication()->setDelegate(nullptr);
  headless::resetWindowSystem();
}

Ref<NSWindow> WindowTest::makeWindow(const char* title, NSRect content, NSUInteger style) {
  auto w = NSWindow::create(content, style, NSBackingStoreBuffered, NO);
  w->setTitle(NSString::create(title));
  w->setDelegate(recorder);
  return w;
}

}  // namespace lp::test
