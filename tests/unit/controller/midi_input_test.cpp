// Inputs steered over MIDI: raw bytes handed in as a port reader hands
// them (running status, real-time bytes inside messages, system-exclusive
// data), taken through the bundle's map and the learned one to the inputs,
// shown by the panel and kept by saving; a flood coalesced; bad bindings and
// maps logged in one line; learn mode; and the player without a sequencer.
// The live test plays a virtual port of the ALSA sequencer where there is one.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/controller/controller_fixture.h"

namespace lp::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lp::controller::MidiInput;
using lp::controller::MidiSource;

void silent(const char*, int, const char*, int, const char*, ...) {}

Ref<NSObject> num(double d) { return NSNumber::numberWithDouble(d); }

// What a port reader does, fed by the test from a thread of its own.
class FakeSource final : public MidiSource {
 public:
  explicit FakeSource(const char* failure) : failure_(failure) {}
  Result<void> start(Receiver receiver) override {
    if (failure_) return Failure{failure_};
    receiver_ = std::move(receiver);
    return {};
  }
  void stop() override { receiver_ = nullptr; }
  void feed(const Bytes& bytes, int port = 1) {
    std::thread([&] { receiver_(port, bytes.data(), bytes.size()); }).join();
  }

 private:
  const char* failure_;
  Receiver receiver_;
};

std::string plistText(const NSObject* plist) {
  const Ref<NSData> data =
      NSPropertyListSerialization::dataFromPropertyList(plist, NSPropertyListXMLFormat_v1_0, nullptr);
  return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

Ref<NSDictionary> entry(std::initializer_list<std::pair<const char*, Ref<NSObject>>> fields) {
  Ref<NSMutableDictionary> d = NSMutableDictionary::create();
  for (const auto& [name, value] : fields) d->setObject(value, std::string_view(name));
  return d;
}

Ref<NSObject> text(const char* s) { return NSString::create(s); }
Ref<NSObject> whole(int n) { return NSNumber::numberWithInt(n); }

class MidiTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The newest source made, while the player that owns it plays.
    MidiInput::setSourceMakerForTesting([this] {
      auto made = std::make_unique<FakeSource>(sourceFailure);
      source = made.get();
      return made;
    });
  }
  void TearDown() override {
    ControllerTest::TearDown();
    MidiInput::setSourceMakerForTesting(nullptr);
  }

  // A composition with a ranged number, an index, a boolean and a colour;
  // `map` (XML text) as the bundle's midi.plist unless empty.
  RunnerController* playWith(const std::string& map, bool save = false, bool midi = true) {
    auto range =
        NSDictionary::dictionaryWithPairs({{LP_STR("minimum"), num(0).get()}, {LP_STR("maximum"), num(10).get()}});
    auto stub = scriptComposition("function main(inputs, context) return {} end",
                                  {{"level", "number", num(1), range},
                                   {"step", "index"},
                                   {"on", "boolean"},
                                   {"tint", "color"},
                                   {"_hidden", "number"}},
                                  {}, false);
    setOption(stub, "net.morvane.lw.midi", midi ? kCFBooleanTrue : kCFBooleanFalse);
    setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(1));
    setOption(stub, "net.morvane.lw.saveInputParameters", save ? kCFBooleanTrue : kCFBooleanFalse);
    writeBundle(stub);
    source = nullptr;
    if (!map.empty()) {
      std::FILE* f = std::fopen((bundlePath / "Contents/Resources/midi.plist").c_str(), "w");
      std::fputs(map.c_str(), f);
      std::fclose(f);
    }
    RunnerController* c = startPlayer();
    if (c) stopLink();
    return c;
  }

  // Runs the main thread's loop until done() holds or two seconds have passed.
  static bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      NSRunLoop::mainRunLoop()->runOnce(0.005);
      if (done()) return true;
    }
    return false;
  }
  static void drain() {
    for (int i = 0; i < 5; ++i) NSRunLoop::mainRunLoop()->runOnce(0);
  }

  Ref<NSObject> input(const char* key) const { return controller->renderer->valueForInputKey(NSString::create(key)); }
  double number(const char* key) const { return lp::doubleValue(input(key)); }

  FakeSource* source = nullptr;
  const char* sourceFailure = nullptr;
};

TEST_F(MidiTest, ControllersAndNotesSetTheirInputsOverTheirRangesAndAreShownAndSaved) {
  const std::string map = plistText(NSArray::arrayWithObjects({
      entry({{"key", text("level")}, {"controller", whole(7)}, {"channel", whole(1)}}),
      entry({{"key", text("step")}, {"controller", whole(8)}, {"min", num(0)}, {"max", num(4)}}),
      entry({{"key", text("on")}, {"note", whole(60)}}),
      entry(
          {{"key", text("level")}, {"controller", whole(9)}, {"channel", whole(2)}, {"min", num(2)}, {"max", num(4)}}),
  }));
  RunnerController* c = playWith(map, /*save=*/true);
  ASSERT_TRUE(c && c->midiInput && source);

  // 127 is the top of the input's own range.
  source->feed({0xB0, 7, 127});
  ASSERT_TRUE(until([&] { return number("level") == 10; }));
  // Running status, with a clock byte inside the message and a
  // system-exclusive message whose data bytes look like a controller's.
  source->feed({0xB0, 7, 0, 7, 0xF8, 64, 0xF0, 0x07, 0x7F, 0xF7});
  ASSERT_TRUE(until([&] { return number("level") == 64 / 127.0 * 10; }));
  // Channel 2 has its own binding of the same input, over the entry's range;
  // controller 7 on channel 3 is bound to nothing.
  source->feed({0xB1, 9, 127, 0xB2, 7, 0});
  ASSERT_TRUE(until([&] { return number("level") == 4; }));
  // An index is rounded: 64/127 of 4 is 2.02.
  source->feed({0xB5, 8, 64});
  ASSERT_TRUE(until([&] { return number("step") == 2; }));
  // A note on any channel: on from velocity 64, off at its release (a
  // note-on of velocity 0 too); a message split across two deliveries counts once whole.
  source->feed({0x93, 60});
  source->feed({64});
  ASSERT_TRUE(until([&] { return lp::boolValue(input("on")); }));
  source->feed({0x83, 60, 50});
  ASSERT_TRUE(until([&] { return !lp::boolValue(input("on")); }));
  source->feed({0x90, 60, 63});
  source->feed({0xB0, 7, 127});
  ASSERT_TRUE(until([&] { return number("level") == 10; }));
  EXPECT_FALSE(lp::boolValue(input("on")));

  // The panel shows what MIDI set, and saving keeps it.
  c->qcparamView->viewWillDraw();
  EXPECT_DOUBLE_EQ(lp::as<NSSlider>(c->qcparamView->controlForKey("level"))->doubleValue(), 10);
  EXPECT_DOUBLE_EQ(lp::doubleValue(NSUserDefaults::standardUserDefaults()->objectForKey("level")), 10);
  EXPECT_DOUBLE_EQ(lp::doubleValue(NSUserDefaults::standardUserDefaults()->objectForKey("step")), 2);
}

TEST_F(MidiTest, AFloodIsCoalescedToTheNewestValuePerInput) {
  const std::string map = plistText(NSArray::arrayWithObjects({
      entry({{"key", text("level")}, {"controller", whole(7)}}),
      entry({{"key", text("on")}, {"controller", whole(64)}}),
  }));
  RunnerController* c = playWith(map);
  ASSERT_TRUE(c && c->midiInput && source);
  // 100,000 messages while the main thread does not run.
  Bytes flood;
  for (int i = 0; i < 100000; ++i) {
    flood.insert(flood.end(), {0xB0, 7, static_cast<std::uint8_t>(i % 100)});
  }
  flood.insert(flood.end(), {0xB0, 7, 127, 0xB0, 64, 127});
  source->feed(flood);
  ASSERT_TRUE(until([&] { return number("level") == 10 && lp::boolValue(input("on")); }));
  EXPECT_LE(c->midiInput->mostPending(), 2u);
  EXPECT_GE(c->midiInput->mostPending(), 1u);
  drain();
  EXPECT_EQ(number("level"), 10);
}

TEST_F(MidiTest, BindingsToUnknownHiddenOrUnsettableInputsAreDroppedWithAtMostALineASecond) {
  const std::string map = plistText(NSArray::arrayWithObjects({
      entry({{"key", text("nothing")}, {"controller", whole(1)}}),
      entry({{"key", text("tint")}, {"controller", whole(2)}}),
      entry({{"key", text("_hidden")}, {"controller", whole(3)}}),
      entry({{"key", text("level")}, {"controller", whole(4)}}),
  }));
  RunnerController* c = playWith(map);
  ASSERT_TRUE(c && c->midiInput && source);
  const Ref<NSObject> tint = input("tint");
  ::testing::internal::CaptureStderr();
  Bytes bad;
  for (int i = 0; i < 300; ++i) bad.insert(bad.end(), {0xB0, 1, 5, 0xB0, 2, 5, 0xB0, 3, 5});
  source->feed(bad);
  source->feed({0xB0, 4, 127});
  ASSERT_TRUE(until([&] { return number("level") == 10; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  int lines = 0;
  for (std::size_t at = log.find("MIDI: dropped"); at != std::string::npos; at = log.find("MIDI: dropped", at + 1)) {
    ++lines;
  }
  EXPECT_GE(lines, 1) << log;
  EXPECT_LE(lines, 3) << log;
  EXPECT_NE(log.find("controller 1 on any channel: no input \"nothing\""), std::string::npos) << log;
  EXPECT_DOUBLE_EQ(number("_hidden"), 0);
  EXPECT_TRUE(input("tint")->isEqual(tint));
}

TEST_F(MidiTest, AMalformedMapIsOneLineAndIgnored) {
  struct Case {
    const char* what;
    std::string map;
    const char* line;
  } cases[] = {
      {"no property list", "<plist><array><dict>", "is no property list"},
      {"a dictionary at the top", plistText(entry({{"key", text("level")}})), "should hold an array"},
      {"controller and note",
       plistText(
           NSArray::arrayWithObjects({entry({{"key", text("level")}, {"controller", whole(7)}, {"note", whole(7)}})})),
       "entry 1: should give exactly one of"},
      {"channel 17",
       plistText(NSArray::arrayWithObjects(
           {entry({{"key", text("level")}, {"controller", whole(7)}, {"channel", whole(17)}})})),
       "\"channel\" should be 1 to 16"},
      {"controller 128",
       plistText(NSArray::arrayWithObjects({entry({{"key", text("level")}, {"controller", whole(128)}})})),
       "\"controller\" should be 0 to 127"},
      {"a misspelt field",
       plistText(NSArray::arrayWithObjects(
           {entry({{"key", text("level")}, {"controller", whole(7)}, {"chanel", whole(1)}})})),
       "unknown field \"chanel\""},
      {"a range of text",
       plistText(NSArray::arrayWithObjects(
           {entry({{"key", text("level")}, {"controller", whole(7)}, {"max", text("ten")}})})),
       "\"max\" should be a number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ::testing::internal::CaptureStderr();
    RunnerController* c = playWith(k.map);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(c && c->midiInput && source);
    EXPECT_NE(log.find(k.line), std::string::npos) << log;
    EXPECT_NE(log.find("the bundle's MIDI map is ignored"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    source->feed({0xB0, 7, 127});
    drain();
    EXPECT_DOUBLE_EQ(number("level"), 1);
    controller = nullptr;
  }
}

TEST_F(MidiTest, LearnModeBindsTheLastEditedInputToTheNextControllerAndTheUserBindingWins) {
  const std::string map =
      plistText(NSArray::arrayWithObjects({entry({{"key", text("level")}, {"controller", whole(7)}})}));
  RunnerController* c = playWith(map);
  ASSERT_TRUE(c && c->midiInput && source);
  NSButton* toggle = c->midiInput->learnToggle();
  ASSERT_TRUE(toggle);
  // Below the inputs, which keep their room.
  EXPECT_TRUE(toggle->superview() == c->parameterWindow->contentView());
  const NSRect inputs = c->qcparamView->frame();
  EXPECT_EQ(inputs.size.height, 400) << describe(inputs);
  EXPECT_GE(inputs.origin.y, toggle->frame().origin.y + toggle->frame().size.height) << describe(inputs);
  EXPECT_LE(inputs.origin.y + inputs.size.height, c->parameterWindow->contentView()->frame().size.height)
      << describe(c->parameterWindow->contentView()->frame());

  // Learn on, then an edit of "on" in the panel picks it; its click still
  // toggles it, as any edit does.
  toggle->performClick(nullptr);
  EXPECT_TRUE(c->midiInput->learning());
  auto* box = lp::as<NSButton>(c->qcparamView->controlForKey("on"));
  box->performClick(nullptr);
  EXPECT_TRUE(lp::boolValue(input("on")));
  EXPECT_NE(toggle->title()->str().find("\"on\""), std::string::npos) << toggle->title()->str();
  // The next controller binds to it and sets nothing.
  source->feed({0xB0, 7, 0});
  ASSERT_TRUE(until([&] { return NSUserDefaults::standardUserDefaults()->objectForKey(MidiInput::kLearnedMapKey); }));
  EXPECT_DOUBLE_EQ(number("level"), 1);
  EXPECT_TRUE(lp::boolValue(input("on")));
  EXPECT_NE(toggle->title()->str().find("controller 7 on channel 1"), std::string::npos) << toggle->title()->str();
  const Ref<NSObject> saved = NSUserDefaults::standardUserDefaults()->objectForKey(MidiInput::kLearnedMapKey);
  Result<lp::authoring::MidiMap> learned = lp::authoring::readMidiMap(saved);
  ASSERT_TRUE(learned) << learned.error();
  ASSERT_EQ(learned->size(), 1u);
  EXPECT_EQ((*learned)[0].key, "on");
  EXPECT_EQ((*learned)[0].number, 7);
  EXPECT_EQ((*learned)[0].channel, 1);

  // Learn off: controller 7 on channel 1 now sets "on", not the bundle's
  // "level"; on another channel the bundle's binding still holds.
  toggle->performClick(nullptr);
  EXPECT_FALSE(c->midiInput->learning());
  source->feed({0xB0, 7, 0});
  ASSERT_TRUE(until([&] { return !lp::boolValue(input("on")); }));
  source->feed({0xB3, 7, 127});
  ASSERT_TRUE(until([&] { return number("level") == 10; }));
  EXPECT_FALSE(lp::boolValue(input("on")));
  // Relearning the input replaces its binding; edits with learn mode off
  // pick nothing.
  box->performClick(nullptr);
  toggle->performClick(nullptr);
  box->performClick(nullptr);
  source->feed({0x91, 36, 100});
  ASSERT_TRUE(until([&] { return toggle->title()->str().find("note 36 on channel 2") != std::string::npos; }));

  // The next start reads the learned binding back.
  controller = nullptr;
  c = playWith(map);
  ASSERT_TRUE(c && c->midiInput && source);
  source->feed({0x91, 36, 100});
  ASSERT_TRUE(until([&] { return lp::boolValue(input("on")); }));
  source->feed({0xB0, 7, 127});
  ASSERT_TRUE(until([&] { return number("level") == 10; }));
}

TEST_F(MidiTest, WithoutMidiOrWithoutASequencerThePlayerRunsAndSaysSoOnce) {
  RunnerController* c = playWith("", false, /*midi=*/false);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->midiInput);
  EXPECT_FALSE(source);
  controller = nullptr;

  // The sequencer itself where this machine has none, else a source that
  // fails as it would.
  if (access("/dev/snd/seq", F_OK) == 0) {
    sourceFailure = "MIDI: no ALSA sequencer (No such file or directory)";
  } else {
    MidiInput::setSourceMakerForTesting(nullptr);
  }
  ::testing::internal::CaptureStderr();
  c = playWith("");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->midiInput);
  EXPECT_NE(log.find("Lumenplay: MIDI: no ALSA sequencer"), std::string::npos) << log;
  EXPECT_NE(log.find("MIDI stays off"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  renderFrame(stamp(1000));
  EXPECT_TRUE(c->renderer);
}

// A virtual port of the test's own on the ALSA sequencer, made after the
// player has started, as a controller plugged in later.
TEST_F(MidiTest, AVirtualSequencerPortThatAppearsLaterIsRead) {
  snd_lib_error_set_handler(&silent);
  snd_seq_t* seq = nullptr;
  const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
  snd_lib_error_set_handler(nullptr);
  if (opened < 0) GTEST_SKIP() << "no ALSA sequencer here: " << snd_strerror(opened);
  MidiInput::setSourceMakerForTesting(nullptr);
  const std::string map =
      plistText(NSArray::arrayWithObjects({entry({{"key", text("level")}, {"controller", whole(7)}})}));
  RunnerController* c = playWith(map);
  ASSERT_TRUE(c && c->midiInput);
  const int port = snd_seq_create_simple_port(seq, "test out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  ASSERT_GE(port, 0);
  // Sent again until the player's connection to the new port has been made.
  int value = 0;
  const bool arrived = until([&] {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, port);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_ev_set_controller(&ev, 0, 7, value = value == 127 ? 126 : 127);
    snd_seq_event_output_direct(seq, &ev);
    return number("level") >= 126 / 127.0 * 10;
  });
  snd_seq_close(seq);
  EXPECT_TRUE(arrived);
}

}  // namespace
}  // namespace lp::test
