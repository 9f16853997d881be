#include "platform/appkit/app/about_panel.h"

#include <algorithm>

#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/media/text_metrics.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/value_conversions.h"

namespace lp::appkit {
namespace {

constexpr double kMargin = 16;
constexpr double kLineHeight = 22;
constexpr double kMinWidth = 240;
constexpr double kMaxWidth = 480;

// A string entry of the options, else of the bundle's information list
// (under each of `infoKeys` in turn); empty when none is a string.
std::string entry(const NSDictionary* options, const char* optionKey, std::initializer_list<const char*> infoKeys) {
  if (options) {
    if (const auto* s = lp::as<NSString>(options->objectForKey(optionKey)); s && s->length() > 0) return s->str();
  }
  const NSDictionary* info = NSBundle::mainBundle() ? NSBundle::mainBundle()->infoDictionary() : nullptr;
  for (const char* key : infoKeys) {
    const auto* s = info ? lp::as<NSString>(info->objectForKey(key)) : nullptr;
    if (s && s->length() > 0) return s->str();
  }
  return {};
}

std::string applicationName(const NSDictionary* options) {
  std::string name = entry(options, "ApplicationName", {"CFBundleDisplayName", "CFBundleName"});
  if (!name.empty()) return name;
  NSBundle* bundle = NSBundle::mainBundle();
  NSString* executable = bundle ? bundle->executablePath() : nullptr;
  return executable ? executable->lastPathComponent()->str() : std::string();
}

Ref<NSPanel>& thePanel() {
  static auto* panel = new Ref<NSPanel>();
  return *panel;
}

}  // namespace

std::string standardApplicationName() { return applicationName(nullptr); }

std::string aboutPanelTitle(const NSDictionary* options) {
  const std::string name = applicationName(options);
  return name.empty() ? "About" : "About " + name;
}

std::vector<std::string> aboutPanelLines(const NSDictionary* options) {
  std::vector<std::string> lines;
  if (std::string name = applicationName(options); !name.empty()) lines.push_back(std::move(name));
  const std::string shortVersion = entry(options, "ApplicationVersion", {"CFBundleShortVersionString"});
  const std::string build = entry(options, "Version", {"CFBundleVersion"});
  if (!shortVersion.empty() && !build.empty() && shortVersion != build) {
    lines.push_back("Version " + shortVersion + " (" + build + ")");
  } else if (!shortVersion.empty() || !build.empty()) {
    lines.push_back("Version " + (shortVersion.empty() ? build : shortVersion));
  }
  if (std::string copyright = entry(options, "Copyright", {"NSHumanReadableCopyright"}); !copyright.empty()) {
    lines.push_back(std::move(copyright));
  }
  return lines;
}

NSPanel* showStandardAboutPanel(const NSDictionary* options) {
  const std::vector<std::string> lines = aboutPanelLines(options);
  double widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, measureText(line, systemFontSize()).width);
  const NSSize size{std::clamp(widest + 2 * kMargin, kMinWidth, kMaxWidth),
                    2 * kMargin + kLineHeight * static_cast<double>(std::max<std::size_t>(1, lines.size()))};
  NSRect content = NSMakeRect(0, 0, size.width, size.height);
  if (Ref<NSScreen> screen = NSScreen::mainScreen()) {
    const NSRect visible = screen->visibleFrame();
    content.origin = NSPoint{visible.origin.x + (visible.size.width - size.width) / 2,
                             visible.origin.y + (visible.size.height - size.height) * 2 / 3};
  }
  Ref<NSPanel>& panel = thePanel();
  if (!panel) {
    panel = NSPanel::create(content, NSTitledWindowMask | NSClosableWindowMask, NSBackingStoreBuffered, YES);
    panel->setHidesOnDeactivate(NO);
  } else {
    panel->setFrame(panel->frameRectForContentRect(content), YES);
  }
  panel->setTitle(NSString::create(aboutPanelTitle(options)));
  NSView* view = panel->contentView();
  for (const Ref<NSView>& old : std::vector<Ref<NSView>>(view->subviewList())) old->removeFromSuperview();
  double top = kMargin;
  for (const std::string& line : lines) {
    auto label = NSTextField::labelWithString(NSString::create(line));
    label->setFrame(NSMakeRect(kMargin, size.height - top - kLineHeight, size.width - 2 * kMargin, kLineHeight));
    label->setAlignment(NSTextAlignmentCenter);
    view->addSubview(label);
    top += kLineHeight;
  }
  panel->makeKeyAndOrderFront(nullptr);
  return panel.get();
}

}  // namespace lp::appkit
