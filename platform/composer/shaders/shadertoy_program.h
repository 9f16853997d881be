// A whole Shadertoy program: its passes (Buffers A to D, Cube A, Image),
// the Common code every pass begins with, and what each pass reads on its
// four channels.
//
// Two forms are read. The site's JSON: a "Shader" object, or its content,
// with "renderpass" entries of "name", "type", "code", "outputs" and
// "inputs"; an input gives its kind as "ctype" and its file as "src" (what
// the site's API returns) or as "type" and "filepath" (what its pages
// carry), and names the pass whose output has the same "id" (257 to 260
// in older exports, short strings in newer ones). And a folder:
// image.glsl, common.glsl, bufferA.glsl to bufferD.glsl, cubeA.glsl, with
// channels.json naming each pass's channels (see docs/composition-format.md).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/shaders/result.h"

namespace lp::shaders {

enum class ShadertoyPassType { Image, Buffer, Cube };

enum class ShadertoyChannelType {
  None,
  Buffer,    // one of Buffers A to D
  Cube,      // the Cube A pass's cube map
  Keyboard,  // 256 x 3: key down, pressed this frame, toggled
  Texture,   // an image (the site's textures and videos, a webcam)
  Cubemap,   // a cube map image of six faces
  Audio,     // music or microphone: 512 x 2, spectrum row and waveform row
};

enum class TextureFilter { Nearest, Linear, Mipmap };
enum class TextureWrap { Clamp, Repeat };

struct ShadertoyChannel {
  ShadertoyChannelType type = ShadertoyChannelType::None;
  int buffer = 0;      // Buffer: 0 to 3 for A to D
  std::string source;  // Texture, Cubemap, Audio: the file the program names, if any
  TextureFilter filter = TextureFilter::Linear;
  TextureWrap wrap = TextureWrap::Clamp;
  bool vflip = true;  // images: sample with the picture's bottom at t = 0

  bool samplesCube() const { return type == ShadertoyChannelType::Cube || type == ShadertoyChannelType::Cubemap; }
};

struct ShadertoyPass {
  ShadertoyPassType type = ShadertoyPassType::Image;
  int buffer = 0;  // Buffer: 0 to 3
  std::string code;
  std::array<ShadertoyChannel, 4> channels;
};

struct ShadertoyProgram {
  std::string name;
  std::string common;
  // In the order the site renders them: Buffers A to D, Cube A, Image.
  std::vector<ShadertoyPass> passes;
  // What was named but cannot play (a sound pass, an unknown channel
  // kind), one line each, for the caller to report.
  std::vector<std::string> notes;
};

// "Image", "Buffer A".."Buffer D", "Cube A".
std::string shadertoyPassName(const ShadertoyPass& pass);
// The same without the space ("BufferA"): how ports and --input name it.
std::string shadertoyPassKey(const ShadertoyPass& pass);

// An Image pass of `code` whose four channels are images.
ShadertoyProgram singlePassShadertoyProgram(std::string code);

// Reads the site's JSON. Fails, in one line, for text that is no JSON, has
// no renderpass list or no Image pass.
Result<ShadertoyProgram> parseShadertoyJson(std::string_view text);
// Reads a folder of passes. Fails when it has no image.glsl or its
// channels.json does not parse.
Result<ShadertoyProgram> readShadertoyFolder(const std::string& folder);
// A .json file or a folder, as above.
Result<ShadertoyProgram> loadShadertoyProgram(const std::string& path);

// The program in the site's JSON form, which parseShadertoyJson reads back
// to the same program: how compositions store one.
std::string shadertoyProgramJson(const ShadertoyProgram& program);

}  // namespace lp::shaders
