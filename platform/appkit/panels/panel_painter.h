// The painter of a panel: draws the panel's view tree with Dear ImGui
// (panel_view_walker.h) in the GL context the window system keeps for the
// panel, in the panel's theme (panel_theme.h), and feeds ImGui the
// pointer and keyboard events the panel receives.
//
// Each panel has a painter of its own, made and owned by its NSPanel, and
// each painter an ImGui context of its own (with its own fonts and
// renderer state, since the renderer's objects live in the panel's GL
// context). The window system calls paint() on the main thread; the
// painter asks for a new paint whenever an event arrives, and NSWindow
// asks for one whenever a view says it needs display.
//
// What the caller may rely on:
//  - Events: takeEvent takes every mouse button, drag, move and scroll
//    event of the panel and every key event (it answers true, and the
//    views get no event message for those); others it leaves.
//  - Events that arrive between two paints are replayed in order at the
//    next paint, each press and release of a button or key in an ImGui
//    frame of its own, so a quick click (press and release before a paint)
//    still clicks and a drag starts where it was pressed and ends where it
//    was released.
//  - A paint runs a few frames more after the events, so that what opens
//    on a click (a pop-up's menu, a colour chooser) is drawn at once, and
//    presents the last.
//  - Main thread only; paint never runs on the display link's thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/panels/panel_theme.h"
#include "platform/appkit/panels/panel_view_walker.h"
#include "platform/appkit/windows/window_system.h"

class NSEvent;
class NSWindow;
struct ImGuiContext;

namespace lp::appkit {

class PanelPainter final : public WindowPainter, private PanelImageTextures {
 public:
  // `panel` owns the painter and outlives it; it is not retained.
  explicit PanelPainter(NSWindow* panel);
  ~PanelPainter() override;
  PanelPainter(const PanelPainter&) = delete;
  PanelPainter& operator=(const PanelPainter&) = delete;

  // An event of the panel; true when the painter took it.
  bool takeEvent(NSEvent* event);

  void paint(const PaintTarget& target) override;
  void releasePaintResources() override;

  PanelTheme theme() const { return theme_; }
  // What the last frame drew, and how many frames were presented. For
  // tests and tools.
  const std::vector<PanelItem>& lastItems() const { return items_; }
  int presentedFrames() const { return presented_; }

 private:
  // An event as the painter replays it: pointer positions already in
  // ImGui's coordinates (points, y down from the content's top).
  struct Input {
    enum class Kind { Move, Button, Scroll, Key, Modifiers } kind = Kind::Move;
    float x = 0, y = 0;
    int button = 0;
    bool down = false;
    float scrollX = 0, scrollY = 0;
    int key = -1;
    std::string text;
    NSUInteger modifiers = 0;
  };

  // What the replay of a paint's events has given ImGui since its last
  // frame.
  struct Replay {
    bool unseenInput = false;       // anything
    bool unseenTransition = false;  // a press or release
  };
  void replay(const Input& input, Replay& state);
  void frame(bool render, const PaintTarget& target);
  void* textureFor(const NSImage* image) override;
  void dropUnusedTextures();

  NSWindow* panel_;
  PanelTheme theme_;
  ImGuiContext* context_ = nullptr;
  bool rendererReady_ = false;
  PanelViewWalker walker_;
  std::vector<PanelItem> items_;
  std::vector<Input> pending_;
  double lastFrameTime_ = 0;
  int presented_ = 0;

  struct Texture {
    Ref<NSImage> image;  // keeps the pixels the texture was made from
    unsigned name = 0;
    bool used = false;
  };
  std::map<const NSImage*, Texture> textures_;
};

}  // namespace lp::appkit
