// Inputs steered over OSC by a liblo client on the loopback: values set and
// read back, shown by the panel and kept by saving, a flood coalesced, bad
// messages logged at most once a second, and the default bind closed to
// other addresses.
#include <cstring>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/controller/controller_fixture.h"

namespace lp::test {
namespace {

Ref<NSObject> num(double d) { return NSNumber::numberWithDouble(d); }

// A UDP port nobody holds at the moment.
int freePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

// The answers a client's own server receives.
struct Answer {
  std::string path, types;
  std::vector<double> numbers;
};

int collect(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* data) {
  Answer a{path, types, {}};
  // liblo's arguments lie below the alignment of its lo_arg union: read
  // them byte for byte, as the player does.
  for (int i = 0; i < argc; ++i) {
    if (types[i] == 'f') {
      float f;
      std::memcpy(&f, static_cast<const void*>(argv[i]), sizeof f);
      a.numbers.push_back(f);
    }
    if (types[i] == 'i') {
      std::int32_t n;
      std::memcpy(&n, static_cast<const void*>(argv[i]), sizeof n);
      a.numbers.push_back(n);
    }
    if (types[i] == 'T') a.numbers.push_back(1);
    if (types[i] == 'F') a.numbers.push_back(0);
  }
  static_cast<std::vector<Answer>*>(data)->push_back(a);
  return 0;
}

class OscTest : public ControllerTest {
 protected:
  void TearDown() override {
    if (client) lo_server_free(client);
    if (target) lo_address_free(target);
    ControllerTest::TearDown();
  }

  RunnerController* playWith(bool save, int panelMode = 1) {
    auto range =
        NSDictionary::dictionaryWithPairs({{LP_STR("minimum"), num(0).get()}, {LP_STR("maximum"), num(10).get()}});
    auto stub = scriptComposition(
        "function main(inputs, context) return {} end",
        {{"level", "number", num(1), range}, {"tint", "color"}, {"on", "boolean"}, {"_hidden", "number"}}, {}, false);
    port = freePort();
    setOption(stub, "net.morvane.lw.oscPort", NSNumber::numberWithInt(port));
    setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(panelMode));
    setOption(stub, "net.morvane.lw.saveInputParameters", save ? kCFBooleanTrue : kCFBooleanFalse);
    RunnerController* c = play(stub);
    if (c) stopLink();
    target = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    client = lo_server_new(nullptr, nullptr);
    lo_server_add_method(client, nullptr, nullptr, &collect, &answers);
    return c;
  }

  // Runs the main thread's loop (and takes answers in) until done() holds
  // or two seconds have passed.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      NSRunLoop::mainRunLoop()->runOnce(0.005);
      while (lo_server_recv_noblock(client, 0) > 0) {
      }
      if (done()) return true;
    }
    return false;
  }
  void send(lo_message m, const char* path) {
    lo_send_message_from(target, client, path, m);
    lo_message_free(m);
  }

  Ref<NSObject> input(const char* key) const { return controller->renderer->valueForInputKey(NSString::create(key)); }

  int port = 0;
  lo_address target = nullptr;
  lo_server client = nullptr;
  std::vector<Answer> answers;
};

TEST_F(OscTest, ANumberAColourAndABooleanAreSetShownSavedAndAnswered) {
  RunnerController* c = playWith(/*save=*/true);
  ASSERT_TRUE(c && c->oscInput);
  EXPECT_EQ(c->oscInput->port(), port);

  lo_message m = lo_message_new();
  lo_message_add_float(m, 2.5f);
  send(m, "/input/level");
  m = lo_message_new();
  for (float f : {1.0f, 0.5f, 0.0f, 0.25f}) lo_message_add_float(m, f);
  send(m, "/input/tint");
  m = lo_message_new();
  lo_message_add_true(m);
  send(m, "/input/on");
  // A number beyond the input's range is kept within it, as the panel keeps it.
  ASSERT_TRUE(until([&] { return lp::boolValue(input("on")); }));
  ASSERT_TRUE(until([&] { return lp::doubleValue(input("level")) == 2.5; }));
  EXPECT_TRUE(input("tint")->isEqual(NSColor::colorWithCalibratedRed(1, 0.5, 0, 0.25)));

  // The panel's controls show them once it draws.
  c->qcparamView->viewWillDraw();
  EXPECT_DOUBLE_EQ(lp::as<NSSlider>(c->qcparamView->controlForKey("level"))->doubleValue(), 2.5);
  EXPECT_TRUE(lp::as<NSColorWell>(c->qcparamView->controlForKey("tint"))
                  ->color()
                  ->isEqual(NSColor::colorWithCalibratedRed(1, 0.5, 0, 0.25)));
  // Saving keeps them as a panel edit does.
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_DOUBLE_EQ(lp::doubleValue(defaults->objectForKey("level")), 2.5);
  EXPECT_TRUE(lp::boolValue(defaults->objectForKey("on")));
  EXPECT_TRUE(lp::as<NSArray>(defaults->objectForKey("tint").get()));

  // Beyond the range; an integer for a number; 0 for a boolean.
  m = lo_message_new();
  lo_message_add_int32(m, 40);
  send(m, "/input/level");
  m = lo_message_new();
  lo_message_add_float(m, 0);
  send(m, "/input/on");
  ASSERT_TRUE(until([&] { return !lp::boolValue(input("on")); }));
  EXPECT_DOUBLE_EQ(lp::doubleValue(input("level")), 10);

  // Questions without arguments are answered to the sender.
  for (const char* path : {"/input/level", "/input/tint", "/input/on"}) send(lo_message_new(), path);
  ASSERT_TRUE(until([&] { return answers.size() == 3; }));
  std::sort(answers.begin(), answers.end(), [](const Answer& a, const Answer& b) { return a.path < b.path; });
  EXPECT_EQ(answers[0].path, "/input/level");
  EXPECT_EQ(answers[0].numbers, std::vector<double>{10});
  EXPECT_EQ(answers[1].path, "/input/on");
  EXPECT_EQ(answers[1].types, "F");
  EXPECT_EQ(answers[2].path, "/input/tint");
  EXPECT_EQ(answers[2].numbers, (std::vector<double>{1, 0.5, 0, 0.25}));
}

TEST_F(OscTest, AFloodIsCoalescedToTheNewestValueAndWakesTheMainThreadOnce) {
  RunnerController* c = playWith(/*save=*/false, /*panelMode=*/0);
  ASSERT_TRUE(c && c->oscInput);
  // The main thread does not run while 100,000 messages arrive.
  lo_address own = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  for (int i = 1; i <= 100000; ++i) {
    lo_send(own, "/input/level", "f", static_cast<float>(i % 9));
    if (i % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the socket's buffer drains
  }
  // The last two after the socket's buffer has emptied, so that they are
  // not the ones a full buffer loses.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lo_send(own, "/input/level", "f", 9.5f);
  lo_send(own, "/input/on", "T");
  lo_address_free(own);
  ASSERT_TRUE(until([&] { return lp::doubleValue(input("level")) == 9.5 && lp::boolValue(input("on")); }));
  // One value per input waited, not one per message.
  EXPECT_LE(c->oscInput->mostPending(), 2u);
  EXPECT_GE(c->oscInput->mostPending(), 1u);
  // The run loop holds nothing more from the flood.
  const double before = lp::doubleValue(input("level"));
  for (int i = 0; i < 5; ++i) NSRunLoop::mainRunLoop()->runOnce(0);
  EXPECT_EQ(lp::doubleValue(input("level")), before);
}

TEST_F(OscTest, UnknownKeysWrongTypesAndHiddenInputsAreDroppedWithAtMostALineASecond) {
  RunnerController* c = playWith(/*save=*/false);
  ASSERT_TRUE(c && c->oscInput);
  const Ref<NSObject> tint = input("tint");
  ::testing::internal::CaptureStderr();
  lo_address own = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  for (int i = 0; i < 200; ++i) {
    lo_send(own, "/input/nothing", "f", 1.0f);
    lo_send(own, "/input/level", "s", "loud");
    lo_send(own, "/input/tint", "ff", 1.0f, 1.0f);
    lo_send(own, "/input/_hidden", "f", 5.0f);
    lo_send(own, "/elsewhere", "f", 5.0f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a full buffer would lose it
  lo_send(own, "/input/level", "f", 3.0f);
  lo_address_free(own);
  ASSERT_TRUE(until([&] { return lp::doubleValue(input("level")) == 3.0; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  int lines = 0;
  for (std::size_t at = log.find("OSC: dropped"); at != std::string::npos; at = log.find("OSC: dropped", at + 1)) {
    ++lines;
  }
  // The 1,000 bad messages arrive within the test's second or two.
  EXPECT_GE(lines, 1) << log;
  EXPECT_LE(lines, 3) << log;
  EXPECT_NE(log.find("no input \"nothing\""), std::string::npos) << log;
  EXPECT_DOUBLE_EQ(lp::doubleValue(input("_hidden")), 0);
  EXPECT_TRUE(input("tint")->isEqual(tint));
}

// The socket is bound to the loopback: a datagram sent to this host's other
// addresses finds no listener.
TEST_F(OscTest, TheDefaultBindTakesOnlyTheLoopback) {
  RunnerController* c = playWith(/*save=*/false, 0);
  ASSERT_TRUE(c && c->oscInput);
  // Another address of this host: any non-loopback IPv4 address of its
  // interfaces, which the kernel also routes locally.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(9);
  inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr);
  sockaddr_in own{};
  if (connect(probe, reinterpret_cast<sockaddr*>(&outside), sizeof outside) != 0) {
    close(probe);
    GTEST_SKIP() << "this host has no route beyond the loopback";
  }
  socklen_t length = sizeof own;
  getsockname(probe, reinterpret_cast<sockaddr*>(&own), &length);
  close(probe);
  if (ntohl(own.sin_addr.s_addr) >> 24 == 127 || own.sin_addr.s_addr == 0) {
    GTEST_SKIP() << "this host has no address but the loopback";
  }
  char host[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &own.sin_addr, host, sizeof host);
  lo_address other = lo_address_new(host, std::to_string(port).c_str());
  lo_send(other, "/input/level", "f", 7.0f);
  lo_address_free(other);
  lo_send(target, "/input/on", "T");
  ASSERT_TRUE(until([&] { return lp::boolValue(input("on")); }));
  EXPECT_DOUBLE_EQ(lp::doubleValue(input("level")), 1) << "sent to " << host;
}

TEST_F(OscTest, AnUnusableOptionLeavesOscOffWithOneLine) {
  auto stub = scriptComposition("function main(inputs, context) return {} end", {{"level", "number"}}, {}, false);
  struct Case {
    const char* what;
    Ref<NSObject> port;
    Ref<NSObject> address;
    const char* line;
  } cases[] = {
      {"a port beyond range", NSNumber::numberWithInt(70000), nullptr, "must be a port"},
      {"a boolean port", kCFBooleanTrue, nullptr, "must be a port"},
      {"a host name", NSNumber::numberWithInt(freePort()), NSString::create("localhost"), "no numeric address"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    setOption(stub, "net.morvane.lw.oscPort", k.port);
    if (k.address) setOption(stub, "net.morvane.lw.oscAddress", k.address);
    ::testing::internal::CaptureStderr();
    RunnerController* c = play(stub);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->oscInput);
    EXPECT_NE(log.find(k.line), std::string::npos) << log;
    controller = nullptr;
  }
}

}  // namespace
}  // namespace lp::test
