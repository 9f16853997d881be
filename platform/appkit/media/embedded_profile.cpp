#include "platform/appkit/media/embedded_profile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace lp {
namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Inflates a zlib stream, giving up past kMaxEmbeddedProfile bytes.
std::vector<std::uint8_t> inflateLimited(const std::uint8_t* data, std::size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  std::vector<std::uint8_t> out;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  std::uint8_t chunk[16384];
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    if (out.size() > kMaxEmbeddedProfile) status = Z_MEM_ERROR;
    // Input used up without the stream's end: truncated.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_DATA_ERROR;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  return out;
}

}  // namespace

std::vector<std::uint8_t> pngEmbeddedProfile(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 8;  // past the signature
  while (size >= 12 && at <= size - 12) {
    const std::uint32_t length = bigEndian32(data + at);
    const std::uint8_t* type = data + at + 4;
    if (length > size - at - 12) return {};
    const std::uint8_t* body = data + at + 8;
    // The profile must come before the pixels.
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return {};
    if (std::memcmp(type, "iCCP", 4) == 0) {
      // A name of 1 to 79 bytes, its NUL, the compression method (0, zlib).
      const void* nul = std::memchr(body, 0, std::min<std::size_t>(length, 80));
      if (!nul) return {};
      const std::size_t nameEnd = static_cast<const std::uint8_t*>(nul) - body;
      if (nameEnd == 0 || nameEnd + 2 > length || body[nameEnd + 1] != 0) return {};
      return inflateLimited(body + nameEnd + 2, length - nameEnd - 2);
    }
    at += 12 + std::size_t(length);
  }
  return {};
}

std::vector<std::uint8_t> jpegEmbeddedProfile(const std::uint8_t* data, std::size_t size) {
  static const char kTag[] = "ICC_PROFILE";  // with its NUL: 12 bytes
  std::map<int, std::vector<std::uint8_t>> pieces;
  int count = 0;
  std::size_t at = 2;  // past the start of image
  while (size >= 4 && at <= size - 4) {
    if (data[at] != 0xff) return {};
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    // The pixels follow the start of scan; the profile comes before them.
    if (marker == 0xda || marker == 0xd9) break;
    const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
    if (length < 2 || length > size - at - 2) return {};
    const std::uint8_t* body = data + at + 4;
    const std::size_t bodySize = length - 2;
    if (marker == 0xe2 && bodySize >= sizeof kTag + 2 && std::memcmp(body, kTag, sizeof kTag) == 0) {
      const int sequence = body[sizeof kTag];
      const int total = body[sizeof kTag + 1];
      if (sequence == 0 || total == 0 || sequence > total || (count != 0 && total != count)) return {};
      count = total;
      if (!pieces.emplace(sequence, std::vector<std::uint8_t>(body + sizeof kTag + 2, body + bodySize)).second)
        return {};
    }
    at += 2 + length;
  }
  if (count == 0 || static_cast<int>(pieces.size()) != count) return {};
  std::vector<std::uint8_t> profile;
  for (auto& [sequence, piece] : pieces) {
    profile.insert(profile.end(), piece.begin(), piece.end());
    if (profile.size() > kMaxEmbeddedProfile) return {};
  }
  return profile;
}

}  // namespace lp
