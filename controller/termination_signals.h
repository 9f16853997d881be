// Termination from outside the program. A service manager or a logout
// sends SIGTERM, a terminal SIGINT (Ctrl+C) and SIGHUP (when it closes).
// Each asks the application to terminate exactly as the Quit command does
// (terminate: to the application, on the main thread), so the composition
// gets its "applicationWillTerminate" frame and the user defaults are
// synchronised. A second signal while that termination is under way ends
// the process at once, by the signal's own default action.
//
// How a signal reaches the main thread: the handler only counts the signal
// and writes one byte to a pipe (both async-signal-safe); a watcher thread
// blocked on the pipe's other end queues terminate: on the main run loop,
// which wakes it. Handlers are process-wide, so it does not matter which
// thread the signal lands on (the display link's, Mesa's workers).
//
// The handlers are installed before the process reads its first file, and
// quitting is bounded: a signal that comes before the event loop runs is
// held until it does; and when the main thread has not synchronised the
// defaults in its closing actions 3 s after the signal (held by a long
// start-up or a shader compiling), or has not finished 10 s after it, the watcher synchronises the user
// defaults itself and ends the process with the signal's status.
//
// The termination state lives here too: the controller's final handler
// notes when the termination has begun, and every other handler does
// nothing from then on.
#pragma once

namespace lp::controller {

// Main thread, before anything else reads a file. Installs the handlers
// and starts the watcher; later calls do nothing. The player's main calls
// it first; the controller calls it again when the application's event
// loop is about to start, which is when signals begin to ask for
// terminate:.
void installTerminationSignals();
bool terminationSignalsInstalled();

// The closing actions have synchronised the user defaults: what is left
// (a fade) may take longer than a signal waits for the rest. Main thread.
void noteTerminationSaved();

// The application's termination has begun (applicationWillTerminate: is
// running): no notification frame follows the final one, and a signal
// from now on only counts toward ending the process at once. Main thread.
void noteTerminationUnderway();
// Any thread.
bool terminationUnderway();

// Test hook, main thread: forget that a termination began and that
// signals came, so that one test process can play several terminations.
void resetTerminationForTesting();

}  // namespace lp::controller
