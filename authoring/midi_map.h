// The MIDI map: which controller or note, on which channel, sets which
// published input, over which range. A bundle carries one as
// Resources/midi.plist (lwpack --midi-map); the player's learn mode keeps
// the user's own under "net.morvane.lw.midiMap" in the user defaults, in the
// same form:
//
//   an array of dictionaries, one binding each:
//     "key"         string, the input's key (required)
//     "controller"  integer 0-127: a control change   } exactly one
//     "note"        integer 0-127: a note              } of the two
//     "channel"     integer 1-16; absent: any channel
//     "min", "max"  numbers: the range 0..127 is taken to (absent: the
//                   input's own range)
//
// An entry with any other field, or one of the wrong kind, makes the whole
// map malformed, with a one-line reason naming the entry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ns_array.h"
#include "platform/runtime/result.h"

namespace lp::authoring {

struct MidiBinding {
  enum class Source { Controller, Note };
  Source source = Source::Controller;
  int number = 0;   // the controller's or the note's number, 0-127
  int channel = 0;  // 1-16; 0: any channel
  std::string key;
  std::optional<double> minimum, maximum;

  bool sameSource(const MidiBinding& other) const {
    return source == other.source && number == other.number && channel == other.channel;
  }
  bool matches(Source s, int channelOfEvent, int numberOfEvent) const {
    return source == s && number == numberOfEvent && (channel == 0 || channel == channelOfEvent);
  }
};
using MidiMap = std::vector<MidiBinding>;

// The map a property list holds, or "MIDI map: ..." saying what is wrong.
Result<MidiMap> readMidiMap(const NSObject* plist);
// The map in a property-list file (XML or binary).
Result<MidiMap> readMidiMapFile(const std::string& path);
// The map as its property list.
Ref<NSArray> midiMapPropertyList(const MidiMap& map);

// What an event (a controller's or a note's number on channel 1-16) sets:
// every binding of `user` that it matches, or, when none does, every one
// of `bundle`: the user's own bindings win.
std::vector<const MidiBinding*> bindingsFor(const MidiMap& user, const MidiMap& bundle, MidiBinding::Source source,
                                            int channel, int number);

// The user's map once `learned` is bound: earlier bindings of the same key
// or of the same controller or note on the same channel give way to it.
MidiMap withLearned(MidiMap user, const MidiBinding& learned);

// "controller 7 on channel 1", "note 60 on any channel".
std::string describeSource(MidiBinding::Source source, int number, int channel);

}  // namespace lp::authoring
