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

#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "package/composition_options.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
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

// The kind OSC sets for an input the panel would list, if it sets that
// type at all (images come only from files dropped on the panel).
bool kindOf(const NSDictionary* attributes, Kind* kind) {
  const NSObject* type = attributes ? attributes->objectForKey(QCPortAttributeTypeKey) : nullptr;
  if (!type) return false;
  if (type->isEqual(QCPortTypeNumber))
    *kind = Kind::Number;
  else if (type->isEqual(QCPortTypeIndex))
    *kind = Kind::Index;
  else if (type->isEqual(QCPortTypeBoolean))
    *kind = Kind::Boolean;
  else if (type->isEqual(QCPortTypeColor))
    *kind = Kind::Color;
  else if (type->isEqual(QCPortTypeString))
    *kind = Kind::String;
  else if (type->isEqual(QCPortTypeStructure) && QCCompositionParameterView::isPointInput(attributes))
    *kind = Kind::Point;
  else
    return false;
  return true;
}

// A number kept within the input's own range, as the panel's slider keeps
// a typed one.
double withinRange(const NSDictionary* attributes, double value) {
  const NSObject* low = attributes ? attributes->objectForKey(QCPortAttributeMinimumValueKey) : nullptr;
  const NSObject* high = attributes ? attributes->objectForKey(QCPortAttributeMaximumValueKey) : nullptr;
  if (lp::as<NSNumber>(low)) value = std::max(value, lp::doubleValue(low));
  if (lp::as<NSNumber>(high)) value = std::min(value, lp::doubleValue(high));
  return value;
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

LP_DEFINE_CLASS(OscInput, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "applyPending", lp::rt::impOf<&OscInput::applyPending>(), "v@:");
})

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
  osc->controller_ = &c;
  osc->socket_ = fd;
  osc->port_ = static_cast<std::uint16_t>(wanted);
  osc->stopFd_ = eventfd(0, EFD_CLOEXEC);
  // The inputs a panel would list, whether or not there is one.
  if (const NSDictionary* all = c.renderer ? c.renderer->attributes() : nullptr) {
    const Ref<NSArray> keys = all->allKeys();
    for (const Ref<NSObject>& item : *keys) {
      auto* key = lp::as<NSString>(item.get());
      const auto* attributes = lp::as<NSDictionary>(all->objectForKey(key));
      Kind kind;
      if (!key ||
          !c.compositionParameterViewShouldDisplayParameterWithKey(nullptr, key,
                                                                   const_cast<NSDictionary*>(attributes)) ||
          !kindOf(attributes, &kind)) {
        continue;
      }
      osc->kinds_.emplace(key->str(), kind);
    }
  }
  osc->thread_ = std::thread([raw = osc.get()] { raw->receive(); });
  return osc;
}

OscInput::~OscInput() { stop(); }

void OscInput::stop() {
  controller_ = nullptr;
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
  const auto kind = kinds_.find(key);
  if (kind == kinds_.end()) {
    freeMessage();
    return drop("\"" + path + "\": no input \"" + key + "\" is published");
  }
  const int count = lo_message_get_argc(message);
  const char* types = lo_message_get_types(message);
  lo_arg** args = lo_message_get_argv(message);

  if (count == 0) {
    freeMessage();
    std::lock_guard lock(pendingLock_);
    for (const Question& q : questions_) {
      if (q.key == key && q.fromLength == fromLength && std::memcmp(&q.from, &from, fromLength) == 0) return;
    }
    if (questions_.size() >= kMaxQuestions) return;
    questions_.push_back(Question{key, from, fromLength});
    mostPending_.store(std::max(mostPending_.load(), values_.size() + questions_.size()));
    wakeMainThread();
    return;
  }

  Value value;
  value.kind = kind->second;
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

  std::lock_guard lock(pendingLock_);
  values_.insert_or_assign(key, std::move(value));
  mostPending_.store(std::max(mostPending_.load(), values_.size() + questions_.size()));
  wakeMainThread();
}

// Under pendingLock_: one wake is queued until the main thread has taken
// what gathered, however many messages arrive meanwhile.
void OscInput::wakeMainThread() {
  if (wakeQueued_) return;
  wakeQueued_ = true;
  lp::performSelectorOnMainThread(this, LP_SEL("applyPending"), nullptr, NO);
}

void OscInput::drop(const std::string& what) {
  std::lock_guard lock(logLock_);
  const auto now = std::chrono::steady_clock::now();
  if (logged_ && now - lastLog_ < std::chrono::seconds(1)) {
    ++unlogged_;
    return;
  }
  if (unlogged_ > 0) {
    NSLog("Lumenplay: OSC: dropped %s (and %zu more since the last line)", what.c_str(), unlogged_);
  } else {
    NSLog("Lumenplay: OSC: dropped %s", what.c_str());
  }
  logged_ = true;
  lastLog_ = now;
  unlogged_ = 0;
}

void OscInput::applyPending() {
  std::map<std::string, Value> values;
  std::vector<Question> questions;
  {
    std::lock_guard lock(pendingLock_);
    values.swap(values_);
    questions.swap(questions_);
    wakeQueued_ = false;
  }
  if (!controller_ || !controller_->renderer) return;
  RunnerController& c = *controller_;
  lp::AutoreleaseScope scope;
  const NSDictionary* all = c.renderer->attributes();
  for (auto& [name, v] : values) {
    const Ref<NSString> key = NSString::create(name);
    const auto* attributes = lp::as<NSDictionary>(all ? all->objectForKey(key) : nullptr);
    Ref<NSObject> object;
    switch (v.kind) {
      case Kind::Number:
        object = NSNumber::numberWithDouble(withinRange(attributes, v.numbers[0]));
        break;
      case Kind::Index:
        object =
            NSNumber::numberWithLongLong(static_cast<long long>(std::llround(withinRange(attributes, v.numbers[0]))));
        break;
      case Kind::Boolean:
        object = NSNumber::numberWithBool(v.numbers[0] != 0);
        break;
      case Kind::Color:
        object = NSColor::colorWithCalibratedRed(v.numbers[0], v.numbers[1], v.numbers[2], v.numbers[3]);
        break;
      case Kind::Point:
        object = NSArray::arrayWithObjects(
            {NSNumber::numberWithDouble(v.numbers[0]).get(), NSNumber::numberWithDouble(v.numbers[1]).get()});
        break;
      case Kind::String:
        object = NSString::create(v.text);
        break;
    }
    writeRendererInput(c.renderer.get(), object, key);
    // What follows a panel edit: saving, when it is on.
    lp::rt::msgSend<void>(&c, LP_SEL("compositionParameterView:didChangeParameterWithKey:"), c.qcparamView.get(),
                          key.get());
  }
  if (!values.empty() && c.qcparamView) c.qcparamView->setNeedsDisplay(YES);
  for (const Question& q : questions) answer(q);
}

void OscInput::answer(const Question& question) {
  const Ref<NSString> key = NSString::create(question.key);
  const Ref<NSObject> value = controller_->renderer->valueForInputKey(key);
  lo_message reply = lo_message_new();
  switch (kinds_.at(question.key)) {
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
