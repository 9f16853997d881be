// Where MIDI comes from: a source delivers raw MIDI bytes, as they arrive,
// from its own thread, naming the port each came from (running status and
// partial messages are kept apart per port). The player's source is the
// ALSA sequencer (makeSequencerSource); tests hand in bytes of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/runtime/result.h"

namespace lp::controller {

class MidiSource {
 public:
  using Receiver = std::function<void(int port, const std::uint8_t* bytes, std::size_t size)>;
  virtual ~MidiSource() = default;
  // Main thread: delivering begins; the receiver is called from one thread
  // at a time. A failure says in one line why there is no MIDI.
  virtual Result<void> start(Receiver receiver) = 0;
  // Main thread: no call of the receiver runs once this returns.
  virtual void stop() = 0;
};

// Every readable port of the ALSA sequencer, and every one that appears
// later, connected to one input port of the player's own client.
std::unique_ptr<MidiSource> makeSequencerSource();

}  // namespace lp::controller
