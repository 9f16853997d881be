#include "controller/runner_controller.h"

#include "platform/appkit/app/ns_application.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_renderer.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

// The messages RunnerController answers are added to its class by the file
// of each concern, when the program starts.
LP_DEFINE_CLASS(RunnerController, NSObject)

RunnerController::RunnerController() = default;

// The controller lives until the process ends; this runs only in tests,
// which let go of what still names it. The renderer deletes its GL objects
// with its context current, so whatever holds the renderer lets go of it
// before the context goes.
RunnerController::~RunnerController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (NSApp->delegate() == this) NSApp->setDelegate(nullptr);
  if (displayLink) CVDisplayLinkRelease(displayLink);  // stops it first
  displayLink = nullptr;
  if (appWindow) appWindow->setDelegate(nullptr);
  if (parameterWindow) parameterWindow->setDelegate(nullptr);
  parameterWindow = nullptr;
  qcparamView = nullptr;
  renderer = nullptr;
  glContext = nullptr;
  if (_winDictOutput) _winDictOutput->release();
  if (_appDictOutput) _appDictOutput->release();
}
