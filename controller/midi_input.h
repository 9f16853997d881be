// Published inputs steered over MIDI: with "net.morvane.lw.midi" true, every
// MIDI port there is (and every one that appears later) is read, and the
// MIDI map (authoring/midi_map.h: the bundle's Resources/midi.plist, under
// the user's own learned bindings) takes controllers and notes to inputs.
// A controller's value or a note's velocity, 0 to 127, goes linearly over
// the binding's range (else the input's own): a number takes it as it
// comes, an index rounded, a boolean is on from 64; a note's release
// counts as 0.
//
// Learn mode: the parameter panel gets a "Learn MIDI" checkbox. While it
// is on, the input last edited in the panel is the one the next controller
// moved or note played binds to; the binding is kept under
// "net.morvane.lw.midiMap" in the user defaults and wins over the bundle's.
//
// Threads: the source's thread (midi_source.h) parses the bytes per port
// and hands values to the shared external-input sink (external_inputs.h),
// which keeps the newest per input and writes it on the main thread
// between frames as a panel edit. The maps are replaced whole under
// mapLock_ and read through a copy of the pointer; the input waiting to be
// learned and the binding just learned are kept under learnLock_.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "authoring/midi_map.h"
#include "controller/external_inputs.h"
#include "controller/midi_source.h"
#include "platform/runtime/ns_object.h"
#include "platform/runtime/ref.h"

class NSButton;
class NSString;
class RunnerController;

namespace lp::controller {

class MidiInput : public NSObject {
  LP_OBJC_CLASS(MidiInput)
 public:
  // The user defaults' key of the learned bindings.
  static constexpr const char* kLearnedMapKey = "net.morvane.lw.midiMap";

  // Main thread, once the renderer and the panel exist. Nil when the
  // option is off, or (after one line on standard error) when there is no
  // source of MIDI.
  static Ref<MidiInput> start(RunnerController& c);
  // Tests: the source start() opens in place of the sequencer (an empty
  // function restores it).
  using SourceMaker = std::function<std::unique_ptr<MidiSource>()>;
  static void setSourceMakerForTesting(SourceMaker maker);

  ~MidiInput() override;
  // Main thread: no more reading, and a wake still queued finds no
  // controller to write to.
  void stop();

  // The source's thread: raw bytes from one of its ports.
  void receive(int port, const std::uint8_t* bytes, std::size_t size);

  // The most values that waited at once: at most one per input.
  std::size_t mostPending() const { return inputs_->mostPending(); }

  // --- Learn mode (main thread)
  bool learning() const { return learning_; }
  void setLearning(bool on);
  // The panel's edit of an input: with learn mode on, the input the next
  // controller binds to.
  void panelEdited(NSString* key);
  // The checkbox in the panel (nil without a panel).
  NSButton* learnToggle() const { return toggle_.get(); }
  // The checkbox's action.
  void toggleLearning(NSObject* sender);

 private:
  struct Maps {
    lp::authoring::MidiMap user, bundle;
  };
  // Running status and a message begun, per port.
  struct Parser {
    std::uint8_t status = 0;
    std::uint8_t data[2] = {0, 0};
    int count = 0;
    bool inSystemExclusive = false;
  };

  void message(std::uint8_t status, std::uint8_t first, std::uint8_t second);
  void set(const lp::authoring::MidiBinding& binding, int value);
  void afterApply();
  void addToggle(RunnerController& c);
  void showLearnState(const std::string& text);

  Ref<ExternalInputs> inputs_;  // made before the source starts
  std::unique_ptr<MidiSource> source_;
  std::map<int, Parser> parsers_;  // the source's thread

  std::mutex mapLock_;
  std::shared_ptr<const Maps> maps_;  // mapLock_

  std::mutex learnLock_;
  std::string learnKey_;                               // learnLock_; empty: nothing waits
  std::optional<lp::authoring::MidiBinding> learned_;  // learnLock_

  bool learning_ = false;  // main
  Ref<NSButton> toggle_;   // main
};

}  // namespace lp::controller
