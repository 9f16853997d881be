// QCRenderer: renders a composition into an OpenGL context.
//
// What the caller may rely on:
// - createWithCGLContext (initWithCGLContext:pixelFormat:colorSpace:
//   composition:) answers nil for a nil context or composition, and raises
//   QCCompositionException when the composition's graph cannot be built.
//   The renderer builds its own patch graph and holds one reference to the
//   colour space. Its GL objects are made on the first render and deleted
//   when the renderer goes, with its context made current for that, so the
//   context must outlive the renderer.
// - renderAtTime:arguments: makes the context current on the calling
//   thread, takes the inputs set since the last frame, runs the graph with
//   the time and the arguments ("QCRuntimeMouseLocationKey",
//   "QCRuntimeEventKey"), drawing into the framebuffer that was bound for
//   drawing when it began, at the size of the viewport (the drawable's size
//   when the viewport is empty), and restores the framebuffer binding and
//   viewport. A patch that fails is reported once through NSLog and draws
//   nothing; the frame goes on. Answers NO when the context cannot be made
//   current or a patch failed in this frame.
// - setValue:forInputKey: may be called on any thread, also while another
//   thread renders: the value is converted to the port's type and stored,
//   and the next frame uses it. A mutable dictionary or array is
//   snapshotted (copied deeply), so the composition never reads a
//   collection that the caller may change. The same collection set again
//   with nothing in it changed keeps the snapshot it was given last time;
//   telling so reads the collection like the copy does, so the caller
//   keeps other threads from changing it during the call, as it must for
//   the copy. Answers NO for a key the composition does not publish or a
//   value that does not fit the port.
// - valueForInputKey: gives the value the next frame will use; an input's
//   value starts at its default.
// - valueForOutputKey: gives an output's value after the latest frame
//   (before any frame, its initial value), or nil for a key the
//   composition does not publish. Any thread.
// - renderAtTime:arguments:, setValue:forInputKey: and valueForOutputKey:
//   are registered in the runtime, so that a caller can resolve them once
//   and call them directly; the C++ methods dispatch through the runtime.
//   The implementation of valueForOutputKey: answers an autoreleased value
//   (the caller needs a pool); the C++ method answers an owned reference.
// - Colour: what compositions draw is taken as sRGB. When the colour space
//   carries a display profile that is not sRGB, each frame is converted to
//   it in one pass at its end (a 3D table made with LittleCMS, perceptual
//   intent); identity profiles (none, sRGB, device RGB) add no pass. A
//   profile that cannot be used makes createWithCGLContext raise
//   QCCompositionException, so that the caller can retry with device RGB.
// - Opacity: a frame drawn into the context's drawable, over all of it,
//   whose patches leave every pixel opaque as far as they can tell (a
//   Clear of an opaque colour, a Shadertoy Image pass with its alpha
//   forced, an ISF shader that writes only alpha 1) marks the drawable's
//   frame opaque (lp::cgl::setFrameOpaque); any other frame into the
//   drawable clears the mark. The backend then skips compositing the
//   window's background under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/composer/qc_composition.h"
#include "platform/composer/shaders/display_color_pass.h"
#include "platform/composer/shaders/render_target.h"
#include "platform/composer/value_snapshot.h"
#include "platform/graphics/color_matching.h"
#include "platform/graphics/cg_color_space.h"
#include "platform/graphics/cgl_context.h"

class QCRenderer : public NSObject {
  LP_OBJC_CLASS(QCRenderer)
 public:
  static Ref<QCRenderer> createWithCGLContext(CGLContextObj context, CGLPixelFormatObj pixelFormat,
                                              CGColorSpaceRef colorSpace, QCComposition* composition);
  ~QCRenderer() override;

  BOOL renderAtTime(double time, NSDictionary* arguments);
  BOOL setValue(NSObject* value, NSString* key);
  Ref<NSObject> valueForInputKey(const NSString* key) const;
  Ref<NSObject> valueForOutputKey(NSString* key) const;

  NSArray* inputKeys() const { return composition_->inputKeys(); }
  NSArray* outputKeys() const { return composition_->outputKeys(); }
  // Input key -> attribute dictionary.
  NSDictionary* attributes() const { return composition_->inputAttributes(); }
  // The root patch of the renderer's graph.
  QCPatch* patch() const { return root_.get(); }
  QCComposition* composition() const { return composition_.get(); }
  CGLContextObj CGLContext() const { return context_; }

  // The display's profile changed. Main thread. The table is made on a
  // worker thread and the first frame after it is ready converts with it;
  // a profile that cannot be used is logged once and the frames keep the
  // matching they had.
  void setColorSpace(CGColorSpaceRef colorSpace);
  // Whether frames are matched to the display at all (on unless a
  // composition that does its own colour work turns it off). Any thread.
  void setColorMatchingEnabled(bool enabled) { colorMatchingEnabled_.store(enabled); }
  // Whether the next frame runs the conversion pass (a table is set, or
  // being made, and matching is on). Any thread.
  bool isColorMatching() const { return colorMatchingEnabled_.load() && tableSet_.load(); }
  // The output as one tile of a larger canvas, for a wall of several
  // screens: the composition draws the whole canvas (its frame, and so
  // RENDERSIZE, iResolution and fragment coordinates, are the canvas's) and
  // the output shows the output-sized part whose bottom-left corner is at
  // origin (canvas pixels, y up). A size of 0 x 0 draws at the output's own
  // size. Before the first frame.
  void setCanvas(CGSize size, CGPoint origin) {
    canvasSize_ = size;
    canvasOrigin_ = origin;
  }

  QCRenderer();

 private:
  struct Access;
  struct Slot {
    Ref<NSString> key;
    QCPort* port;
    Ref<NSObject> value;                   // the latest value, under the lock
    bool pending = false;                  // set since the last frame took it
    Ref<NSObject> taking;                  // the frame's copy, outside the lock
    bool takes = false;                    // the frame has a value to set (nil clears the port)
    lp::composer::InputSnapshot snapshot;  // inputs only, under snapshotLock_
  };
  // Slot numbers by key, looked up with a string view of the key.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using SlotIndex = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;
  // The slot of `key` in `index`, or -1: one hash of the key, whatever the
  // number of ports. The keys are fixed when the renderer is made, so
  // finding one takes no lock.
  static std::ptrdiff_t slotIndex(const SlotIndex& index, const NSString* key);
  BOOL renderImpl(double time, NSDictionary* arguments);
  // Tells the context whether the frame just drawn into `framebuffer`
  // (over `output`: x, y, width, height) leaves its drawable opaque.
  void markDrawableOpacity(unsigned framebuffer, const int (&output)[4], bool opaque);
  // Takes a table that setColorSpace has had made, if it is ready. Render
  // thread, context current.
  void takeRebuiltTable();
  BOOL setValueImpl(NSObject* value, NSString* key);

  CGLContextObj context_ = nullptr;
  // The colour space and the bytes of its profile, and the table being
  // made for it: under colorLock_. The pass is the rendering thread's.
  std::mutex colorLock_;
  CGColorSpaceRef colorSpace_ = nullptr;
  std::vector<std::uint8_t> colorProfile_;
  std::future<lp::color::DisplayMatch> colorRebuild_;
  std::unique_ptr<lp::shaders::DisplayColorPass> colorPass_;
  // The whole canvas, drawn before its tile is copied out (start-up; the
  // target is the rendering thread's).
  CGSize canvasSize_{};
  CGPoint canvasOrigin_{};
  std::unique_ptr<lp::shaders::RenderTarget> canvas_;
  std::atomic<bool> colorMatchingEnabled_{true};
  std::atomic<bool> tableSet_{false};
  // A table is being made: lets frames skip colorLock_ otherwise.
  std::atomic<bool> rebuildPending_{false};
  Ref<QCComposition> composition_;
  Ref<QCPatch> root_;
  // Published inputs and outputs in key order; their values are guarded
  // by storeLock_.
  mutable std::mutex storeLock_;
  // Serialises the inputs' snapshots between threads setting one key.
  std::mutex snapshotLock_;
  std::vector<Slot> inputs_;
  std::vector<Slot> outputs_;
  SlotIndex inputIndex_;
  SlotIndex outputIndex_;
  bool rendered_ = false;
};
