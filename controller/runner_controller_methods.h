// The implementations of RunnerController's messages, one function per
// selector in the shape the runtime calls, (self, _cmd, arguments...). They
// live in the file of their concern; runner_controller.cpp binds each to
// its selector in the class's one method table. Nothing else calls them:
// the controller's C++ methods and other code send the message, so that a
// replaced implementation takes effect.
#pragma once

#include "controller/runner_controller.h"

namespace lp::controller {

// startup.cpp
void awakeFromNibImp(id self, SEL);

// frame_loop.cpp
void renderAtTimeImp(id self, SEL, const CVTimeStamp* time);
void renderWithoutProtocolAtTimeImp(id self, SEL, const CVTimeStamp* time);
void updateRenderViewImp(id self, SEL, NSNotification* notification);

// notifications.cpp
void droppedFilesImp(id self, SEL, NSArray* files);
void screenConfigurationChangedImp(id self, SEL, NSNotification* notification);
void applicationWillHideImp(id self, SEL, NSNotification* notification);
void applicationDidHideImp(id self, SEL, NSNotification* notification);
void applicationWillUnhideImp(id self, SEL, NSNotification* notification);
void applicationDidUnhideImp(id self, SEL, NSNotification* notification);
void applicationWillBecomeActiveImp(id self, SEL, NSNotification* notification);
void applicationDidBecomeActiveImp(id self, SEL, NSNotification* notification);
void applicationWillResignActiveImp(id self, SEL, NSNotification* notification);
void applicationDidResignActiveImp(id self, SEL, NSNotification* notification);
void applicationWillTerminateImp(id self, SEL, NSNotification* notification);
void windowWillMoveImp(id self, SEL, NSNotification* notification);
void windowDidMoveImp(id self, SEL, NSNotification* notification);
NSSize windowWillResizeImp(id self, SEL, NSWindow* window, NSSize proposedSize);
void windowDidResizeImp(id self, SEL, NSNotification* notification);
void windowDidBecomeKeyImp(id self, SEL, NSNotification* notification);
void windowDidBecomeMainImp(id self, SEL, NSNotification* notification);
void windowDidResignKeyImp(id self, SEL, NSNotification* notification);
void windowDidResignMainImp(id self, SEL, NSNotification* notification);
void windowWillMiniaturizeImp(id self, SEL, NSNotification* notification);
void windowDidMiniaturizeImp(id self, SEL, NSNotification* notification);
void windowDidExposeImp(id self, SEL, NSNotification* notification);
void windowDidChangeScreenImp(id self, SEL, NSNotification* notification);
void windowWillCloseImp(id self, SEL, NSNotification* notification);

// termination_signals.cpp
void applicationWillFinishLaunchingImp(id self, SEL, NSNotification* notification);

// window_control.cpp
void applyUpdatesImp(id self, SEL);

// source_reload.cpp
void reloadCompositionImp(id self, SEL, QCComposition* composition);

// parameter_panel.cpp
void parametersImp(id self, SEL, NSObject* sender);
void showHelpImp(id self, SEL, NSObject* sender);
BOOL windowShouldCloseImp(id self, SEL, NSObject* window);
void setInputParameterImp(id self, SEL, NSString* key);
void setPreferenceImp(id self, SEL, NSString* key);
BOOL shouldDisplayImp(id self, SEL, QCCompositionParameterView* view, NSString* key, NSDictionary* attributes);
void didChangeImp(id self, SEL, QCCompositionParameterView* view, NSString* key);

}  // namespace lp::controller
