// The shared clock of an Ableton Link session ("net.morvane.lw.link"): one
// Link peer, enabled while the clock exists, read at the instant a frame
// will be shown.
//
// Render time on the shared clock. Every peer of a session shares its
// timeline: the tempo, and the instant of the session's beat 0, which is
// the origin of every quantum's grid. The phase at a quantum larger than
// any session lasts is therefore the session's beat count since beat 0,
// the same number on every peer at the same instant, and Link keeps it
// continuous when a peer changes the tempo. Render time is that count in
// seconds at the reference tempo ("net.morvane.lw.linkTempo", the tempo
// this player proposes when it begins a session): at that tempo it runs at
// one second a second; at another it runs faster or slower with the beats.
// A beat count turned into seconds at the session's current tempo would
// jump at every tempo change, and seconds summed from one tempo change to
// the next would differ on a peer that joined after one; the count at a
// fixed tempo is what every peer, however late it joined, computes alike.
// A session this player begins alone counts from its first frame
// (beginAt), so a lone player's render time starts at 0 and runs in
// seconds as without Link.
//
// Limits: a player that joins a running session takes the session's count
// (its render time jumps to the session's once, when it joins); a peer that
// receives a tempo change steps by the change's travel time (Link sends at
// most every 50 ms) times the change against the reference tempo, under a
// few milliseconds, and agrees from then on.
//
// Link keeps time by the installed display clock, so that a frame's stamp
// is an instant on Link's own clock, with nothing sampled to carry it over.
//
// Threads: Link's own network thread discovers and measures the peers; the
// frames (the display link's thread, or the main thread with the link
// stopped) read the session through Link's application-side capture, which
// takes Link's own client-state mutex for a copy. Every member is safe on
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/video/cv_time_stamp.h"

namespace lp::controller {

class LinkClock {
 public:
  struct Settings {
    double tempo = 120.0;  // the reference tempo, beats a minute
    double quantum = 4.0;  // the beats of one phase cycle
  };
  // Where the shared clock stands at one instant.
  struct Reading {
    double seconds = 0;  // the session's beat count in seconds at the reference tempo
    double beat = 0;     // the session's beat count since its beat 0
    double phase = 0;    // the beat within the quantum, from 0 up to the quantum
    double tempo = 0;    // the session's tempo, beats a minute
  };

  // Joins the network (a session of its own until peers are found), or
  // with `network` false keeps a session of its own that no peer sees.
  explicit LinkClock(const Settings& settings, bool network = true);
  // Leaves the session, telling the peers, and ends Link's thread.
  ~LinkClock();
  LinkClock(const LinkClock&) = delete;
  LinkClock& operator=(const LinkClock&) = delete;

  const Settings& settings() const { return settings_; }
  // Microseconds on Link's clock now. Link's clock is the display clock
  // (display_clock.h), whose axis the display link's stamps lie on.
  std::int64_t nowMicros() const;
  // The instant of a display-link stamp on Link's clock: its video time;
  // now for a stamp without one.
  std::int64_t micros(const CVTimeStamp* stamp) const;
  // The shared clock at `micros` on Link's clock.
  Reading at(std::int64_t micros) const;
  // Alone in the session: its beat 0 moved to `micros`. With peers the
  // session is theirs as much as this player's and stays as it is.
  void beginAt(std::int64_t micros);
  // The other peers in the session.
  std::size_t peers() const;

 private:
  struct Peer;
  Settings settings_;
  std::unique_ptr<Peer> peer_;
};

}  // namespace lp::controller
