// RunnerController: the player's one controller. The main interface file
// creates it by class name; its awakeFromNib is the whole start-up. After
// start-up it is the delegate of the application, of the main window, of
// the parameter panel and of the parameter view, observes two
// notifications, renders every frame from the display link's callback, and
// applies a conforming composition's outputs on the main thread. It is never
// destroyed; everything it builds lives until the process ends.
//
// The fields keep the declaration order the player's design gives them.
// Each concern lives in its own file: start-up (startup.cpp), the window and
// rendering surface (window_surface.cpp), the frame loop and its clock
// (frame_loop.cpp), notifications (notifications.cpp), window control
// (window_control.cpp), the parameter panel, saved inputs and help
// (parameter_panel.cpp).
//
// Every method below named after a message (awakeFromNib, windowDidMove:
// ...) sends that message through the class's method table, so that a
// replaced implementation takes effect; the table itself, binding each
// selector to its implementation, is in runner_controller.cpp. This header
// and that table are the whole list of what the controller answers.
// pauseRecord, resumeShift and applyPreferenceUpdates are plain C++ calls.
//
// Threads: the main thread runs start-up, every message and applyUpdates;
// the display link's thread runs periodic frames. Frames never overlap (a
// notification frame runs with the link stopped), so what only frames
// touch needs no lock. Beside each field: the lock that guards it where
// two threads share it, "frames" for what only the frame in progress uses,
// "main" for what only the main thread touches after start-up, and
// "start-up" for what is written before the link first runs and only
// read afterwards. dictLock (in outputSwap) and prefsLock are never held
// together, nor while rendering.
#pragma once

#include <memory>

#include "controller/link_clock.h"
#include "controller/midi_input.h"
#include "controller/osc_input.h"
#include "controller/output_swap.h"
#include "platform/appkit/opengl/ns_opengl_context.h"
#include "platform/appkit/opengl/ns_opengl_pixel_format.h"
#include "platform/appkit/views/ns_view.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/foundation/ns_notification.h"
#include "platform/graphics/cgl_context.h"
#include "platform/runtime/os_spin_lock.h"
#include "platform/video/cv_display_link.h"
#include "platform/video/cv_time_stamp.h"

class QCComposition;
class QCRenderer;
class QCCompositionParameterView;
class RunnerView;
class RunnerWindow;

class RunnerController : public NSObject {
  LP_OBJC_CLASS(RunnerController)
 public:
  RunnerController();
  ~RunnerController() override;

  // --- Fields, in declaration order (all zero, false or empty when the
  // interface file creates the object). The design's dictLock and its two
  // output pointers are together in outputSwap, at dictLock's place.
  Ref<QCComposition> composition;         // start-up
  bool _bordered = false;                 // start-up
  CGRect _windowedSize{};                 // main
  bool _isFullScreen = false;             // main
  std::uint32_t _motionLockout = 0;       // main
  Ref<NSDictionary> compositionDict;      // start-up
  bool _pauseWhenUnfocused = false;       // start-up
  double _aspectRatio = 0.0;              // start-up
  lp::controller::OutputSwap outputSwap;  // dictLock and the outputs it guards
  OSSpinLock prefsLock = OS_SPINLOCK_INIT;
  // Its entries change on the main thread; those a frame may read while the
  // link runs are written under dictLock, the rest only while it is stopped.
  Ref<NSMutableDictionary> _winDictInput;       // dictLock while the link runs
  Ref<NSMutableDictionary> _appDictInput;       // main, with the link stopped
  Ref<NSDictionary> _prefs;                     // prefsLock (replaced whole)
  Ref<NSMutableDictionary> args;                // frames
  bool _saveInputParameters = false;            // start-up
  Ref<RunnerWindow> appWindow;                  // start-up
  Ref<RunnerView> runnerView;                   // start-up (its queue: eventQueueLock)
  Ref<NSWindow> parameterWindow;                // start-up; an NSPanel is stored
  Ref<QCCompositionParameterView> qcparamView;  // start-up
  Ref<NSOpenGLPixelFormat> pixelFormat;         // start-up
  Ref<NSOpenGLContext> glContext;               // start-up; current on one thread at a time
  Ref<QCRenderer> renderer;                     // start-up; used by frames
  CVDisplayLinkRef displayLink = nullptr;       // start-up
  double startTime = 0.0;                       // frames, and main with the link stopped
  CVTimeStamp pauseTime{};                      // main
  CGLContextObj cgl_ctx = nullptr;              // start-up
  // The stamp of the newest frame rendered with a valid video time (all
  // zero before the first): a notification frame that the stopped link
  // cannot give a time renders at it.
  CVTimeStamp lastFrameTime{};  // frames, and main with the link stopped
  // The OSC listener when "net.morvane.lw.oscPort" is set (osc_input.h).
  Ref<lp::controller::OscInput> oscInput;  // start-up
  // The MIDI reader when "net.morvane.lw.midi" is true (midi_input.h).
  Ref<lp::controller::MidiInput> midiInput;  // start-up
  // The canvas the window is a tile of ("net.morvane.lw.canvasSize"; a
  // width of 0 when there is none) and the tile's place on it.
  CGSize _canvasSize{};     // start-up
  CGPoint _canvasOrigin{};  // start-up
  // The shared clock when "net.morvane.lw.link" is on (link_clock.h); its
  // render time leaves out what the pauses have left out, linkOffset
  // seconds, and linkPauseSeconds is its reading at the last pause record.
  std::unique_ptr<lp::controller::LinkClock> linkClock;  // start-up; safe on any thread
  double linkOffset = 0.0;                               // frames, and main with the link stopped
  double linkPauseSeconds = 0.0;                         // main

  // --- Start-up (startup.cpp, window_surface.cpp)
  void awakeFromNib();

  // --- Frame loop (frame_loop.cpp)
  void renderAtTime(const CVTimeStamp* time);
  void renderWithoutProtocolAtTime(const CVTimeStamp* time);
  void updateRenderView(NSNotification* notification);
  // The composition clock's two operations, invoked by the notification
  // handlers with a time stamp just read from the link. The pause record
  // copies the whole stamp into pauseTime. The resume shift moves startTime
  // forward by the video time since the pause record; a stamp (either one)
  // without a valid video time or with a time scale of 0 shifts nothing, and
  // startTime never becomes infinite or NaN. With the shared clock they do
  // the same to linkOffset, on the shared clock's seconds: the session's
  // timeline runs on through a pause, and the player's render time lags it
  // by the paused time.
  void pauseRecord(const CVTimeStamp& now);
  void resumeShift(const CVTimeStamp& now);

  // --- Notifications (notifications.cpp; applicationWillFinishLaunching:
  // in termination_signals.cpp)
  void droppedFiles(NSArray* files);
  void screenConfigurationChanged(NSNotification* notification);
  void applicationWillFinishLaunching(NSNotification* notification);
  void applicationWillHide(NSNotification* notification);
  void applicationDidHide(NSNotification* notification);
  void applicationWillUnhide(NSNotification* notification);
  void applicationDidUnhide(NSNotification* notification);
  void applicationWillBecomeActive(NSNotification* notification);
  void applicationDidBecomeActive(NSNotification* notification);
  void applicationWillResignActive(NSNotification* notification);
  void applicationDidResignActive(NSNotification* notification);
  void applicationWillTerminate(NSNotification* notification);
  void windowWillMove(NSNotification* notification);
  void windowDidMove(NSNotification* notification);
  NSSize windowWillResize(NSWindow* window, NSSize proposedSize);
  void windowDidResize(NSNotification* notification);
  void windowDidBecomeKey(NSNotification* notification);
  void windowDidBecomeMain(NSNotification* notification);
  void windowDidResignKey(NSNotification* notification);
  void windowDidResignMain(NSNotification* notification);
  void windowWillMiniaturize(NSNotification* notification);
  void windowDidMiniaturize(NSNotification* notification);
  void windowDidExpose(NSNotification* notification);
  void windowDidChangeScreen(NSNotification* notification);
  void windowWillClose(NSNotification* notification);

  // --- Window control (window_control.cpp)
  void applyUpdates();
  // The preference part of applyUpdates alone: the newest application
  // output's "applicationPreferences" written where they differ from the
  // snapshot, the snapshot refreshed once. The termination runs it after its
  // last frame, whose own applyUpdates would come too late. Main thread.
  void applyPreferenceUpdates();

  // --- Parameter panel, saved inputs and help (parameter_panel.cpp)
  void parameters(NSObject* sender);
  void showHelp(NSObject* sender);
  BOOL windowShouldClose(NSObject* window);
  void setInputParameterFromPreferenceKey(NSString* key);
  void setPreferenceFromInputParameterKey(NSString* key);
  BOOL compositionParameterViewShouldDisplayParameterWithKey(QCCompositionParameterView* view, NSString* key,
                                                             NSDictionary* attributes);
  void compositionParameterViewDidChangeParameterWithKey(QCCompositionParameterView* view, NSString* key);
};

// The display link's output callback: one frame, in its own autorelease
// pool, through the render entry of the implementation cache. Notification
// frames call it directly on the main thread (the link stopped), with no
// current time stamp and no output-flags pointer. Reads only outputTime
// and the context, the controller. Before start-up has chosen a render
// entry it renders nothing. Always answers 0.
CVReturn RunnerDisplayLinkCallback(CVDisplayLinkRef displayLink, const CVTimeStamp* now, const CVTimeStamp* outputTime,
                                   CVOptionFlags flagsIn, CVOptionFlags* flagsOut, void* context);

namespace lp::controller {
// The white-label operation: every non-editable NSTextField (exactly that
// class, no subclass) below view, depth-first, gets white text, so that the
// parameter view's labels read on the HUD panel's dark background. The view
// passed in is left as it is. (parameter_panel.cpp)
void whiteLabels(NSView* view);
}  // namespace lp::controller
