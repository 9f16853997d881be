// A 1280 x 720, 30 frames/s H.264 clip feeding an ISF pass-through filter
// in a 1280 x 720 drawable at 60 Hz (the headless backend on Mesa's
// software renderer), beside the same filter fed by a still image:
// - the frame's time (the render call and glFinish) with and without the
//   video source: the rendering thread should never wait on the decoder;
// - decoded pictures dropped before they were shown (none, when the
//   decoder keeps up), and pictures shown against the clip's own count;
// - the process's CPU time over the run;
// - a camera stand-in (lavfi's generated pictures at 30 frames/s, as a
//   camera gives them): how long each picture waits between the reader
//   and its upload, in refreshes.
// Paced in real time (a clip plays at its own speed), so it is a plain
// program rather than a Google Benchmark loop. Run:
//   build/bench/composer_video_source_bench [--seconds=N]
// bench/composer/compare_mpv.sh sets the whole player beside mpv.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/media/media_reader.h"
#include "platform/composer/media/video_playback.h"
#include "platform/composer/qc_renderer.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/runtime/autorelease_pool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr const char* kFilter =
    "/*{\"ISFVSN\": \"2\", \"INPUTS\": [{\"NAME\": \"inputImage\", \"TYPE\": \"image\"}]}*/\n"
    "void main() { gl_FragColor = IMG_THIS_NORM_PIXEL(inputImage); }\n";

Ref<NSObject> entry(std::initializer_list<std::pair<const char*, NSObject*>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [k, v] : pairs) d->setObject(v, std::string_view(k));
  return d->copy();
}

Ref<QCComposition> fedFilter(const char* sourceClass, const std::string& path) {
  auto source = entry({{"class", NSString::create(sourceClass)},
                       {"identifier", NSString::create("source")},
                       {"path", NSString::create(path)}});
  auto shader = entry({{"class", NSString::create("ISF")},
                       {"identifier", NSString::create("shader")},
                       {"source", NSString::create(kFilter)}});
  auto wire = entry({{"from", NSString::create("source.image")}, {"to", NSString::create("shader.inputImage")}});
  auto root = entry({{"nodes", NSArray::arrayWithObjects({source.get(), shader.get()}).get()},
                     {"connections", NSArray::arrayWithObjects({wire.get()}).get()}});
  auto file = entry({{"rootPatch", root.get()}});
  return QCComposition::compositionWithData(
      NSPropertyListSerialization::dataFromPropertyList(file, NSPropertyListBinaryFormat_v1_0, nullptr));
}

struct Drawable {
  Drawable() {
    if (*lp::backendName() == '\0') lp::installBackend(lp::headless::makeBackend());
    const CGLPixelFormatAttribute attributes[] = {73, 72, 5, 0};
    CGLPixelFormatObj format = nullptr;
    GLint count = 0;
    CGLChoosePixelFormat(attributes, &format, &count);
    if (format) CGLCreateContext(format, nullptr, &context);
    CGLDestroyPixelFormat(format);
    if (!context) return;
    lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&window), kWidth, kHeight);
    lp::cgl::setDrawable(context, reinterpret_cast<lp::NativeWindow*>(&window));
  }
  ~Drawable() {
    if (!context) return;
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(context);
  }
  CGLContextObj context = nullptr;
  int window = 0;
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
  std::vector<double> frameMs;
  double cpuShare = 0;  // CPU seconds per second of the run
  int missedTicks = 0;  // refreshes whose frame finished after the next was due
};

// Renders at 60 Hz for `seconds`, after a second of warming up (shader
// compilation, the decoder's start).
Run play(QCRenderer* renderer, double seconds) {
  Run run;
  const double period = 1.0 / 60.0;
  const int warm = 60;
  const int ticks = warm + static_cast<int>(seconds * 60);
  const Clock::time_point start = Clock::now();
  double cpuStart = 0;
  for (int i = 0; i < ticks; ++i) {
    if (i == warm) cpuStart = cpuSeconds();
    const Clock::time_point due =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i * period));
    std::this_thread::sleep_until(due);
    const Clock::time_point begin = Clock::now();
    {
      lp::AutoreleaseScope scope;
      renderer->renderAtTime(i * period, nullptr);
      glFinish();
    }
    const Clock::time_point end = Clock::now();
    if (i >= warm) {
      run.frameMs.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
      if (end > due + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period)))
        ++run.missedTicks;
    }
  }
  run.cpuShare = (cpuSeconds() - cpuStart) / seconds;
  return run;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

void report(const char* name, const Run& run) {
  std::printf("%-40s median %6.2f ms  p99 %6.2f ms  max %6.2f ms  late refreshes %3d  CPU %5.1f%%\n", name,
              percentile(run.frameMs, 0.5), percentile(run.frameMs, 0.99), percentile(run.frameMs, 1.0),
              run.missedTicks, 100 * run.cpuShare);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 6;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0) seconds = std::atof(arg.c_str() + 10);
  }
  setenv("LUMENPLAY_BACKEND", "headless", 0);
  const fs::path folder = fs::temp_directory_path() / ("lp-video-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string clip = (folder / "clip.mp4").string();
  const std::string still = (folder / "still.png").string();
  const std::string length = std::to_string(static_cast<int>(seconds) + 4);
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t " +
                           length + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + clip +
                           "' && ffmpeg -hide_banner -loglevel error -y -i '" + clip + "' -frames:v 1 '" + still + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "composer_video_source_bench: the ffmpeg command could not make the clip\n");
    fs::remove_all(folder);
    return 1;
  }
  Drawable drawable;
  if (!drawable.context) {
    std::fprintf(stderr, "composer_video_source_bench: no headless GL context\n");
    return 1;
  }
  std::printf("ISF pass-through filter, %dx%d drawable at 60 Hz, %.0f s each (after 1 s of warming up)\n", kWidth,
              kHeight, seconds);

  Run stillRun;
  {
    Ref<QCRenderer> renderer =
        QCRenderer::createWithCGLContext(drawable.context, nullptr, nullptr, fedFilter("ImageFile", still));
    stillRun = play(renderer.get(), seconds);
  }
  report("fed by a still image (ImageFile)", stillRun);

  Run videoRun;
  lp::composer::MediaTotals totals;
  {
    const lp::composer::MediaTotals before = lp::composer::MediaReader::totals();
    Ref<QCRenderer> renderer =
        QCRenderer::createWithCGLContext(drawable.context, nullptr, nullptr, fedFilter("VideoFile", clip));
    videoRun = play(renderer.get(), seconds);
    const lp::composer::MediaTotals after = lp::composer::MediaReader::totals();
    totals = {after.decoded - before.decoded, after.dropped - before.dropped};
  }
  report("fed by the 30 frames/s clip (VideoFile)", videoRun);
  std::printf(
      "clip: %llu pictures decoded in %.0f s of play (%.0f at 30 frames/s, plus those decoded ahead), "
      "%llu dropped before being shown\n",
      static_cast<unsigned long long>(totals.decoded), seconds + 1, (seconds + 1) * 30,
      static_cast<unsigned long long>(totals.dropped));
  std::printf("video / still: median frame time %.2fx, p99 %.2fx\n",
              percentile(videoRun.frameMs, 0.5) / percentile(stillRun.frameMs, 0.5),
              percentile(videoRun.frameMs, 0.99) / percentile(stillRun.frameMs, 0.99));

  {
    lp::composer::MediaSource camera;
    camera.url = "testsrc2=size=1280x720:rate=30";
    camera.format = "lavfi";
    camera.live = true;
    camera.label = "Camera";
    lp::composer::VideoPlayback playback(camera);
    std::vector<double> waits;
    const double period = 1.0 / 60.0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < static_cast<int>((seconds + 1) * 60); ++i) {
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i * period)));
      bool changed = false;
      playback.update(i * period, {}, &changed);
      glFinish();
      if (changed && i >= 60) waits.push_back(std::chrono::duration<double>(playback.lastWait()).count() / period);
    }
    std::printf("camera stand-in: %zu pictures shown; wait before upload median %.2f, p99 %.2f, max %.2f refreshes\n",
                waits.size(), percentile(waits, 0.5), percentile(waits, 0.99), percentile(waits, 1.0));
  }
  fs::remove_all(folder);
  return 0;
}
