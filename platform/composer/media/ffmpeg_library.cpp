#include "platform/composer/media/ffmpeg_library.h"

#include <dlfcn.h>

#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace lp::composer {

namespace {

#define LP_SONAME(stem, major) "lib" stem ".so." AV_STRINGIFY(major)

// In the order they link one another, so that each finds what it needs
// already loaded.
constexpr const char* kLibraries[] = {
    LP_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    LP_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    LP_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    LP_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};
constexpr const char* kDevices = LP_SONAME("avdevice", LIBAVDEVICE_VERSION_MAJOR);

FfmpegLibrary library;

std::string dlFailure(const char* name) {
  const char* why = dlerror();
  return std::string("FFmpeg: cannot load ") + name + (why ? std::string(": ") + why : std::string());
}

Result<void> load() {
  void* handles[std::size(kLibraries)] = {};
  for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
    handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) return Failure{dlFailure(kLibraries[i])};
  }
  const auto resolve = [&handles](const char* name) -> void* {
    for (void* handle : handles) {
      if (void* symbol = dlsym(handle, name)) return symbol;
    }
    return nullptr;
  };
  bool complete = true;
  std::string missing;
#define LP_FFMPEG_RESOLVE(name)                                       \
  library.name = reinterpret_cast<decltype(&::name)>(resolve(#name)); \
  if (!library.name && complete) {                                    \
    complete = false;                                                 \
    missing = #name;                                                  \
  }
  LP_FFMPEG_FUNCTIONS(LP_FFMPEG_RESOLVE)
#undef LP_FFMPEG_RESOLVE
  if (!complete) return Failure{"FFmpeg: its libraries have no " + missing};
  return {};
}

}  // namespace

Result<const FfmpegLibrary*> loadFfmpeg() {
  static std::once_flag once;
  static Result<void> loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded) return Failure{loaded.error()};
  return &library;
}

Result<void> loadFfmpegDevices() {
  static std::once_flag once;
  static Result<void> loaded;
  std::call_once(once, [] {
    void* devices = dlopen(kDevices, RTLD_NOW | RTLD_LOCAL);
    auto registerAll =
        devices ? reinterpret_cast<decltype(&avdevice_register_all)>(dlsym(devices, "avdevice_register_all")) : nullptr;
    if (!registerAll) {
      loaded = Failure{dlFailure(kDevices)};
      return;
    }
    registerAll();
  });
  return loaded;
}

const FfmpegLibrary& ffmpeg() {
  LP_ASSERT(library.av_frame_alloc != nullptr, "ffmpeg() before loadFfmpeg() succeeded");
  return library;
}

std::vector<std::string> ffmpegLibraryNames() {
  std::vector<std::string> names(std::begin(kLibraries), std::end(kLibraries));
  names.push_back(kDevices);
  return names;
}

}  // namespace lp::composer
