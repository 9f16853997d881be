#include "controller/error_overlay.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/appkit/media/text_raster.h"
#include "platform/graphics/gl_calls.h"

namespace lp::controller {

namespace {

constexpr int kPixelSize = 14;

struct Overlay {
  std::atomic<bool> shown{false};
  std::mutex lock;  // guards the fields below
  std::string text;
  std::uint64_t generation = 0;
  // The rasterised block, rows from the bottom up, for the text of
  // `drawnGeneration` at the drawable's size then.
  std::uint64_t drawnGeneration = ~std::uint64_t{0};
  int drawnForWidth = 0, drawnForHeight = 0;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

Overlay& overlay() {
  static Overlay o;
  return o;
}

}  // namespace

void setErrorOverlayText(std::string text) {
  Overlay& o = overlay();
  std::lock_guard<std::mutex> hold(o.lock);
  o.text = std::move(text);
  ++o.generation;
  o.shown.store(!o.text.empty(), std::memory_order_release);
}

std::string errorOverlayText() {
  Overlay& o = overlay();
  std::lock_guard<std::mutex> hold(o.lock);
  return o.text;
}

void drawErrorOverlay(CGLContextObj context) {
  Overlay& o = overlay();
  if (!o.shown.load(std::memory_order_acquire)) return;
  const CGSize size = lp::cgl::drawableSize(context);
  const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
  std::lock_guard<std::mutex> hold(o.lock);
  if (o.text.empty() || width <= 0 || height <= 0) return;
  if (o.drawnGeneration != o.generation || o.drawnForWidth != width || o.drawnForHeight != height) {
    const RasterImage block = rasterizeTextBlock(o.text, kPixelSize, width, height);
    o.width = block.width;
    o.height = block.height;
    o.pixels.resize(block.rgba.size());
    const std::size_t row = static_cast<std::size_t>(block.width) * 4;
    for (int y = 0; y < block.height; ++y) {
      std::copy_n(block.rgba.begin() + static_cast<std::ptrdiff_t>(row * y), row,
                  o.pixels.begin() + static_cast<std::ptrdiff_t>(row * (block.height - 1 - y)));
    }
    o.drawnGeneration = o.generation;
    o.drawnForWidth = width;
    o.drawnForHeight = height;
  }
  if (o.width > 0) lp::gl::drawPixelsOver(context, 0, height - o.height, o.width, o.height, o.pixels.data());
}

}  // namespace lp::controller
