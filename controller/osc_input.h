// Published inputs steered over OSC: with "net.morvane.lw.oscPort" set, a
// UDP socket on that port (bound to 127.0.0.1 unless
// "net.morvane.lw.oscAddress" names another numeric address) takes
// "/input/<key>" messages. A message with arguments of the input's kind sets
// the input; one without arguments asks for its value, which is answered to
// the sender from the same port.
//
// Threads: a receiving thread of its own parses datagrams and hands each
// value to the shared external-input sink (external_inputs.h), which keeps
// the newest per input and writes it on the main thread between frames as
// a panel edit; per sender and input one pending question waits under
// questionLock_, and is answered on the main thread after the values.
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

#include "controller/external_inputs.h"
#include "platform/runtime/ns_object.h"
#include "platform/runtime/ref.h"

class RunnerController;
class NSDictionary;

namespace lp::controller {

class OscInput : public NSObject {
  LP_OBJC_CLASS(OscInput)
 public:
  // The kinds of input OSC can set, with the arguments each takes.
  using Kind = ExternalInputs::Kind;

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
  // The most values that waited at once: at most one per input, however
  // many messages arrive (and at most kMaxQuestions questions wait).
  std::size_t mostPending() const { return inputs_->mostPending(); }

  static constexpr std::size_t kMaxQuestions = 64;

 private:
  using Value = ExternalInputs::Value;
  struct Question {
    std::string key;
    sockaddr_storage from{};
    socklen_t fromLength = 0;
  };

  void receive();
  void handleDatagram(const char* data, std::size_t size, const sockaddr_storage& from, socklen_t fromLength,
                      int depth);
  void handleMessage(const char* data, std::size_t size, const sockaddr_storage& from, socklen_t fromLength);
  void drop(const std::string& what) { inputs_->drop(what); }
  // Main thread, after the values: the questions answered.
  void answerQuestions();
  void answer(const Question& question);

  Ref<ExternalInputs> inputs_;  // made before the thread starts
  int socket_ = -1;
  int stopFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;

  std::mutex questionLock_;
  std::vector<Question> questions_;  // questionLock_
};

}  // namespace lp::controller
