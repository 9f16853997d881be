#include "controller/termination_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "controller/runner_controller.h"
#include "controller/runner_controller_methods.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Signals that came, counted by the handler. Lock-free, so the handler may
// touch it.
std::atomic<int> gSignalCount{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> gUnderway{false};
std::atomic<bool> gSaved{false};  // the closing actions have synchronised the defaults
// The application, once its event loop is about to run: only then can it
// hear terminate:. Until then a signal waits in gPending.
std::atomic<NSApplication*> gApp{nullptr};
std::atomic<bool> gPending{false};

// How long the main thread has to get as far as synchronising the defaults
// after a signal, and then to end the process (a fade may still run),
// before the watcher ends it itself.
constexpr auto kReachDeadline = std::chrono::seconds(3);
constexpr auto kFinishDeadline = std::chrono::seconds(10);

// The self-pipe: the handler writes, the watcher reads. Written once by the
// main thread before the first handler is installed.
int gPipe[2] = {-1, -1};
bool gInstalled = false;  // main thread

extern "C" void onTerminationSignal(int signo) {
  const int savedErrno = errno;
  if (gSignalCount.fetch_add(1, std::memory_order_relaxed) > 0) {
    // Asked twice: the user means it. The signal's default action ends the
    // process as soon as this handler returns (the signal is blocked while
    // it runs, so the raised one waits until then).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signo, &fallback, nullptr);
    raise(signo);
  } else {
    const char byte = static_cast<char>(signo);
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
  }
  errno = savedErrno;
}

void askToTerminate(NSApplication* app) {
  lp::AutoreleaseScope scope;
  lp::performSelectorOnMainThread(app, LP_SEL("terminate:"), nullptr, NO);
}

// The main thread may be held by a start-up that reads a huge stub or by a
// shader that compiles for minutes: a signal must end the process all the
// same. What the user changed is written from here, then the signal's own
// default action ends the process with the signal's status.
[[noreturn]] void endFromWatcher(int signo) {
  NSUserDefaults::synchronizeStandardUserDefaultsIfLoaded();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signo, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signo);
  _exit(128 + signo);  // not reached for a signal whose default ends the process
}

// Waits until pred holds or the deadline passes; true when it held.
template <class Pred>
bool waitFor(Pred pred, std::chrono::steady_clock::time_point deadline) {
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The watcher: turns the first signal into terminate: on the main thread,
// and ends the process itself when the main thread does not get there in
// time. It starts with every signal blocked, so its read is never cut short.
void watchSignals() {
  for (;;) {
    char byte = 0;
    const ssize_t n = read(gPipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A termination already under way (the Quit command, the window closed)
    // keeps this signal as the first of two; asking again would end the
    // process in the middle of its closing actions.
    if (gUnderway.load()) continue;
    const auto signalled = std::chrono::steady_clock::now();
    // Before the event loop runs, the request waits for it; whichever of
    // this thread and the starting loop takes the pending request asks.
    gPending.store(true);
    if (NSApplication* app = gApp.load(); app && gPending.exchange(false)) askToTerminate(app);
    // The final frame may be held as long as any other (the display link
    // waits for a frame in progress), so the deadline holds until the
    // defaults are written.
    if (!waitFor([] { return gSaved.load(); }, signalled + kReachDeadline)) endFromWatcher(byte);
    // A fade back from black takes its time, within reason; the process
    // ends with it.
    std::this_thread::sleep_until(signalled + kFinishDeadline);
    endFromWatcher(byte);
  }
}

}  // namespace

namespace lp::controller {

// The application sends its delegate applicationWillFinishLaunching: as its
// event loop starts: from then on a terminate: on the main thread is heard.
void applicationWillFinishLaunchingImp(id, SEL, NSNotification*) {
  installTerminationSignals();
  gApp.store(NSApp);
  if (gPending.exchange(false)) askToTerminate(NSApp);
}

void installTerminationSignals() {
  if (gInstalled) return;
  if (pipe2(gPipe, O_CLOEXEC) != 0) return;                         // no pipe: the signals keep their default action
  fcntl(gPipe[1], F_SETFL, fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);  // the handler never blocks
  gInstalled = true;
  sigset_t all, previousMask;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previousMask);
  std::thread(watchSignals).detach();
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : kTerminationSignals) {
    // A signal the program was started to ignore (SIGHUP under nohup)
    // stays ignored.
    struct sigaction previous {};
    if (sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signo, &action, nullptr);
  }
}

bool terminationSignalsInstalled() { return gInstalled; }

void noteTerminationUnderway() { gUnderway.store(true); }

void noteTerminationSaved() { gSaved.store(true); }

bool terminationUnderway() { return gUnderway.load(); }

void resetTerminationForTesting() {
  gUnderway.store(false);
  gSaved.store(false);
  gSignalCount.store(0);
  gPending.store(false);
}

}  // namespace lp::controller
