#include "controller/runner_controller.h"

#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_renderer.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

// The messages RunnerController answers are added to its class by the file
// of each concern, when the program starts.
LP_DEFINE_CLASS(RunnerController, NSObject)

RunnerController::RunnerController() = default;

// The controller lives until the process ends; this runs only in tests.
RunnerController::~RunnerController() {
  if (_winDictOutput) _winDictOutput->release();
  if (_appDictOutput) _appDictOutput->release();
}
