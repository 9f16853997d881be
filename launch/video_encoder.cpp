#include "launch/video_encoder.h"

#include "authoring/source_error.h"
#include "platform/composer/media/ffmpeg_library.h"

namespace lp::launch {

using lp::authoring::SourceError;
using lp::composer::ffmpeg;

namespace {

std::string reasonOf(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ffmpeg().av_strerror(code, text, sizeof text);
  return text;
}

const AVCodec* encoderFor(const std::string& path) {
  static const char* const webm[] = {"libvpx-vp9", "libvpx"};
  static const char* const mp4[] = {"libx264", "mpeg4"};
  for (const char* name : path.ends_with(".webm") ? webm : mp4) {
    if (const AVCodec* codec = ffmpeg().avcodec_find_encoder_by_name(name)) return codec;
  }
  return nullptr;
}

}  // namespace

bool isVideoFileName(const std::string& path) { return path.ends_with(".mp4") || path.ends_with(".webm"); }

struct VideoEncoder::State {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int width = 0, height = 0;
  std::int64_t next = 0;
  bool headerWritten = false;

  ~State() {
    // Nothing to free when FFmpeg's libraries could not be loaded.
    if (!format && !codec && !scaler && !packet && !frame) return;
    ffmpeg().sws_freeContext(scaler);
    ffmpeg().av_frame_free(&frame);
    ffmpeg().av_packet_free(&packet);
    ffmpeg().avcodec_free_context(&codec);
    if (format) {
      if (format->pb) ffmpeg().avio_closep(&format->pb);
      ffmpeg().avformat_free_context(format);
    }
  }

  // Sends `input` (nullptr: the end) and writes every packet that comes out.
  void encode(const AVFrame* input) {
    int result = ffmpeg().avcodec_send_frame(codec, input);
    if (result < 0) throw SourceError("cannot encode " + path + ": " + reasonOf(result));
    for (;;) {
      result = ffmpeg().avcodec_receive_packet(codec, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      if (result < 0) throw SourceError("cannot encode " + path + ": " + reasonOf(result));
      ffmpeg().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = ffmpeg().av_interleaved_write_frame(format, packet);
      if (result < 0) throw SourceError("cannot write " + path + ": " + reasonOf(result));
    }
  }
};

VideoEncoder::VideoEncoder(const std::string& path, int width, int height, double fps)
    : state_(std::make_unique<State>()) {
  if (const auto library = lp::composer::loadFfmpeg(); !library) throw SourceError(library.error());
  // FFmpeg's own notes would drown the one line a failure gets.
  ffmpeg().av_log_set_level(AV_LOG_ERROR);
  State& s = *state_;
  s.path = path;
  s.width = width;
  s.height = height;
  if (width % 2 || height % 2) {
    throw SourceError("a video's frames need an even width and height, not " + std::to_string(width) + "x" +
                      std::to_string(height) + " (--size)");
  }
  const AVCodec* codec = encoderFor(path);
  if (!codec) throw SourceError("FFmpeg has no encoder for " + path);
  int result = ffmpeg().avformat_alloc_output_context2(&s.format, nullptr, nullptr, path.c_str());
  if (result < 0 || !s.format) throw SourceError("cannot write " + path + ": " + reasonOf(result));
  s.codec = ffmpeg().avcodec_alloc_context3(codec);
  s.stream = ffmpeg().avformat_new_stream(s.format, nullptr);
  s.frame = ffmpeg().av_frame_alloc();
  s.packet = ffmpeg().av_packet_alloc();
  if (!s.codec || !s.stream || !s.frame || !s.packet) throw SourceError("cannot write " + path + ": out of memory");

  const AVRational rate = ffmpeg().av_d2q(fps, 100000);
  s.codec->width = width;
  s.codec->height = height;
  s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  s.codec->framerate = rate;
  s.codec->time_base = av_inv_q(rate);
  s.codec->gop_size = 12;
  // No reordered frames: each packet is the frame it says, so every frame
  // of the sequence is in the file and at its time.
  s.codec->max_b_frames = 0;
  // One thread: the same frames give the same file.
  s.codec->thread_count = 1;
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (std::string_view(codec->name) == "libx264") ffmpeg().av_opt_set(s.codec->priv_data, "crf", "18", 0);
  if (std::string_view(codec->name) == "mpeg4") s.codec->bit_rate = 8'000'000;
  if ((result = ffmpeg().avcodec_open2(s.codec, codec, nullptr)) < 0) {
    throw SourceError("cannot encode " + path + " with " + codec->name + ": " + reasonOf(result));
  }
  ffmpeg().avcodec_parameters_from_context(s.stream->codecpar, s.codec);
  s.stream->time_base = s.codec->time_base;
  s.stream->avg_frame_rate = rate;

  s.frame->format = s.codec->pix_fmt;
  s.frame->width = width;
  s.frame->height = height;
  if ((result = ffmpeg().av_frame_get_buffer(s.frame, 0)) < 0)
    throw SourceError("cannot write " + path + ": " + reasonOf(result));
  s.scaler = ffmpeg().sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
  if (!s.scaler) throw SourceError("cannot convert the frames for " + path);

  if (!(s.format->oformat->flags & AVFMT_NOFILE) &&
      (result = ffmpeg().avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    throw SourceError("cannot write " + path + ": " + reasonOf(result));
  }
  if ((result = ffmpeg().avformat_write_header(s.format, nullptr)) < 0) {
    throw SourceError("cannot write " + path + ": " + reasonOf(result));
  }
  s.headerWritten = true;
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::addFrame(const std::vector<std::uint8_t>& rgba) {
  State& s = *state_;
  const std::size_t row = static_cast<std::size_t>(s.width) * 4;
  if (rgba.size() != row * static_cast<std::size_t>(s.height)) throw SourceError("a frame of the wrong size");
  int result = ffmpeg().av_frame_make_writable(s.frame);
  if (result < 0) throw SourceError("cannot encode " + s.path + ": " + reasonOf(result));
  // The last row first, with a negative stride: GL's rows go bottom up.
  const std::uint8_t* top = rgba.data() + row * static_cast<std::size_t>(s.height - 1);
  const int stride = -static_cast<int>(row);
  ffmpeg().sws_scale(s.scaler, &top, &stride, 0, s.height, s.frame->data, s.frame->linesize);
  s.frame->pts = s.next++;
  s.encode(s.frame);
}

void VideoEncoder::finish() {
  State& s = *state_;
  s.encode(nullptr);
  const int result = ffmpeg().av_write_trailer(s.format);
  if (result < 0) throw SourceError("cannot write " + s.path + ": " + reasonOf(result));
}

}  // namespace lp::launch
