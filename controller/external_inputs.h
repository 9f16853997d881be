// Published inputs set from outside the player (OSC, MIDI): what every such
// steering shares. The inputs it may set are those a panel would list, read
// once when it is made; each receiving thread hands values in with post(),
// which keeps per input only the newest one, so however fast they come, at
// most one value per input waits and one wake is queued on the main thread,
// and the main thread wakes for them at most kWakeInterval apart.
// There applyPending writes them between frames through the renderer's
// input write and the parameter view's change notice, so the panel shows
// them and saving keeps them, exactly as a panel edit.
//
// Threads: post(), wake(), drop() and the readings of inputs() from any
// thread; pending values under pendingLock_, the log's state under
// logLock_; inputs_ is written before any receiver starts and then only
// read. applyPending() and detach() on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/runtime/ns_object.h"
#include "platform/runtime/ref.h"

class RunnerController;

namespace lp::controller {

class ExternalInputs : public NSObject {
  LP_OBJC_CLASS(ExternalInputs)
 public:
  // The kinds of input set from outside.
  enum class Kind { Number, Index, Boolean, Color, Point, String };
  struct Input {
    Kind kind = Kind::Number;
    // The input's own range, when its attributes give one; for an index
    // with menu items and no maximum, the last item.
    std::optional<double> minimum, maximum;
  };
  struct Value {
    Kind kind = Kind::Number;
    double numbers[4] = {0, 0, 0, 0};
    std::string text;
  };

  // Main thread, once the renderer and the panel exist. `subsystem` names
  // the steering in log lines ("OSC", "MIDI").
  static Ref<ExternalInputs> create(RunnerController& c, std::string subsystem);

  // The inputs that may be set, by key.
  const std::map<std::string, Input>& inputs() const { return inputs_; }
  const Input* input(const std::string& key) const;

  // Any thread: the newest value for key, written at the next applyPending.
  void post(const std::string& key, Value value);
  // Any thread: an applyPending queued (once) for work of the steering's
  // own that afterApply does.
  void wake();
  // Any thread: "Lumenplay: <subsystem>: dropped <what>", at most one line a
  // second; the line after a quiet spell counts what went unlogged.
  void drop(const std::string& what);
  // What the steering does on the main thread after each applyPending's
  // values are written. Set before any receiver starts.
  void setAfterApply(std::function<void()> work) { afterApply_ = std::move(work); }

  // The least time between two applyPending runs: a frame takes at most
  // one value per input anyway, so waking more often than twice a frame at
  // 60 Hz only costs the main thread time.
  static constexpr std::chrono::microseconds kWakeInterval{8333};

  // The most values that waited at once: at most one per input.
  std::size_t mostPending() const { return mostPending_.load(); }

  // Main thread: the gathered values written, then afterApply.
  void applyPending();
  // Main thread: a wake still queued finds no controller to write to.
  void detach() { controller_ = nullptr; }
  RunnerController* controller() const { return controller_; }

 private:
  void wakeLocked();

  RunnerController* controller_ = nullptr;  // lives as long as the process
  std::string subsystem_;
  std::map<std::string, Input> inputs_;
  std::function<void()> afterApply_;

  std::mutex pendingLock_;
  std::map<std::string, Value> values_;                // pendingLock_
  bool wakeQueued_ = false;                            // pendingLock_
  std::chrono::steady_clock::time_point appliedAt_{};  // pendingLock_: the newest applyPending's start
  std::atomic<std::size_t> mostPending_{0};

  std::mutex logLock_;
  std::chrono::steady_clock::time_point lastLog_{};  // logLock_
  bool logged_ = false;                              // logLock_
  std::size_t unlogged_ = 0;                         // logLock_
};

}  // namespace lp::controller
