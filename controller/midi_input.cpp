#include "controller/midi_input.h"

#include <cmath>

#include "controller/runner_controller.h"
#include "package/composition_options.h"
#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp::controller {
namespace {

using lp::authoring::MidiBinding;
using lp::authoring::MidiMap;
using Kind = ExternalInputs::Kind;

constexpr CGFloat kToggleHeight = 24;
constexpr CGFloat kToggleMargin = 8;

MidiInput::SourceMaker& sourceMaker() {
  static MidiInput::SourceMaker maker;
  return maker;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Color:
      return "a colour";
    case Kind::Point:
      return "a point";
    case Kind::String:
      return "a string";
    default:
      return "a number";
  }
}

bool midiSets(Kind kind) { return kind == Kind::Number || kind == Kind::Index || kind == Kind::Boolean; }

}  // namespace

LP_DEFINE_CLASS(MidiInput, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "toggleLearning:", lp::rt::impOf<&MidiInput::toggleLearning>(), "v@:@");
})

void MidiInput::setSourceMakerForTesting(SourceMaker maker) { sourceMaker() = std::move(maker); }

Ref<MidiInput> MidiInput::start(RunnerController& c) {
  if (!lp::options::flag(c.compositionDict, lp::options::midi())) return nullptr;
  auto maps = std::make_shared<Maps>();
  // A malformed map is one line and no bindings; the other map still counts.
  if (const Ref<NSString> path = NSBundle::mainBundle()->pathForResource("midi", "plist")) {
    Result<MidiMap> bundled = lp::authoring::readMidiMapFile(path->str());
    if (bundled) {
      maps->bundle = std::move(*bundled);
    } else {
      NSLog("Lumenplay: %s; the bundle's MIDI map is ignored", bundled.error().c_str());
    }
  }
  if (const Ref<NSObject> saved = NSUserDefaults::standardUserDefaults()->objectForKey(kLearnedMapKey)) {
    Result<MidiMap> learned = lp::authoring::readMidiMap(saved);
    if (learned) {
      maps->user = std::move(*learned);
    } else {
      NSLog("Lumenplay: %s (in the user defaults' %s); the learned MIDI bindings are ignored", learned.error().c_str(),
            kLearnedMapKey);
    }
  }

  Ref<MidiInput> midi = makeRef<MidiInput>();
  midi->inputs_ = ExternalInputs::create(c, "MIDI");
  midi->maps_ = std::move(maps);
  midi->inputs_->setAfterApply([raw = midi.get()] { raw->afterApply(); });
  midi->source_ = sourceMaker() ? sourceMaker()() : makeSequencerSource();
  const Result<void> started = midi->source_->start(
      [raw = midi.get()](int port, const std::uint8_t* bytes, std::size_t size) { raw->receive(port, bytes, size); });
  if (!started) {
    NSLog("Lumenplay: %s; MIDI stays off", started.error().c_str());
    midi->source_ = nullptr;
    midi->inputs_->detach();
    return nullptr;
  }
  midi->addToggle(c);
  return midi;
}

MidiInput::~MidiInput() { stop(); }

void MidiInput::stop() {
  if (inputs_) inputs_->detach();
  if (source_) source_->stop();
  source_ = nullptr;
  if (toggle_) toggle_->setTarget(nullptr);
}

void MidiInput::receive(int port, const std::uint8_t* bytes, std::size_t size) {
  Parser& p = parsers_[port];
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = bytes[i];
    // Real-time bytes may come anywhere, even inside another message.
    if (b >= 0xF8) continue;
    if (b == 0xF0 || b == 0xF7) {
      p.inSystemExclusive = b == 0xF0;
      p.status = 0;
      continue;
    }
    if (b & 0x80) {
      // Any other status ends a system-exclusive message; system common
      // messages (0xF1-0xF6) end running status.
      p.inSystemExclusive = false;
      p.status = b < 0xF0 ? b : 0;
      p.count = 0;
      continue;
    }
    if (p.inSystemExclusive || p.status == 0) continue;
    p.data[p.count++] = b;
    const int kind = p.status & 0xF0;
    const int wanted = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (p.count < wanted) continue;
    p.count = 0;  // the status runs on
    message(p.status, p.data[0], wanted == 2 ? p.data[1] : 0);
  }
}

void MidiInput::message(std::uint8_t status, std::uint8_t first, std::uint8_t second) {
  const int kind = status & 0xF0;
  const int channel = (status & 0x0F) + 1;
  MidiBinding::Source source;
  int value = second;
  if (kind == 0xB0) {
    source = MidiBinding::Source::Controller;
  } else if (kind == 0x90 || kind == 0x80) {
    source = MidiBinding::Source::Note;
    if (kind == 0x80) value = 0;
  } else {
    return;
  }
  {
    std::lock_guard lock(learnLock_);
    // A note's release is not what binds it: its press already has.
    if (!learnKey_.empty() && !(source == MidiBinding::Source::Note && value == 0)) {
      MidiBinding binding;
      binding.source = source;
      binding.number = first;
      binding.channel = channel;
      binding.key = learnKey_;
      learned_ = binding;
      learnKey_.clear();
      inputs_->wake();
      return;
    }
  }
  std::shared_ptr<const Maps> maps;
  {
    std::lock_guard lock(mapLock_);
    maps = maps_;
  }
  for (const MidiBinding* binding : lp::authoring::bindingsFor(maps->user, maps->bundle, source, channel, first)) {
    set(*binding, value);
  }
}

void MidiInput::set(const MidiBinding& binding, int value) {
  const ExternalInputs::Input* input = inputs_->input(binding.key);
  const auto source = [&] { return lp::authoring::describeSource(binding.source, binding.number, binding.channel); };
  if (!input) return inputs_->drop(source() + ": no input \"" + binding.key + "\" is published");
  if (!midiSets(input->kind)) {
    return inputs_->drop(source() + ": the input \"" + binding.key + "\" is " + kindName(input->kind) +
                         ", which MIDI does not set");
  }
  ExternalInputs::Value v;
  v.kind = input->kind;
  const double share = value / 127.0;
  if (input->kind == Kind::Boolean) {
    v.numbers[0] = value >= 64 ? 1 : 0;
  } else {
    const double low = binding.minimum.value_or(input->minimum.value_or(0));
    const double high = binding.maximum.value_or(input->maximum.value_or(input->kind == Kind::Index ? 127 : 1));
    v.numbers[0] = low + share * (high - low);
    if (input->kind == Kind::Index) v.numbers[0] = std::round(v.numbers[0]);
  }
  inputs_->post(binding.key, std::move(v));
}

void MidiInput::afterApply() {
  std::optional<MidiBinding> learned;
  {
    std::lock_guard lock(learnLock_);
    learned.swap(learned_);
  }
  if (!learned) return;
  std::shared_ptr<const Maps> old;
  {
    std::lock_guard lock(mapLock_);
    old = maps_;
  }
  auto fresh = std::make_shared<Maps>(*old);
  fresh->user = lp::authoring::withLearned(fresh->user, *learned);
  NSUserDefaults::standardUserDefaults()->setObject(lp::authoring::midiMapPropertyList(fresh->user), kLearnedMapKey);
  {
    std::lock_guard lock(mapLock_);
    maps_ = std::move(fresh);
  }
  showLearnState("Learn MIDI: \"" + learned->key + "\" <- " +
                 lp::authoring::describeSource(learned->source, learned->number, learned->channel));
}

void MidiInput::setLearning(bool on) {
  learning_ = on;
  {
    std::lock_guard lock(learnLock_);
    learnKey_.clear();
  }
  if (toggle_) toggle_->setState(on ? NSControlStateValueOn : NSControlStateValueOff);
  showLearnState(on ? "Learn MIDI: edit an input, then move a controller" : "Learn MIDI");
}

void MidiInput::panelEdited(NSString* key) {
  if (!learning_ || !key) return;
  const ExternalInputs::Input* input = inputs_->input(key->str());
  if (!input || !midiSets(input->kind)) {
    showLearnState("Learn MIDI: \"" + key->str() + "\" is no number, index or boolean");
    return;
  }
  {
    std::lock_guard lock(learnLock_);
    learnKey_ = key->str();
  }
  showLearnState("Learn MIDI: move a controller for \"" + key->str() + "\"");
}

void MidiInput::toggleLearning(NSObject* sender) {
  const auto* button = lp::as<NSButton>(sender);
  setLearning(button ? button->state() == NSControlStateValueOn : !learning_);
}

// Along the panel's bottom edge, below the inputs: the panel grows by the
// checkbox's height, so that the inputs keep the room they were laid out in.
void MidiInput::addToggle(RunnerController& c) {
  if (!c.parameterWindow || !c.qcparamView) return;
  NSView* content = c.parameterWindow->contentView();
  const NSSize size = content->frame().size;
  c.parameterWindow->setContentSize(NSSize{size.width, size.height + kToggleHeight});
  const NSRect inputs = c.qcparamView->frame();
  c.qcparamView->setFrameOrigin(NSPoint{inputs.origin.x, inputs.origin.y + kToggleHeight});
  toggle_ = NSButton::checkboxWithTitle(LP_STR("Learn MIDI"), this, LP_SEL("toggleLearning:"));
  toggle_->setFrame(NSMakeRect(kToggleMargin, 0, size.width - 2 * kToggleMargin, kToggleHeight));
  toggle_->setAutoresizingMask(NSViewWidthSizable | NSViewMaxYMargin);
  content->addSubview(toggle_);
}

void MidiInput::showLearnState(const std::string& text) {
  if (toggle_) toggle_->setTitle(NSString::create(text));
}

}  // namespace lp::controller
