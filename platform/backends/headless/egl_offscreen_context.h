// An offscreen desktop-OpenGL context made through EGL, for the headless
// backend and for tests that render and read pixels back.
//
// The context has no window and no usable default framebuffer: whoever
// renders into it binds a framebuffer object of its own. It asks for a
// compatibility profile at the highest version the driver offers, down to
// 3.3. The EGL types stay out of this header so that code above the
// backends can hold a context without seeing EGL.
//
// A context is current on at most one thread at a time; makeCurrent() on a
// second thread while another thread holds it fails, as EGL says.
//
// The EGL display under the contexts is opened with the first one and stays
// initialised until the process ends, whether or not a context lives.
#pragma once

#include <memory>
#include <string>

namespace lp::headless {

class EglOffscreenContext final {
 public:
  // Creates a context, sharing textures and buffers with `shareWith` when
  // it is given. Returns nullptr and sets `*error` (when not null) to one
  // line naming the failing step, e.g. "EGL: no OpenGL 3.3 context".
  // Runs on any thread; the new context is not made current.
  static std::unique_ptr<EglOffscreenContext> create(const EglOffscreenContext* shareWith = nullptr,
                                                     std::string* error = nullptr);

  ~EglOffscreenContext();
  EglOffscreenContext(const EglOffscreenContext&) = delete;
  EglOffscreenContext& operator=(const EglOffscreenContext&) = delete;

  // Makes the context current on the calling thread. False when EGL refuses
  // (for instance because another thread holds it).
  bool makeCurrent();
  // Releases the context from the calling thread if it is current there;
  // leaves any other current context alone.
  void releaseCurrent();
  // Whether this context is current on the calling thread.
  bool isCurrent() const;

  // The version and profile the driver gave, e.g. 4, 5, true.
  int majorVersion() const;
  int minorVersion() const;
  bool isCompatibilityProfile() const;
  // One line for logs: "EGL 1.5 surfaceless, OpenGL 4.5 compatibility".
  const std::string& description() const;

 private:
  struct State;
  explicit EglOffscreenContext(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace lp::headless
