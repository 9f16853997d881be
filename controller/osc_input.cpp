#include "controller/osc_input.h"

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "controller/runner_controller.h"
#include "platform/appkit/media/ns_color.h"
#include "package/composition_options.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp::controller {
namespace {

constexpr std::string_view kInputPrefix = "/input/";
// The largest datagram UDP carries.
constexpr std::size_t kDatagramBytes = 65536;
// Bundles inside bundles go this deep; deeper ones are dropped.
constexpr int kDeepestBundle = 4;

using Kind = OscInput::Kind;

bool isNumeric(char type) { return type == 'f' || type == 'd' || type == 'i' || type == 'h'; }

// liblo's arguments lie at the message's four-byte alignment, below that
// of its lo_arg union: they are read byte for byte, never through the union.
template <typename T>
T argumentAs(const lo_arg* arg) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(arg), sizeof value);
  return value;
}

double numberOf(char type, const lo_arg* arg) {
  switch (type) {
    case 'f':
      return argumentAs<float>(arg);
    case 'd':
      return argumentAs<double>(arg);
    case 'i':
      return argumentAs<std::int32_t>(arg);
    case 'h':
      return static_cast<double>(argumentAs<std::int64_t>(arg));
  }
  return 0;
}

std::string describeSender(const sockaddr_storage& from) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (from.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, host, sizeof host);
  } else if (from.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, host, sizeof host);
  }
  return host;
}

}  // namespace

LP_DEFINE_CLASS(OscInput, NSObject)

Ref<OscInput> OscInput::start(RunnerController& c) {
  const NSDictionary* options = c.compositionDict;
  const NSObject* portOption = options ? options->objectForKey(lp::options::oscPort()) : nullptr;
  if (!portOption) return nullptr;
  const auto* portNumber = lp::as<NSNumber>(portOption);
  const double wanted = portNumber && !portNumber->isBoolean() ? portNumber->doubleValue() : -1;
  if (!(wanted >= 1 && wanted <= 65535 && wanted == std::floor(wanted))) {
    NSLog("Lumenplay: OSC: %@ must be a port from 1 to 65535; OSC stays off", lp::options::oscPort());
    return nullptr;
  }
  std::string address = "127.0.0.1";
  if (const NSObject* named = options->objectForKey(lp::options::oscAddress())) {
    const auto* text = lp::as<NSString>(named);
    if (!text || text->length() == 0) {
      NSLog("Lumenplay: OSC: %@ must be a numeric address; OSC stays off", lp::options::oscAddress());
      return nullptr;
    }
    address = text->str();
  }
  const std::string port = std::to_string(static_cast<int>(wanted));

  // Only a numeric address: the option never waits on a name service.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    NSLog("Lumenplay: OSC: \"%s\" is no numeric address; OSC stays off", address.c_str());
    return nullptr;
  }
  const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    NSLog("Lumenplay: OSC: cannot listen on %s port %s: %s; OSC stays off", address.c_str(), port.c_str(),
          std::strerror(errno));
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    return nullptr;
  }
  freeaddrinfo(found);

  Ref<OscInput> osc = makeRef<OscInput>();
  osc->inputs_ = ExternalInputs::create(c, "OSC");
  osc->socket_ = fd;
  osc->port_ = static_cast<std::uint16_t>(wanted);
  osc->stopFd_ = eventfd(0, EFD_CLOEXEC);
  osc->inputs_->setAfterApply([raw = osc.get()] { raw->answerQuestions(); });
  osc->thread_ = std::thread([raw = osc.get()] { raw->receive(); });
  return osc;
}

OscInput::~OscInput() { stop(); }

void OscInput::stop() {
  if (inputs_) inputs_->detach();
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) != sizeof one) {
      // Without the wake the thread still ends at its next datagram; the
      // socket is shut down to make that now.
      shutdown(socket_, SHUT_RDWR);
    }
    thread_.join();
  }
  if (socket_ >= 0) close(socket_);
  if (stopFd_ >= 0) close(stopFd_);
  socket_ = stopFd_ = -1;
}

void OscInput::receive() {
  std::vector<char> buffer(kDatagramBytes);
  pollfd fds[2] = {{socket_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      continue;
    }
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t size =
        recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (size <= 0) continue;
    handleDatagram(buffer.data(), static_cast<std::size_t>(size), from, fromLength, 0);
  }
}

void OscInput::handleDatagram(const char* data, std::size_t size, const sockaddr_storage& from, socklen_t fromLength,
                              int depth) {
  static constexpr char kBundle[] = "#bundle";
  if (size >= 8 && std::memcmp(data, kBundle, sizeof kBundle) == 0) {
    // A bundle's time tag is not waited for: each element counts at once.
    if (depth >= kDeepestBundle) return drop("a bundle nested too deep");
    std::size_t at = 16;
    while (at + 4 <= size) {
      std::uint32_t length;
      std::memcpy(&length, data + at, 4);
      length = ntohl(length);
      at += 4;
      if (length > size - at || length % 4 != 0) return drop("a bundle that does not add up");
      handleDatagram(data + at, length, from, fromLength, depth + 1);
      at += length;
    }
    return;
  }
  handleMessage(data, size, from, fromLength);
}

void OscInput::handleMessage(const char* data, std::size_t size, const sockaddr_storage& from, socklen_t fromLength) {
  // liblo only reads the datagram; the message it makes holds a copy.
  void* bytes = const_cast<char*>(data);
  const char* pathStart = lo_get_path(bytes, static_cast<ssize_t>(size));
  int result = 0;
  lo_message message = pathStart ? lo_message_deserialise(bytes, size, &result) : nullptr;
  if (!message) return drop("a datagram that is no OSC message");
  const std::string path = pathStart;
  const auto freeMessage = [&] { lo_message_free(message); };
  if (!path.starts_with(kInputPrefix)) {
    freeMessage();
    return drop("\"" + path + "\": only /input/<key> is understood");
  }
  const std::string key = path.substr(kInputPrefix.size());
  const ExternalInputs::Input* input = inputs_->input(key);
  if (!input) {
    freeMessage();
    return drop("\"" + path + "\": no input \"" + key + "\" is published");
  }
  const int count = lo_message_get_argc(message);
  const char* types = lo_message_get_types(message);
  lo_arg** args = lo_message_get_argv(message);

  if (count == 0) {
    freeMessage();
    {
      std::lock_guard lock(questionLock_);
      for (const Question& q : questions_) {
        if (q.key == key && q.fromLength == fromLength && std::memcmp(&q.from, &from, fromLength) == 0) return;
      }
      if (questions_.size() >= kMaxQuestions) return;
      questions_.push_back(Question{key, from, fromLength});
    }
    inputs_->wake();
    return;
  }

  Value value;
  value.kind = input->kind;
  bool fits = false;
  const auto numbers = [&](int wanted) {
    if (count != wanted) return false;
    for (int i = 0; i < wanted; ++i) {
      if (!isNumeric(types[i])) return false;
      value.numbers[i] = numberOf(types[i], args[i]);
      if (!std::isfinite(value.numbers[i])) return false;
    }
    return true;
  };
  switch (value.kind) {
    case Kind::Number:
    case Kind::Index:
      fits = numbers(1);
      break;
    case Kind::Boolean:
      if (count == 1 && (types[0] == 'T' || types[0] == 'F')) {
        value.numbers[0] = types[0] == 'T' ? 1 : 0;
        fits = true;
      } else {
        // Desks send a switch as 0 or 1.
        fits = numbers(1);
      }
      break;
    case Kind::Color:
      fits = numbers(4);
      break;
    case Kind::Point:
      fits = numbers(2);
      break;
    case Kind::String:
      fits = count == 1 && (types[0] == 's' || types[0] == 'S');
      if (fits) value.text = reinterpret_cast<const char*>(args[0]);
      break;
  }
  const std::string given = types;
  freeMessage();
  if (!fits) return drop("\"" + path + "\" with arguments \"" + given + "\" does not fit the input");

  inputs_->post(key, std::move(value));
}

void OscInput::answerQuestions() {
  std::vector<Question> questions;
  {
    std::lock_guard lock(questionLock_);
    questions.swap(questions_);
  }
  for (const Question& q : questions) answer(q);
}

void OscInput::answer(const Question& question) {
  const Ref<NSString> key = NSString::create(question.key);
  const Ref<NSObject> value = inputs_->controller()->renderer->valueForInputKey(key);
  lo_message reply = lo_message_new();
  switch (inputs_->input(question.key)->kind) {
    case Kind::Number:
      lo_message_add_float(reply, lp::floatValue(value));
      break;
    case Kind::Index:
      lo_message_add_int32(reply, lp::intValue(value));
      break;
    case Kind::Boolean:
      if (lp::boolValue(value)) {
        lo_message_add_true(reply);
      } else {
        lo_message_add_false(reply);
      }
      break;
    case Kind::Color: {
      CGFloat rgba[4] = {0, 0, 0, 0};
      if (const auto* color = lp::as<NSColor>(value.get())) color->getRed(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
      for (CGFloat component : rgba) lo_message_add_float(reply, static_cast<float>(component));
      break;
    }
    case Kind::Point: {
      const auto* point = lp::as<NSArray>(value.get());
      for (NSUInteger i = 0; i < 2; ++i) {
        lo_message_add_float(reply, point && point->count() > i ? lp::floatValue(point->objectAtIndex(i)) : 0.0f);
      }
      break;
    }
    case Kind::String: {
      const auto* text = lp::as<NSString>(value.get());
      lo_message_add_string(reply, text ? text->UTF8String() : "");
      break;
    }
  }
  const std::string path = std::string(kInputPrefix) + question.key;
  std::size_t length = 0;
  void* bytes = lo_message_serialise(reply, path.c_str(), nullptr, &length);
  lo_message_free(reply);
  if (!bytes) return;
  if (sendto(socket_, bytes, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&question.from),
             question.fromLength) < 0) {
    drop("the answer to " + describeSender(question.from) + ": " + std::strerror(errno));
  }
  std::free(bytes);
}

}  // namespace lp::controller
