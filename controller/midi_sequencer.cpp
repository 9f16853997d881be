// The ALSA sequencer as a MIDI source: a client of its own ("Lumenplay")
// with one writable port, subscribed to every readable port of the other
// clients and to the system's announcements, so that a port that appears
// later (a controller plugged in, a program started) is connected too.
// Events come back to raw bytes through ALSA's own encoder.
//
// Threads: the reader thread polls the sequencer and a stop eventfd; the
// client is opened and closed on the main thread with the reader stopped.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "controller/midi_source.h"

namespace lp::controller {
namespace {

// The largest message taken back to bytes; longer system-exclusive ones
// mean nothing to the player and are dropped.
constexpr long kLongestMessage = 256;

void silent(const char*, int, const char*, int, const char*, ...) {}

class SequencerSource final : public MidiSource {
 public:
  ~SequencerSource() override { stop(); }

  Result<void> start(Receiver receiver) override {
    receiver_ = std::move(receiver);
    // ALSA writes its own lines when there is no sequencer; the player's
    // one line says it.
    snd_lib_error_set_handler(&silent);
    const int opened = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) {
      seq_ = nullptr;
      return Failure{std::string("MIDI: no ALSA sequencer (") + snd_strerror(opened) + ")"};
    }
    snd_seq_set_client_name(seq_, "Lumenplay");
    port_ = snd_seq_create_simple_port(seq_, "Lumenplay in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port_ < 0 || snd_midi_event_new(kLongestMessage, &decoder_) < 0) {
      const int error = port_ < 0 ? port_ : -ENOMEM;
      close();
      return Failure{std::string("MIDI: cannot make the sequencer's input port (") + snd_strerror(error) + ")"};
    }
    // Every message with its own status byte, whichever port it came from.
    snd_midi_event_no_status(decoder_, 1);
    self_ = snd_seq_client_id(seq_);
    snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    connectEveryPort();
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
      const int error = errno;
      close();
      return Failure{std::string("MIDI: cannot make the reader's stop signal (") + std::strerror(error) + ")"};
    }
    thread_ = std::thread([this] { read(); });
    return {};
  }

  void stop() override {
    if (thread_.joinable()) {
      // A live eventfd takes the write; the reader wakes and ends.
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(stopFd_, &one, sizeof one);
      thread_.join();
    }
    close();
  }

 private:
  void close() {
    if (decoder_) snd_midi_event_free(decoder_);
    if (seq_) snd_seq_close(seq_);
    if (stopFd_ >= 0) ::close(stopFd_);
    decoder_ = nullptr;
    seq_ = nullptr;
    stopFd_ = -1;
  }

  void connectEveryPort() {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0) {
      const int id = snd_seq_client_info_get_client(client);
      snd_seq_port_info_set_client(port, id);
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(seq_, port) >= 0) connectIfReadable(id, snd_seq_port_info_get_port(port));
    }
  }

  // A port others may read from, not the player's own and not the system's.
  void connectIfReadable(int client, int port) {
    if (client == self_ || client == SND_SEQ_CLIENT_SYSTEM) return;
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    if (snd_seq_get_any_port_info(seq_, client, port, info) < 0) return;
    const unsigned caps = snd_seq_port_info_get_capability(info);
    const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) return;
    snd_seq_connect_from(seq_, port_, client, port);
  }

  void read() {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
    fds[static_cast<std::size_t>(count)] = {stopFd_, POLLIN, 0};
    unsigned char bytes[kLongestMessage];
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds.back().revents) return;
      for (;;) {
        snd_seq_event_t* event = nullptr;
        const int left = snd_seq_event_input(seq_, &event);
        // -ENOSPC: the kernel's queue ran over and lost events; the
        // newest still come.
        if (left == -ENOSPC) continue;
        if (left < 0 || !event) break;
        if (event->type == SND_SEQ_EVENT_PORT_START) {
          connectIfReadable(event->data.addr.client, event->data.addr.port);
          continue;
        }
        const long size = snd_midi_event_decode(decoder_, bytes, sizeof bytes, event);
        if (size > 0)
          receiver_((event->source.client << 8) | event->source.port, bytes, static_cast<std::size_t>(size));
      }
    }
  }

  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* decoder_ = nullptr;
  int port_ = -1;
  int self_ = -1;
  int stopFd_ = -1;
  Receiver receiver_;  // start-up, then the reader's
  std::thread thread_;
};

}  // namespace

std::unique_ptr<MidiSource> makeSequencerSource() { return std::make_unique<SequencerSource>(); }

}  // namespace lp::controller
