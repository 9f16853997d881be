#include "platform/appkit/media/image_codec.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <tiffio.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/appkit/media/embedded_profile.h"
#include "platform/graphics/color_matching.h"

namespace lp {
namespace {

// ---------------------------------------------------------------------------
// Failure reporting

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// A library's message made fit to be a reason: one line of printable text.
// stb_image puts a damaged PNG's chunk name, four bytes straight from the
// file, into its message, and those may be a line break or anything else.
std::string printable(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      c = ' ';
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
      c = '?';
    }
  }
  return text;
}

// Checks a claimed size before anything is allocated for it.
bool dimensionsAcceptable(uint64_t width, uint64_t height, const char* format, std::string* error) {
  if (width == 0 || height == 0) return fail(error, std::string(format) + ": the image has no pixels");
  if (width > uint64_t(kMaxImageSide) || height > uint64_t(kMaxImageSide) || width * height * 4 > kMaxImageBytes) {
    return fail(error, std::string(format) + ": " + std::to_string(width) + "x" + std::to_string(height) +
                           " is larger than this program accepts");
  }
  return true;
}

// ---------------------------------------------------------------------------
// libtiff plumbing: messages and in-memory I/O

// libtiff reports through callbacks and, left to itself, prints them on
// stderr. Each operation collects them here instead and keeps the first
// error, which is nearly always the root cause; the later ones tend to be
// "failed to read directory" echoes of it.
struct TiffMessages {
  std::string firstError;

  void add(const char* module, const char* fmt, va_list ap) {
    if (!firstError.empty()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    firstError = printable((module && *module) ? std::string(module) + ": " + text : text);
  }
};

// Messages libtiff sends without a handle's own handler still reach the
// operation running on this thread.
thread_local TiffMessages* tCurrentMessages = nullptr;

void processWideTiffError(thandle_t, const char* module, const char* fmt, va_list ap) {
  if (tCurrentMessages) tCurrentMessages->add(module, fmt, ap);
}

void processWideTiffWarning(thandle_t, const char*, const char*, va_list) {}

int handleTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  static_cast<TiffMessages*>(user)->add(module, fmt, ap);
  return 1;  // handled: the process-wide handlers are not called
}

int handleTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // warnings change nothing we return, so they are dropped
}

void silenceLibtiffOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);  // the default one writes to stderr
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(processWideTiffError);
    TIFFSetWarningHandlerExt(processWideTiffWarning);
  });
}

// One libtiff operation: its messages, its options and the handle it opens.
class TiffSession {
 public:
  TiffSession() : previous_(tCurrentMessages) {
    silenceLibtiffOnce();
    tCurrentMessages = &messages_;
    options_ = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options_, handleTiffError, &messages_);
    TIFFOpenOptionsSetWarningHandlerExtR(options_, handleTiffWarning, nullptr);
    // A strip or tile may not claim more than an image may hold; this
    // stops a forged byte count before libtiff tries to allocate it.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options_, tmsize_t(kMaxImageBytes));
  }
  ~TiffSession() {
    if (tif_) TIFFClose(tif_);
    TIFFOpenOptionsFree(options_);
    tCurrentMessages = previous_;
  }
  TiffSession(const TiffSession&) = delete;
  TiffSession& operator=(const TiffSession&) = delete;

  TIFFOpenOptions* options() const { return options_; }
  TiffMessages& messages() { return messages_; }
  TIFF* tif() const { return tif_; }
  void adopt(TIFF* tif) { tif_ = tif; }
  // Closing flushes a file being written, so the writer closes before it
  // looks at the bytes.
  void close() {
    if (tif_) TIFFClose(tif_);
    tif_ = nullptr;
  }

  // "TIFF: <libtiff's first complaint>", or `fallback` when it said nothing.
  std::string reason(const char* fallback) const {
    return std::string("TIFF: ") + (messages_.firstError.empty() ? fallback : messages_.firstError.c_str());
  }

 private:
  TiffMessages messages_;
  TiffMessages* previous_;
  TIFFOpenOptions* options_ = nullptr;
  TIFF* tif_ = nullptr;
};

// A byte stream in memory for TIFFClientOpen: reads from a caller's buffer,
// or reads and writes a vector that grows as libtiff writes past its end.
struct MemoryStream {
  const uint8_t* source = nullptr;
  size_t sourceSize = 0;
  std::vector<uint8_t>* sink = nullptr;
  uint64_t position = 0;

  const uint8_t* bytes() const { return sink ? sink->data() : source; }
  uint64_t length() const { return sink ? sink->size() : sourceSize; }
};

MemoryStream& streamOf(thandle_t handle) { return *static_cast<MemoryStream*>(handle); }

tmsize_t streamRead(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryStream& s = streamOf(handle);
  if (count <= 0 || s.position >= s.length()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(count), s.length() - s.position);
  std::memcpy(buffer, s.bytes() + s.position, size_t(n));
  s.position += n;
  return tmsize_t(n);
}

tmsize_t streamWrite(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryStream& s = streamOf(handle);
  if (!s.sink || count < 0) return -1;
  const uint64_t end = s.position + uint64_t(count);
  if (end > kMaxImageBytes * 2) return -1;  // more than any image we encode
  if (end > s.sink->size()) s.sink->resize(size_t(end));
  std::memcpy(s.sink->data() + s.position, buffer, size_t(count));
  s.position = end;
  return count;
}

toff_t streamSeek(thandle_t handle, toff_t offset, int whence) {
  MemoryStream& s = streamOf(handle);
  // Offsets relative to the current position or the end may be negative,
  // carried as two's complement in the unsigned toff_t.
  const int64_t delta = int64_t(offset);
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = int64_t(s.position);
      break;
    case SEEK_END:
      base = int64_t(s.length());
      break;
    default:
      return toff_t(-1);
  }
  if (whence == SEEK_SET) {
    if (offset > uint64_t(INT64_MAX)) return toff_t(-1);
    s.position = offset;
    return s.position;
  }
  if ((delta < 0 && base + delta < 0) || (delta > 0 && base > INT64_MAX - delta)) return toff_t(-1);
  s.position = uint64_t(base + delta);
  return s.position;
}

int streamClose(thandle_t) { return 0; }
toff_t streamSize(thandle_t handle) { return streamOf(handle).length(); }
// A buffer being read is handed to libtiff as if it were a mapped file:
// that is the path libtiff's own file reading takes and the one it is best
// tested on (without it, grey tiles with alpha fail to read in libtiff 4.5).
// libtiff maps files read-only and never writes to a mapping it reads.
int streamMap(thandle_t handle, void** base, toff_t* size) {
  MemoryStream& s = streamOf(handle);
  if (s.sink) return 0;
  *base = const_cast<uint8_t*>(s.source);
  *size = s.sourceSize;
  return 1;
}
void streamUnmap(thandle_t, void*, toff_t) {}

TIFF* openTiff(TiffSession& session, MemoryStream& stream, const char* mode) {
  TIFF* tif = TIFFClientOpenExt("memory", mode, &stream, streamRead, streamWrite, streamSeek, streamClose, streamSize,
                                streamMap, streamUnmap, session.options());
  session.adopt(tif);
  return tif;
}

// ---------------------------------------------------------------------------
// TIFF decoding

// Images and shaders meet in sRGB: pixels described by an embedded profile
// are converted from it. A profile that cannot be used leaves the pixels as
// they are, taken as sRGB like those of an image without one.
void toSRGB(RasterImage& image, std::span<const std::uint8_t> profile) {
  if (profile.empty()) return;
  (void)lp::color::convertToSRGB(image.rgba, size_t(image.width) * size_t(image.height), profile);
}

bool isTiff(const uint8_t* d, size_t n) {
  if (n < 4) return false;
  return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
         (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43));
}

uint8_t unpremultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  return uint8_t(std::min<unsigned>(255, (unsigned(c) * 255 + a / 2) / a));
}

// 8-bit RGB or grey, with no alpha or unassociated alpha, in strips, top
// row first: the layout encodeTiff writes and most writers use. Read
// directly, because libtiff's RGBA interface premultiplies such alpha,
// which would lose the colour of faint pixels.
struct DirectLayout {
  bool usable = false;
  int colourSamples = 0;  // 3 for RGB, 1 for grey
  bool hasAlpha = false;
};

DirectLayout directLayoutOf(TIFF* tif) {
  DirectLayout layout;
  uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, orientation = 0, format = 0;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return layout;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  if (bits != 8 || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT || format != SAMPLEFORMAT_UINT)
    return layout;
  if (photometric == PHOTOMETRIC_RGB)
    layout.colourSamples = 3;
  else if (photometric == PHOTOMETRIC_MINISBLACK)
    layout.colourSamples = 1;
  else
    return layout;
  if (extraCount == 1 && extraTypes && extraTypes[0] == EXTRASAMPLE_UNASSALPHA)
    layout.hasAlpha = true;
  else if (extraCount != 0)
    return layout;
  layout.usable = samples == layout.colourSamples + (layout.hasAlpha ? 1 : 0);
  return layout;
}

bool readDirect(TiffSession& session, const DirectLayout& layout, RasterImage& image, std::string* error) {
  TIFF* tif = session.tif();
  const size_t samples = size_t(layout.colourSamples + (layout.hasAlpha ? 1 : 0));
  const size_t width = size_t(image.width);
  if (TIFFScanlineSize64(tif) != uint64_t(width * samples))
    return fail(error, session.reason("unexpected scanline size"));
  std::vector<uint8_t> line(width * samples);
  for (int row = 0; row < image.height; ++row) {
    if (TIFFReadScanline(tif, line.data(), uint32_t(row), 0) < 0)
      return fail(error, session.reason("could not read the pixels"));
    uint8_t* out = image.rgba.data() + size_t(row) * width * 4;
    const uint8_t* in = line.data();
    for (size_t x = 0; x < width; ++x, in += samples, out += 4) {
      if (layout.colourSamples == 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      } else {
        out[0] = out[1] = out[2] = in[0];
      }
      out[3] = layout.hasAlpha ? in[layout.colourSamples] : 255;
    }
  }
  return true;
}

// Everything else (palettes, CMYK, YCbCr, 1 to 16 bits, tiles, planes,
// other orientations) goes through libtiff's RGBA interface.
bool readThroughRgba(TiffSession& session, RasterImage& image, std::string* error) {
  TIFF* tif = session.tif();
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message))
    return fail(error, std::string("TIFF: ") + (message[0] ? message : "unsupported layout"));
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, message))
    return fail(error, std::string("TIFF: ") + (message[0] ? message : "unsupported layout"));
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  const uint32_t width = uint32_t(image.width), height = uint32_t(image.height);
  std::vector<uint32_t> raster(size_t(width) * height);
  const int ok = TIFFRGBAImageGet(&rgba, raster.data(), width, height);
  // The interface hands back premultiplied colour for associated alpha (as
  // stored) and multiplies unassociated alpha in itself, except for grey
  // pixels stored contiguously, which come back as stored.
  const bool grey = rgba.photometric == PHOTOMETRIC_MINISBLACK || rgba.photometric == PHOTOMETRIC_MINISWHITE;
  const bool premultiplied =
      rgba.alpha == EXTRASAMPLE_ASSOCALPHA || (rgba.alpha == EXTRASAMPLE_UNASSALPHA && !(grey && rgba.isContig));
  TIFFRGBAImageEnd(&rgba);
  if (!ok) return fail(error, session.reason("could not read the pixels"));

  uint8_t* out = image.rgba.data();
  for (uint32_t pixel : raster) {
    const uint8_t a = uint8_t(TIFFGetA(pixel));
    out[0] = uint8_t(TIFFGetR(pixel));
    out[1] = uint8_t(TIFFGetG(pixel));
    out[2] = uint8_t(TIFFGetB(pixel));
    out[3] = a;
    if (premultiplied && a != 255) {
      out[0] = unpremultiply(out[0], a);
      out[1] = unpremultiply(out[1], a);
      out[2] = unpremultiply(out[2], a);
    }
    out += 4;
  }
  return true;
}

std::optional<RasterImage> decodeTiff(const uint8_t* data, size_t size, std::string* error) {
  // The stream outlives the session, whose destructor closes the handle.
  MemoryStream stream;
  TiffSession session;
  stream.source = data;
  stream.sourceSize = size;
  TIFF* tif = openTiff(session, stream, "r");
  if (!tif) {
    fail(error, session.reason("not a readable TIFF file"));
    return std::nullopt;
  }
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
    fail(error, session.reason("the image has no size"));
    return std::nullopt;
  }
  if (!dimensionsAcceptable(width, height, "TIFF", error)) return std::nullopt;

  RasterImage image;
  image.width = int(width);
  image.height = int(height);
  image.rgba.resize(size_t(width) * height * 4);
  const DirectLayout layout = directLayoutOf(tif);
  const bool ok = layout.usable ? readDirect(session, layout, image, error) : readThroughRgba(session, image, error);
  if (!ok) return std::nullopt;
  std::uint32_t profileSize = 0;
  void* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile && profileSize > 0) {
    toSRGB(image, std::span(static_cast<const std::uint8_t*>(profile), profileSize));
  }
  return image;
}

// ---------------------------------------------------------------------------
// JPEG through libjpeg-turbo
//
// stb_image's JPEG decoder reads Huffman tables a file refers to but never
// defines from uninitialised memory, and then fails an assertion that ends
// the process; libjpeg refuses such files with a reason.

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// A progressive file may hold any number of scans, each a pass over the
// whole image: past this many, decoding a small file could take minutes.
constexpr int kMaxJpegScans = 256;

void jpegFailed(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  failure->manager.format_message(info, failure->message);
  std::longjmp(failure->jump, 1);
}

// Warnings (a damaged stream decoded as far as it goes) are not printed.
void jpegMessage(j_common_ptr, int) {}

void jpegProgress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxJpegScans) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    std::snprintf(failure->message, sizeof failure->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(failure->jump, 1);
  }
}

// Adobe's CMYK files store the inks inverted, as libjpeg hands them back:
// each channel times black is the colour.
void cmykToRgba(const JSAMPLE* cmyk, uint8_t* rgba, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    const unsigned k = cmyk[3];
    rgba[0] = uint8_t((cmyk[0] * k + 127) / 255);
    rgba[1] = uint8_t((cmyk[1] * k + 127) / 255);
    rgba[2] = uint8_t((cmyk[2] * k + 127) / 255);
    rgba[3] = 255;
  }
}

// Everything the decoder changes lives in one block that the frame only
// points to: a jump back from a failure then finds every value as the
// decoder left it (locals changed after setjmp would be indeterminate).
struct JpegWork {
  JpegFailure failure;
  jpeg_decompress_struct info{};
  jpeg_progress_mgr progress{};
  std::vector<JSAMPLE> row;
  RasterImage image;
};

std::optional<RasterImage> decodeJpeg(const uint8_t* data, size_t size, std::string* error) {
  if (size > size_t(ULONG_MAX)) {
    fail(error, "JPEG: the file is too large");
    return std::nullopt;
  }
  const auto work = std::make_unique<JpegWork>();
  jpeg_decompress_struct* const info = &work->info;
  info->err = jpeg_std_error(&work->failure.manager);
  work->failure.manager.error_exit = jpegFailed;
  work->failure.manager.emit_message = jpegMessage;
  work->progress.progress_monitor = jpegProgress;
  if (setjmp(work->failure.jump)) {
    jpeg_destroy_decompress(info);
    fail(error, "JPEG: " + printable(work->failure.message));
    return std::nullopt;
  }
  jpeg_create_decompress(info);
  info->progress = &work->progress;
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  if (!dimensionsAcceptable(info->image_width, info->image_height, "JPEG", error)) {
    jpeg_destroy_decompress(info);
    return std::nullopt;
  }
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(info);
  RasterImage& image = work->image;
  image.width = int(info->output_width);
  image.height = int(info->output_height);
  image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
  if (cmyk) work->row.resize(size_t(image.width) * 4);
  while (info->output_scanline < info->output_height) {
    uint8_t* out = &image.rgba[size_t(info->output_scanline) * size_t(image.width) * 4];
    JSAMPROW target = cmyk ? work->row.data() : out;
    if (jpeg_read_scanlines(info, &target, 1) != 1) break;  // the source ran out: the rest stays black
    if (cmyk) cmykToRgba(work->row.data(), out, info->output_width);
  }
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  toSRGB(image, jpegEmbeddedProfile(data, size));
  return std::move(image);
}

// ---------------------------------------------------------------------------
// PNG, BMP and GIF through stb_image

// stb_image guesses some formats (TGA) from bytes that carry no signature;
// only formats recognisable by their first bytes are handed to it.
const char* stbFormatOf(const uint8_t* d, size_t n) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= sizeof png && std::memcmp(d, png, sizeof png) == 0) return "PNG";
  if (n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return "JPEG";
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return "BMP";
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return "GIF";
  return nullptr;
}

std::optional<RasterImage> decodeWithStb(const uint8_t* data, size_t size, const char* format, std::string* error) {
  if (size > size_t(INT_MAX)) {
    fail(error, std::string(format) + ": the file is too large");
    return std::nullopt;
  }
  auto stbReason = [&] {
    const char* why = stbi_failure_reason();
    return std::string(format) + ": " + (why ? printable(why) : "could not decode the image");
  };
  int width = 0, height = 0, channels = 0;
  // stb_image refuses a PNG too large for it as a damaged header; the size
  // it declares is checked first, so the reason is the true one.
  if (std::string_view(format) == "PNG" && size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const auto be32 = [&](size_t at) {
      return uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 |
             uint64_t(data[at + 3]);
    };
    if (!dimensionsAcceptable(be32(16), be32(20), format, error)) return std::nullopt;
    // stb_image grows its buffer for the pixel data by what each chunk
    // claims before reading it: a few hundred bytes claiming gigabytes would
    // make it ask for them. Every chunk up to the end must fit in the file.
    for (size_t at = 8; at + 12 <= size;) {
      const uint64_t length = be32(at);
      if (length > size - at - 12) {
        fail(error, std::string(format) + ": a chunk claims more bytes than the file holds");
        return std::nullopt;
      }
      if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
      at += 12 + size_t(length);
    }
  }
  // Failing here, stb_image names only its last guess at the format.
  if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
    fail(error, std::string(format) + ": damaged or unsupported header");
    return std::nullopt;
  }
  if (width <= 0 || height <= 0) width = height = 0;  // reported as "no pixels"
  if (!dimensionsAcceptable(uint64_t(width), uint64_t(height), format, error)) return std::nullopt;

  stbi_set_flip_vertically_on_load_thread(0);  // top row first, whatever the process set
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &channels, 4);
  if (!pixels) {
    fail(error, stbReason());
    return std::nullopt;
  }
  RasterImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
  stbi_image_free(pixels);
  const std::string_view name = format;
  if (name == "PNG") toSRGB(image, pngEmbeddedProfile(data, size));
  return image;
}

}  // namespace

Result<RasterImage> decodeImage(const uint8_t* data, size_t size) {
  if (!data || size == 0) return Failure{"image: no data"};
  std::string why;
  std::optional<RasterImage> decoded;
  if (isTiff(data, size)) {
    decoded = decodeTiff(data, size, &why);
  } else if (const char* format = stbFormatOf(data, size); format && std::string_view(format) == "JPEG") {
    decoded = decodeJpeg(data, size, &why);
  } else if (format) {
    decoded = decodeWithStb(data, size, format, &why);
  } else {
    return Failure{"image: unrecognised format (expected TIFF, PNG, JPEG, BMP or GIF)"};
  }
  if (!decoded) return Failure{why};
  return std::move(*decoded);
}

namespace {

// Whether `image` is well formed enough to encode as `format`; the reason
// in `error` when not.
bool encodable(const RasterImage& image, const char* format, std::string* error) {
  if (image.width <= 0 || image.height <= 0) {
    fail(error, std::string(format) + ": the image has no pixels");
    return false;
  }
  if (!dimensionsAcceptable(uint64_t(image.width), uint64_t(image.height), format, error)) return false;
  if (image.rgba.size() != size_t(image.width) * 4 * size_t(image.height)) {
    fail(error, std::string(format) + ": the pixel buffer does not match the image size");
    return false;
  }
  return true;
}

}  // namespace

Result<std::vector<uint8_t>> encodeTiff(const RasterImage& image) {
  if (std::string why; !encodable(image, "TIFF", &why)) return Failure{why};
  const size_t rowBytes = size_t(image.width) * 4;

  std::vector<uint8_t> bytes;
  MemoryStream stream;
  stream.sink = &bytes;
  TiffSession session;
  TIFF* tif = openTiff(session, stream, "w");
  if (!tif) {
    return Failure{session.reason("could not start a TIFF file")};
  }
  const uint16_t compression = TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE) ? uint16_t(COMPRESSION_ADOBE_DEFLATE)
                                                                                : uint16_t(COMPRESSION_LZW);
  const uint16_t alphaKind = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alphaKind);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

  // The predictor differences the row in place, so each row is handed
  // over in a scratch copy rather than from the caller's image.
  std::vector<uint8_t> row(rowBytes);
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(row.data(), image.rgba.data() + size_t(y) * rowBytes, rowBytes);
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
      return Failure{session.reason("could not write the pixels")};
    }
  }
  if (!TIFFWriteDirectory(tif)) {
    return Failure{session.reason("could not finish the file")};
  }
  session.close();
  if (!session.messages().firstError.empty()) {
    return Failure{session.reason("")};
  }
  return bytes;
}

Result<std::vector<uint8_t>> encodePng(const RasterImage& image) {
  if (std::string why; !encodable(image, "PNG", &why)) return Failure{why};
  const size_t rowBytes = size_t(image.width) * 4;
  std::vector<uint8_t> bytes;
  auto append = [](void* sink, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(sink);
    const auto* from = static_cast<const uint8_t*>(data);
    out->insert(out->end(), from, from + size);
  };
  if (!stbi_write_png_to_func(append, &bytes, image.width, image.height, 4, image.rgba.data(),
                              static_cast<int>(rowBytes))) {
    return Failure{"PNG: the image could not be encoded"};
  }
  return bytes;
}

}  // namespace lp
