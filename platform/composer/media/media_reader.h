// A video file or a camera read by FFmpeg's libraries on a thread of its
// own, its pictures turned into RGBA and handed to the rendering thread.
//
// The rendering thread never waits for the reader: take() looks at what is
// ready under a lock the reader holds only to move a frame in or out of its
// queues, and gives up at once (answering nothing new) when the lock is
// busy. Frames travel as owned buffers, so the rendering thread uploads
// them without any lock, and hands them back to be filled again (no
// allocation in steady state).
//
// A file plays on a timeline that starts at 0 with its first picture and
// keeps growing when it loops, so that a picture is never due before the
// one shown. The reader decodes a few pictures ahead and then waits for the
// renderer to take them. A live source (a camera) keeps only its newest
// picture; a source whose pictures come faster than their own time stamps
// (FFmpeg's lavfi test pictures, standing in for a camera) is held to them.
//
// Failures are one line in the log: a file that does not open or holds no
// video gives up; a camera that is missing or busy is tried again every
// second, said once until it opens, and again when it goes away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lp::composer {

struct MediaFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;               // top row first, rows packed
  double time = 0.0;                            // seconds on the source's timeline
  std::uint64_t epoch = 0;                      // the seek it follows
  std::chrono::steady_clock::time_point ready;  // when the reader queued it
};

// Pictures every reader of the process decoded and dropped, for
// benchmarks.
struct MediaTotals {
  std::uint64_t decoded = 0;
  std::uint64_t dropped = 0;
};

struct MediaSource {
  std::string url;     // a file, a device, or a lavfi graph
  std::string format;  // an FFmpeg input format ("v4l2", "lavfi"); empty: a file, probed
  bool live = false;   // a camera: newest picture only, opened again when lost
  bool loop = true;    // a file: start again at its end
  int width = 0;       // a camera's asked size and rate; 0: its own
  int height = 0;
  double frameRate = 0.0;
  std::string label;  // names the source in the log ("VideoFile", "Camera")
};

class MediaReader {
 public:
  explicit MediaReader(MediaSource source);
  // Stops the thread, interrupting a read that waits on a device.
  ~MediaReader();
  MediaReader(const MediaReader&) = delete;
  MediaReader& operator=(const MediaReader&) = delete;

  // Rendering thread. The newest ready frame whose time is at most `time`
  // (any time for a live source), with the older ones recycled; nullptr
  // when there is none, or the reader holds the lock at this moment.
  std::unique_ptr<MediaFrame> take(double time);
  // Gives a frame's buffer back for the reader to fill again.
  void recycle(std::unique_ptr<MediaFrame> frame);
  // Asks for the pictures from `seconds` on (a file); frames taken after
  // it carry the new epoch. Does not wait.
  std::uint64_t seek(double seconds);
  // The epoch of the latest seek.
  std::uint64_t epoch() const { return epoch_.load(std::memory_order_acquire); }

  // Opens `source` as the reader would, decodes its first picture and
  // closes it again: empty when that works, else the reason in one line. For
  // the packager, which refuses a file the player could not play.
  static std::string check(const MediaSource& source);

  // Whether the reader has given up (a file that does not open or play).
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // Frames the reader turned into RGBA so far, and those dropped without
  // being taken (a renderer that fell behind, or a live source's extra
  // pictures); for benchmarks and tests.
  std::uint64_t framesDecoded() const { return decoded_.load(std::memory_order_relaxed); }
  std::uint64_t framesDropped() const { return dropped_.load(std::memory_order_relaxed); }
  static MediaTotals totals();

 private:
  struct Stream;
  void run();
  bool playOnce(Stream& stream);
  std::unique_ptr<MediaFrame> freeFrame();
  // False when stopping or a seek came: the frame was not queued.
  bool deliver(std::unique_ptr<MediaFrame> frame);

  const MediaSource source_;
  std::mutex lock_;  // ready_, free_, seekTo_
  std::condition_variable wake_;
  std::deque<std::unique_ptr<MediaFrame>> ready_;
  std::vector<std::unique_ptr<MediaFrame>> free_;
  std::optional<double> seekTo_;
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> decoded_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace lp::composer
