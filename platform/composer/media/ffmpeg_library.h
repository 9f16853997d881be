// FFmpeg's libraries, loaded the first time a video is decoded or encoded
// rather than with the player: with everything they link, they are about
// two hundred shared libraries, whose loading and initialisers took most
// of the time between the player's start and its first frame.
//
// The functions the player calls are resolved from the libraries of the
// major versions its headers describe (the same ABI the player was built
// against), each through the table below; the devices library (cameras)
// and what it links come only with the first camera.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/result.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace lp::composer {

#define LP_FFMPEG_FUNCTIONS(X)       \
  X(av_d2q)                          \
  X(av_dict_free)                    \
  X(av_dict_set)                     \
  X(av_find_best_stream)             \
  X(av_find_input_format)            \
  X(av_frame_alloc)                  \
  X(av_frame_free)                   \
  X(av_frame_get_buffer)             \
  X(av_frame_make_writable)          \
  X(av_frame_unref)                  \
  X(av_guess_frame_rate)             \
  X(av_interleaved_write_frame)      \
  X(av_log_set_level)                \
  X(av_opt_set)                      \
  X(av_packet_alloc)                 \
  X(av_packet_free)                  \
  X(av_packet_rescale_ts)            \
  X(av_packet_unref)                 \
  X(av_read_frame)                   \
  X(av_seek_frame)                   \
  X(av_strerror)                     \
  X(av_write_trailer)                \
  X(avcodec_alloc_context3)          \
  X(avcodec_find_encoder_by_name)    \
  X(avcodec_flush_buffers)           \
  X(avcodec_free_context)            \
  X(avcodec_open2)                   \
  X(avcodec_parameters_from_context) \
  X(avcodec_parameters_to_context)   \
  X(avcodec_receive_frame)           \
  X(avcodec_receive_packet)          \
  X(avcodec_send_frame)              \
  X(avcodec_send_packet)             \
  X(avformat_alloc_context)          \
  X(avformat_alloc_output_context2)  \
  X(avformat_close_input)            \
  X(avformat_find_stream_info)       \
  X(avformat_free_context)           \
  X(avformat_new_stream)             \
  X(avformat_open_input)             \
  X(avformat_write_header)           \
  X(avio_closep)                     \
  X(avio_open)                       \
  X(sws_freeContext)                 \
  X(sws_getCachedContext)            \
  X(sws_getContext)                  \
  X(sws_scale)

struct FfmpegLibrary {
#define LP_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
  LP_FFMPEG_FUNCTIONS(LP_FFMPEG_MEMBER)
#undef LP_FFMPEG_MEMBER
};

// Any thread. Loads the libraries once (utilities, scaling, codecs,
// formats); a failure ("FFmpeg: cannot load libavcodec.so.59: ...") is
// kept and answered on every call.
Result<const FfmpegLibrary*> loadFfmpeg();

// Any thread, after loadFfmpeg: the devices library too, its inputs
// registered, for reading cameras.
Result<void> loadFfmpegDevices();

// After a successful loadFfmpeg.
const FfmpegLibrary& ffmpeg();

// The file names the loader is asked for, for a bundle that carries its
// libraries ("libavcodec.so.59", ...).
std::vector<std::string> ffmpegLibraryNames();

}  // namespace lp::composer
