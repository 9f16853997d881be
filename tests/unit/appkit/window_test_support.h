// What the window tests share: a delegate that writes down every message it
// gets, and a fixture that starts each test from a quiet desktop.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_services.h"

namespace lp::test {

// Answers every application and window delegate message, and the probe
// action "probeAction:", noting "<selector>" or, for a window's message,
// "<selector> <window title>".
class Recorder : public NSObject {
  LP_OBJC_CLASS(Recorder)
 public:
  std::vector<std::string> log;
  // windowWillResize:toSize: answers this when it is set, else the proposal.
  std::optional<NSSize> resizeAnswer;
  std::vector<NSSize> proposedSizes;
  BOOL shouldClose = YES;

  void note(SEL sel, NSObject* about);
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

// A quiet desktop: the default display, no focus, nothing queued, the
// application inactive and shown, with a fresh Recorder as its delegate.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A shown titled window with the recorder as delegate, content at rect.
  Ref<NSWindow> makeWindow(const char* title, NSRect content = NSMakeRect(100, 100, 400, 300),
                           NSUInteger style = NSTitledWindowMask | NSClosableWindowMask | NSResizableWindowMask);

  Ref<Recorder> recorder = makeRef<Recorder>();
};

}  // namespace lp::test
