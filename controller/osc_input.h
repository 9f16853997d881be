// Published inputs steered over OSC: with "net.morvane.lw.oscPort" set, a
// UDP socket on that port (bound to 127.0.0.1 unless
// "net.morvane.lw.oscAddress" names another numeric address) takes
// "/input/<key>" messages. A message with arguments of the input's kind sets
// the input; one without arguments asks for its value, which is answered to
// the sender from the same port.
//
// Threads: a receiving thread of its own parses datagrams and keeps, per
// input, only the newest value (and per sender and input one pending
// question), under pendingLock_; it wakes the main thread once for whatever
// has gathered. The main thread writes the values between frames through the
// renderer's input write and the parameter view's change notice, so the
// panel shows them and saving keeps them, exactly as a panel edit.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/ns_object.h"
#include "platform/runtime/ref.h"

class RunnerController;
class NSDictionary;

namespace lp::controller {

class OscInput : public NSObject {
  LP_OBJC_CLASS(OscInput)
 public:
  // The kinds of input OSC can set, with the arguments each takes.
  enum class Kind { Number, Index, Boolean, Color, Point, String };

  // Main thread, once the renderer and the panel exist. Nil when the
  // option is absent, or (after one line on standard error) when it or the
  // address is unusable or the socket cannot be bound.
  static Ref<OscInput> start(RunnerController& c);
  ~OscInput() override;
  // Main thread: no more listening, and a wake still queued finds no
  // controller to write to.
  void stop();

  // The port the socket is bound to.
  std::uint16_t port() const { return port_; }
  // The most values and questions that waited at once: at most one value
  // per input and kMaxQuestions questions, however many messages arrive.
  std::size_t mostPending() const { return mostPending_.load(); }

  // Main thread: the gathered values written, the questions answered.
  void applyPending();

  static constexpr std::size_t kMaxQuestions = 64;

 private:
  struct Value {
    Kind kind = Kind::Number;
    double numbers[4] = {0, 0, 0, 0};
    std::string text;
  };
  struct Question {
    std::string key;
    sockaddr_storage from{};
    socklen_t fromLength = 0;
  };

  void receive();
  void handleDatagram(const char* data, std::size_t size, const sockaddr_storage& from, socklen_t fromLength,
                      int depth);
  void handleMessage(const char* data, std::size_t size, const sockaddr_storage& from, socklen_t fromLength);
  void drop(const std::string& what);
  void wakeMainThread();
  void answer(const Question& question);

  RunnerController* controller_ = nullptr;  // lives as long as the process
  std::map<std::string, Kind> kinds_;       // written before the thread starts, then only read
  int socket_ = -1;
  int stopFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;

  std::mutex pendingLock_;
  std::map<std::string, Value> values_;  // pendingLock_
  std::vector<Question> questions_;      // pendingLock_
  bool wakeQueued_ = false;              // pendingLock_
  std::atomic<std::size_t> mostPending_{0};

  std::mutex logLock_;
  std::chrono::steady_clock::time_point lastLog_{};  // logLock_
  bool logged_ = false;                              // logLock_
  std::size_t unlogged_ = 0;                         // logLock_
};

}  // namespace lp::controller
