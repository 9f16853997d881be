#include "platform/appkit/panels/panel_painter.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/appkit/media/text_metrics.h"
#include "platform/foundation/ns_thread.h"
#include "platform/foundation/ns_timer.h"
#include "platform/runtime/lp_assert.h"

namespace lp::appkit {
namespace {

// Frames run after the events of a paint before one is presented: a
// pop-up opened by a click is laid out in the first and shown in the next.
constexpr int kSettleFrames = 2;

// The window has ImGui's whole screen, and places every control itself.
constexpr ImGuiWindowFlags kRootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;

// Whatever ImGui context was current stays current after the painter's
// work (another panel's, or none).
struct ContextScope {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  explicit ContextScope(ImGuiContext* now) { ImGui::SetCurrentContext(now); }
  ~ContextScope() { ImGui::SetCurrentContext(previous); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

// The characters panels draw, as far as the label font has them (the
// atlas holds only the characters it has; any other is drawn as "?"):
// the alphabets written left to right that DejaVu Sans covers, and the
// signs labels and menus use. Hebrew and Arabic are left out, since text
// is laid out left to right without joining, and so are polytonic Greek
// and the font's pictographs, which would double the atlas for little.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and B
    0x0300, 0x036F,  // Combining Diacritical Marks
    0x0370, 0x03FF,  // Greek and Coptic
    0x0400, 0x052F,  // Cyrillic and its Supplement
    0x0530, 0x058F,  // Armenian
    0x10A0, 0x10FF,  // Georgian
    0x1E00, 0x1EFF,  // Latin Extended Additional (Vietnamese among others)
    0x2000, 0x206F,  // General Punctuation
    0x2070, 0x209F,  // Superscripts and Subscripts
    0x20A0, 0x20CF,  // Currency Symbols
    0x2100, 0x214F,  // Letterlike Symbols
    0x2190, 0x21FF,  // Arrows
    0x2200, 0x22FF,  // Mathematical Operators
    0x25A0, 0x25FF,  // Geometric Shapes
    0,
};

void loadFont(ImGuiIO& io) {
  // The label font, as text_metrics measures labels; ImGui's own when the
  // file is missing.
  const float size = static_cast<float>(lp::systemFontSize());
  // The atlas is as tall as its glyphs need (GL takes any texture size),
  // not the next power of two, which would double it.
  io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (const std::string& path : lp::defaultFontSearchPath()) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored) &&
        io.Fonts->AddFontFromFileTTF(path.c_str(), size, nullptr, kGlyphRanges)) {
      return;
    }
  }
  io.Fonts->AddFontDefault();
}

void mapKeys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = kVK_Tab;
  io.KeyMap[ImGuiKey_LeftArrow] = kVK_LeftArrow;
  io.KeyMap[ImGuiKey_RightArrow] = kVK_RightArrow;
  io.KeyMap[ImGuiKey_UpArrow] = kVK_UpArrow;
  io.KeyMap[ImGuiKey_DownArrow] = kVK_DownArrow;
  io.KeyMap[ImGuiKey_PageUp] = kVK_PageUp;
  io.KeyMap[ImGuiKey_PageDown] = kVK_PageDown;
  io.KeyMap[ImGuiKey_Home] = kVK_Home;
  io.KeyMap[ImGuiKey_End] = kVK_End;
  io.KeyMap[ImGuiKey_Insert] = kVK_Help;  // where a PC keyboard has Insert
  io.KeyMap[ImGuiKey_Delete] = kVK_ForwardDelete;
  io.KeyMap[ImGuiKey_Backspace] = kVK_Delete;
  io.KeyMap[ImGuiKey_Space] = kVK_Space;
  io.KeyMap[ImGuiKey_Enter] = kVK_Return;
  io.KeyMap[ImGuiKey_Escape] = kVK_Escape;
  io.KeyMap[ImGuiKey_KeyPadEnter] = 0x4C;  // the keypad's Enter
  io.KeyMap[ImGuiKey_A] = kVK_ANSI_A;
  io.KeyMap[ImGuiKey_C] = kVK_ANSI_C;
  io.KeyMap[ImGuiKey_V] = kVK_ANSI_V;
  io.KeyMap[ImGuiKey_X] = kVK_ANSI_X;
  io.KeyMap[ImGuiKey_Y] = kVK_ANSI_Y;
  io.KeyMap[ImGuiKey_Z] = kVK_ANSI_Z;
}

// Text a key types, as ImGui takes it: nothing for control characters and
// the platform's function-key characters (U+F700 to U+F8FF), nor while
// Control or Command turns the key into a shortcut.
std::string typedText(const NSEvent* e) {
  if (e->modifierFlags() & (NSEventModifierFlagControl | NSEventModifierFlagCommand)) return {};
  const std::string& bytes = e->input().characters;
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (c < 0x20 || c == 0x7F) {
      ++i;
      continue;
    }
    if (n == 3 && i + 2 < bytes.size()) {
      const unsigned code = ((c & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
      if (code >= 0xF700 && code <= 0xF8FF) {
        i += 3;
        continue;
      }
    }
    out.append(bytes, i, n);
    i += n;
  }
  return out;
}

int buttonIndex(NSInteger number) { return number == 0 ? 0 : number == 1 ? 1 : 2; }

// The GLSL the renderer compiles its shaders for: 1.30 from OpenGL 3.0 on,
// else the 1.20 a 2.1 context has.
const char* shadingLanguageFor(const char* version) {
  return version && std::atoi(version) >= 3 ? "#version 130" : "#version 120";
}

}  // namespace

PanelPainter::PanelPainter(NSWindow* panel) : panel_(panel), theme_(themeForStyleMask(panel->styleMask())) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // A steady caret: the panel paints only when something happens.
  io.ConfigInputTextCursorBlink = false;
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  mapKeys(io);
  loadFont(io);
  applyPanelTheme(ImGui::GetStyle(), theme_);
  ImGui::SetCurrentContext(previous);
}

PanelPainter::~PanelPainter() {
  // The window system has called releasePaintResources before forgetting
  // the painter; what is left is memory.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(context_);
  if (previous != context_) ImGui::SetCurrentContext(previous);
}

bool PanelPainter::takeEvent(NSEvent* event) {
  if (!event) return false;
  Input in;
  in.modifiers = event->modifierFlags();
  const NSPoint p = event->locationInWindow();
  const double height = panel_->contentView() ? panel_->contentView()->frame().size.height : 0;
  in.x = static_cast<float>(p.x);
  in.y = static_cast<float>(height - p.y);
  switch (event->type()) {
    case NSEventTypeMouseMoved:
    case NSEventTypeLeftMouseDragged:
    case NSEventTypeRightMouseDragged:
    case NSEventTypeOtherMouseDragged:
      in.kind = Input::Kind::Move;
      break;
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
    case NSEventTypeOtherMouseDown:
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseUp: {
      const NSEventType t = event->type();
      in.kind = Input::Kind::Button;
      in.button = buttonIndex(t == NSEventTypeLeftMouseDown || t == NSEventTypeLeftMouseUp ? 0 : event->buttonNumber());
      in.down = t == NSEventTypeLeftMouseDown || t == NSEventTypeRightMouseDown || t == NSEventTypeOtherMouseDown;
      break;
    }
    case NSEventTypeScrollWheel:
      in.kind = Input::Kind::Scroll;
      in.scrollX = static_cast<float>(event->deltaX());
      in.scrollY = static_cast<float>(event->deltaY());
      break;
    case NSEventTypeKeyDown:
    case NSEventTypeKeyUp:
      in.kind = Input::Kind::Key;
      in.key = event->keyCode() < 512 ? event->keyCode() : -1;
      in.down = event->type() == NSEventTypeKeyDown;
      if (in.down) in.text = typedText(event);
      break;
    case NSEventTypeFlagsChanged:
      in.kind = Input::Kind::Modifiers;
      break;
    default:
      return false;
  }
  pending_.push_back(std::move(in));
  if (lp::NativeWindow* native = panel_->existingNativeWindow()) lp::windowSystem().requestRedraw(native);
  return true;
}

void PanelPainter::replay(const Input& in, Replay& state) {
  ImGuiIO& io = ImGui::GetIO();
  // ImGui reads the pointer, buttons and keys once a frame. A press or
  // release gets a frame of its own, after one for whatever came before it
  // (the drag that led there), so that it counts where and when it
  // happened; moves in between are only seen where they end.
  const bool transition = in.kind == Input::Kind::Button || in.kind == Input::Kind::Key;
  if (state.unseenTransition || (transition && state.unseenInput)) {
    frame(false, PaintTarget{});
    state = Replay{};
  }
  io.KeyShift = (in.modifiers & NSEventModifierFlagShift) != 0;
  io.KeyCtrl = (in.modifiers & (NSEventModifierFlagControl | NSEventModifierFlagCommand)) != 0;
  io.KeyAlt = (in.modifiers & NSEventModifierFlagOption) != 0;
  state.unseenInput = true;
  switch (in.kind) {
    case Input::Kind::Modifiers:
      return;
    case Input::Kind::Move:
      io.MousePos = ImVec2(in.x, in.y);
      return;
    case Input::Kind::Scroll:
      io.MousePos = ImVec2(in.x, in.y);
      io.MouseWheelH += in.scrollX;
      io.MouseWheel += in.scrollY;
      return;
    case Input::Kind::Button:
      io.MousePos = ImVec2(in.x, in.y);
      io.MouseDown[in.button] = in.down;
      state.unseenTransition = true;
      return;
    case Input::Kind::Key:
      // A key without a code of ours (one the keyboard map does not know)
      // still types what it types.
      if (in.key < 0) {
        if (!in.text.empty()) io.AddInputCharactersUTF8(in.text.c_str());
        return;
      }
      // A repeat arrives as another key-down: ImGui counts it as a press
      // only after a frame with the key up.
      if (in.down && io.KeysDown[in.key]) {
        io.KeysDown[in.key] = false;
        frame(false, PaintTarget{});
      }
      io.KeysDown[in.key] = in.down;
      if (!in.text.empty()) io.AddInputCharactersUTF8(in.text.c_str());
      state.unseenTransition = true;
      return;
  }
}

void PanelPainter::paint(const PaintTarget& target) {
  LP_ASSERT(NSThread::isMainThread(), "panels are painted on the main thread only");
  Ref<NSWindow> keep(panel_);  // an action sent while painting may let the panel go
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  if (!rendererReady_) {
    rendererReady_ = ImGui_ImplOpenGL3_Init(shadingLanguageFor(reinterpret_cast<const char*>(glGetString(GL_VERSION))));
    if (!rendererReady_) return;
  }
  io.DisplaySize =
      ImVec2(static_cast<float>(std::max(1.0, target.width)), static_cast<float>(std::max(1.0, target.height)));
  io.DisplayFramebufferScale =
      ImVec2(target.width > 0 ? static_cast<float>(target.pixelWidth / target.width) : 1.0f,
             target.height > 0 ? static_cast<float>(target.pixelHeight / target.height) : 1.0f);

  std::vector<Input> events;
  events.swap(pending_);
  Replay state;
  for (const Input& in : events) replay(in, state);
  for (int i = 0; i < kSettleFrames; ++i) frame(false, target);
  frame(true, target);
}

void PanelPainter::frame(bool render, const PaintTarget& target) {
  ImGuiIO& io = ImGui::GetIO();
  const double now = lp::monotonicSeconds();
  // ImGui wants time to pass between frames; frames of one paint are a
  // moment apart.
  io.DeltaTime = static_cast<float>(std::clamp(now - lastFrameTime_, 1e-4, 0.1));
  lastFrameTime_ = now;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##panel", nullptr, kRootFlags);
  for (auto& [image, texture] : textures_) texture.used = false;
  items_ = walker_.walk(panel_->contentView(), theme_, this);
  ImGui::End();
  if (!render) {
    ImGui::EndFrame();
    return;
  }
  ImGui::Render();
  glViewport(0, 0, target.pixelWidth, target.pixelHeight);
  // Transparent under the panel's own background, so that the window ends
  // up holding premultiplied colour: a translucent HUD panel shows what is
  // behind it where a compositor blends.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  dropUnusedTextures();
  panel_->setViewsNeedDisplay(NO);
  ++presented_;
}

void* PanelPainter::textureFor(const NSImage* image) {
  auto found = textures_.find(image);
  if (found == textures_.end()) {
    const lp::RasterImage& pixels = image->pixels();
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() < static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4) {
      return nullptr;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width, pixels.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.rgba.data());
    found = textures_.emplace(image, Texture{Ref<NSImage>(const_cast<NSImage*>(image)), name, false}).first;
  }
  found->second.used = true;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(found->second.name));
}

void PanelPainter::dropUnusedTextures() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second.used) {
      ++it;
      continue;
    }
    glDeleteTextures(1, &it->second.name);
    it = textures_.erase(it);
  }
}

void PanelPainter::releasePaintResources() {
  ContextScope scope(context_);
  for (auto& [image, texture] : textures_) glDeleteTextures(1, &texture.name);
  textures_.clear();
  if (rendererReady_) ImGui_ImplOpenGL3_Shutdown();
  rendererReady_ = false;
}

}  // namespace lp::appkit
