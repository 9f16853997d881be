#include "platform/composer/media/media_reader.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/composer/composer_log.h"
#include "platform/composer/media/ffmpeg_library.h"

namespace lp::composer {

namespace {

// Pictures a file is decoded ahead of its playback: enough to ride out a
// slow picture, few enough to keep the memory small.
constexpr std::size_t kFileQueue = 4;
// The largest picture side taken (as for images: anything larger is taken
// for a damaged or hostile file).
constexpr int kMaxSide = 16384;
constexpr auto kRetryInterval = std::chrono::seconds(1);

// FFmpeg's libraries, loaded by the first reader that opens (on its own
// thread, so that no frame waits for them). The reason when they cannot be.
std::string initialiseFfmpeg() {
  const Result<const FfmpegLibrary*> library = loadFfmpeg();
  if (!library) return library.error();
  static std::once_flag once;
  // Failures reach the log as one line of our own; FFmpeg's own chatter
  // about damaged packets would be many.
  std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_QUIET); });
  return {};
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ffmpeg().av_strerror(code, text, sizeof text);
  return text;
}

std::atomic<std::uint64_t> totalDecoded{0};
std::atomic<std::uint64_t> totalDropped{0};

int interruptRequested(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

}  // namespace

struct MediaReader::Stream {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scale = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int index = -1;
  double timeBase = 0.0;
  double frameDuration = 1.0 / 30.0;

  ~Stream() {
    // Nothing to free when FFmpeg's libraries could not be loaded.
    if (!format && !codec && !scale && !packet && !frame) return;
    ffmpeg().sws_freeContext(scale);
    ffmpeg().av_frame_free(&frame);
    ffmpeg().av_packet_free(&packet);
    ffmpeg().avcodec_free_context(&codec);
    ffmpeg().avformat_close_input(&format);
  }

  bool open(const MediaSource& source, std::atomic<bool>* stop, std::string& why) {
    if (std::string failed = initialiseFfmpeg(); !failed.empty()) {
      why = failed;
      return false;
    }
    const AVInputFormat* input = nullptr;
    if (!source.format.empty()) {
      if (const Result<void> devices = loadFfmpegDevices(); !devices) {
        why = devices.error();
        return false;
      }
      input = ffmpeg().av_find_input_format(source.format == "v4l2" ? "video4linux2" : source.format.c_str());
      if (!input) {
        why = "this FFmpeg has no \"" + source.format + "\" input";
        return false;
      }
    }
    format = ffmpeg().avformat_alloc_context();
    if (!format) {
      why = "out of memory";
      return false;
    }
    format->interrupt_callback = {&interruptRequested, stop};
    AVDictionary* options = nullptr;
    if (source.width > 0 && source.height > 0) {
      ffmpeg().av_dict_set(&options, "video_size",
                           (std::to_string(source.width) + "x" + std::to_string(source.height)).c_str(), 0);
    }
    if (source.frameRate > 0) ffmpeg().av_dict_set(&options, "framerate", std::to_string(source.frameRate).c_str(), 0);
    int err = ffmpeg().avformat_open_input(&format, source.url.c_str(), input, &options);
    ffmpeg().av_dict_free(&options);
    if (err < 0) {
      why = avError(err);
      return false;
    }
    if ((err = ffmpeg().avformat_find_stream_info(format, nullptr)) < 0) {
      why = avError(err);
      return false;
    }
    const AVCodec* decoder = nullptr;
    index = ffmpeg().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // FFmpeg reads any text as a "video" of its characters; that is no
    // video anyone means to play.
    if (index < 0 || !decoder || decoder->id == AV_CODEC_ID_ANSI) {
      why = index == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "it holds no video";
      return false;
    }
    // Audio and every other stream are not read.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* stream = format->streams[index];
    codec = ffmpeg().avcodec_alloc_context3(decoder);
    if (!codec || ffmpeg().avcodec_parameters_to_context(codec, stream->codecpar) < 0) {
      why = "its video's parameters do not read";
      return false;
    }
    if ((err = ffmpeg().avcodec_open2(codec, decoder, nullptr)) < 0) {
      why = avError(err);
      return false;
    }
    timeBase = av_q2d(stream->time_base);
    const AVRational rate = ffmpeg().av_guess_frame_rate(format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) frameDuration = av_q2d(av_inv_q(rate));
    packet = ffmpeg().av_packet_alloc();
    frame = ffmpeg().av_frame_alloc();
    if (!packet || !frame) {
      why = "out of memory";
      return false;
    }
    return true;
  }

  // The decoded picture as RGBA into `out`; false for a picture that
  // cannot be converted (a size beyond the limits, an unknown layout).
  bool convert(MediaFrame& out) {
    const int w = frame->width;
    const int h = frame->height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
    scale = ffmpeg().sws_getCachedContext(scale, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_RGBA,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale) return false;
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    std::uint8_t* planes[1] = {out.rgba.data()};
    const int strides[1] = {w * 4};
    return ffmpeg().sws_scale(scale, frame->data, frame->linesize, 0, h, planes, strides) == h;
  }
};

std::string MediaReader::check(const MediaSource& source) {
  std::atomic<bool> never{false};
  Stream stream;
  std::string why;
  if (!stream.open(source, &never, why)) return why;
  // Its first picture must decode too: a file can look like a video by its
  // name and header alone.
  constexpr int kPacketsToTry = 256;
  for (int packets = 0; packets < kPacketsToTry; ++packets) {
    const int err = ffmpeg().av_read_frame(stream.format, stream.packet);
    if (err < 0) {
      ffmpeg().avcodec_send_packet(stream.codec, nullptr);
    } else {
      if (stream.packet->stream_index == stream.index) ffmpeg().avcodec_send_packet(stream.codec, stream.packet);
      ffmpeg().av_packet_unref(stream.packet);
    }
    const int got = ffmpeg().avcodec_receive_frame(stream.codec, stream.frame);
    if (got == 0) return {};
    if (err < 0 && got != AVERROR(EAGAIN)) break;
  }
  return "no picture in it decodes";
}

MediaReader::MediaReader(MediaSource source) : source_(std::move(source)) {
  thread_ = std::thread([this] { run(); });
}

MediaReader::~MediaReader() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  thread_.join();
}

MediaTotals MediaReader::totals() {
  return {totalDecoded.load(std::memory_order_relaxed), totalDropped.load(std::memory_order_relaxed)};
}

std::unique_ptr<MediaFrame> MediaReader::take(double time) {
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) return nullptr;
  const std::uint64_t epoch = epoch_.load(std::memory_order_acquire);
  std::unique_ptr<MediaFrame> newest;
  const std::size_t before = ready_.size();
  while (!ready_.empty()) {
    std::unique_ptr<MediaFrame>& front = ready_.front();
    if (front->epoch == epoch && !source_.live && front->time > time) break;
    if (front->epoch == epoch) {
      if (newest) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        totalDropped.fetch_add(1, std::memory_order_relaxed);
        free_.push_back(std::move(newest));
      }
      newest = std::move(front);
    } else {
      free_.push_back(std::move(front));
    }
    ready_.pop_front();
  }
  const bool roomMade = ready_.size() < before;
  hold.unlock();
  if (roomMade) wake_.notify_one();
  return newest;
}

void MediaReader::recycle(std::unique_ptr<MediaFrame> frame) {
  if (!frame) return;
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  // A busy reader: the buffer goes, and the reader makes another.
  if (hold.owns_lock()) free_.push_back(std::move(frame));
}

std::uint64_t MediaReader::seek(double seconds) {
  std::uint64_t epoch;
  {
    std::lock_guard<std::mutex> hold(lock_);
    seekTo_ = std::max(0.0, seconds);
    epoch = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  wake_.notify_all();
  return epoch;
}

std::unique_ptr<MediaFrame> MediaReader::freeFrame() {
  std::lock_guard<std::mutex> hold(lock_);
  if (free_.empty()) return std::make_unique<MediaFrame>();
  std::unique_ptr<MediaFrame> frame = std::move(free_.back());
  free_.pop_back();
  return frame;
}

bool MediaReader::deliver(std::unique_ptr<MediaFrame> frame) {
  std::unique_lock<std::mutex> hold(lock_);
  if (source_.live) {
    // Only the newest picture of a camera is worth showing.
    while (!ready_.empty()) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      totalDropped.fetch_add(1, std::memory_order_relaxed);
      free_.push_back(std::move(ready_.front()));
      ready_.pop_front();
    }
  } else {
    wake_.wait(hold, [&] { return stop_.load() || seekTo_ || ready_.size() < kFileQueue; });
    if (stop_.load() || (seekTo_ && frame->epoch != epoch_.load())) {
      free_.push_back(std::move(frame));
      return false;
    }
  }
  frame->ready = std::chrono::steady_clock::now();
  ready_.push_back(std::move(frame));
  return true;
}

void MediaReader::run() {
  bool told = false;
  while (!stop_.load()) {
    Stream stream;
    std::string why;
    if (!stream.open(source_, &stop_, why)) {
      // A reader stopped while it opened (a renderer made and dropped at
      // once, as the packager's check does) has nothing worth saying.
      if (stop_.load()) return;
      if (!source_.live) {
        logLine("%s: cannot play \"%s\": %s", source_.label.c_str(), source_.url.c_str(), why.c_str());
        failed_.store(true, std::memory_order_release);
        return;
      }
      if (!told)
        logLine("%s: cannot open \"%s\" (%s); trying again every second", source_.label.c_str(), source_.url.c_str(),
                why.c_str());
      told = true;
    } else {
      told = false;
      const bool lost = playOnce(stream);
      if (!source_.live || stop_.load()) return;
      if (lost) {
        logLine("%s: \"%s\" stopped giving pictures; trying again every second", source_.label.c_str(),
                source_.url.c_str());
        told = true;
      }
    }
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, kRetryInterval, [&] { return stop_.load(); });
  }
}

// Plays an open stream until the reader stops (answers false), a live
// source is lost (true), or a file turns out to have no picture that
// decodes (false, with the reader failed).
bool MediaReader::playOnce(Stream& s) {
  double first = std::numeric_limits<double>::quiet_NaN();  // the first picture's stamp
  double loopOffset = 0.0;
  double lastTime = -1.0;
  double lastStamp = 0.0;
  double skipBefore = -1.0;  // after a seek: pictures before the target are decoded, not shown
  bool draining = false;
  bool ended = false;
  bool anyThisPass = false;
  std::uint64_t epoch = epoch_.load();
  const auto opened = std::chrono::steady_clock::now();

  while (!stop_.load()) {
    std::optional<double> seek;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (ended && !seekTo_) wake_.wait(hold, [&] { return stop_.load() || seekTo_.has_value(); });
      seek = std::exchange(seekTo_, std::nullopt);
      epoch = epoch_.load();
    }
    if (stop_.load()) return false;
    if (seek && !source_.live) {
      const double base = std::isnan(first) ? 0.0 : first;
      const auto target = static_cast<std::int64_t>((base + *seek) / s.timeBase);
      ffmpeg().av_seek_frame(s.format, s.index, target, AVSEEK_FLAG_BACKWARD);
      ffmpeg().avcodec_flush_buffers(s.codec);
      loopOffset = 0.0;
      skipBefore = *seek - s.frameDuration / 2;
      draining = ended = false;
    }

    if (!draining) {
      const int err = ffmpeg().av_read_frame(s.format, s.packet);
      if (err == AVERROR(EAGAIN)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (err < 0) {
        if (source_.live) return true;
        draining = true;
        ffmpeg().avcodec_send_packet(s.codec, nullptr);
      } else {
        // A packet the decoder refuses (a damaged one) is passed over.
        if (s.packet->stream_index == s.index) ffmpeg().avcodec_send_packet(s.codec, s.packet);
        ffmpeg().av_packet_unref(s.packet);
      }
    }

    for (;;) {
      const int err = ffmpeg().avcodec_receive_frame(s.codec, s.frame);
      if (err == AVERROR(EAGAIN)) break;
      if (err == AVERROR_EOF) {
        if (!anyThisPass) {
          logLine("%s: cannot play \"%s\": no picture in it decodes", source_.label.c_str(), source_.url.c_str());
          failed_.store(true, std::memory_order_release);
          return false;
        }
        if (!source_.loop) {
          ended = true;
          break;
        }
        // Around again: the timeline goes on from the last picture.
        loopOffset = lastTime + s.frameDuration;
        const std::int64_t start = std::isnan(first) ? 0 : static_cast<std::int64_t>(first / s.timeBase);
        ffmpeg().av_seek_frame(s.format, s.index, start, AVSEEK_FLAG_BACKWARD);
        ffmpeg().avcodec_flush_buffers(s.codec);
        draining = false;
        anyThisPass = false;
        break;
      }
      if (err < 0) break;

      const std::int64_t pts = s.frame->best_effort_timestamp;
      const double stamp = pts == AV_NOPTS_VALUE ? lastStamp + s.frameDuration : pts * s.timeBase;
      lastStamp = stamp;
      if (std::isnan(first)) first = stamp;
      const double time = stamp - first + loopOffset;
      anyThisPass = true;
      if (time < skipBefore) {
        ffmpeg().av_frame_unref(s.frame);
        continue;
      }
      skipBefore = -1.0;
      std::unique_ptr<MediaFrame> out = freeFrame();
      const bool converted = s.convert(*out);
      ffmpeg().av_frame_unref(s.frame);
      if (!converted) continue;
      out->time = time;
      out->epoch = epoch;
      lastTime = time;
      decoded_.fetch_add(1, std::memory_order_relaxed);
      totalDecoded.fetch_add(1, std::memory_order_relaxed);
      if (source_.live) {
        // Held to its own stamps, so that generated pictures come at the
        // rate a camera would give them.
        const auto due = opened + std::chrono::duration<double>(time);
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait_until(hold, due, [&] { return stop_.load(); });
      }
      if (!deliver(std::move(out)) && stop_.load()) return false;
    }
  }
  return false;
}

}  // namespace lp::composer
