#include "platform/composer/qc_renderer.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "platform/composer/composer_log.h"
#include "platform/composer/qc_plug_in.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/value_snapshot.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_url.h"
#include "platform/graphics/gl_service.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

using lp::composer::FrameState;

struct QCRenderer::Access {
  static BOOL render(id self, SEL, double time, NSDictionary* arguments) {
    return static_cast<QCRenderer*>(self)->renderImpl(time, arguments);
  }
  static BOOL setValue(id self, SEL, NSObject* value, NSString* key) {
    return static_cast<QCRenderer*>(self)->setValueImpl(value, key);
  }
  static id valueForOutputKey(id self, SEL, NSString* key) {
    auto* renderer = static_cast<QCRenderer*>(self);
    const std::ptrdiff_t index = slotIndex(renderer->outputIndex_, key);
    if (index < 0) return nullptr;
    Ref<NSObject> value;
    {
      std::lock_guard lock(renderer->storeLock_);
      value = renderer->outputs_[static_cast<std::size_t>(index)].value;
    }
    return value ? value.detach()->autorelease() : nullptr;
  }
};

LP_DEFINE_CLASS(QCRenderer, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "renderAtTime:arguments:", lp::rt::impOf<&QCRenderer::Access::render>(), "c@:d@");
  lp::rt::addInstanceMethod(cls, "setValue:forInputKey:", lp::rt::impOf<&QCRenderer::Access::setValue>(), "c@:@@");
  lp::rt::addInstanceMethod(cls, "valueForOutputKey:", lp::rt::impOf<&QCRenderer::Access::valueForOutputKey>(), "@@:@");
})

QCRenderer::QCRenderer() = default;

namespace {

// Makes a context current on the calling thread for a scope, and gives
// back the thread's previous context afterwards.
class CurrentContext {
 public:
  explicit CurrentContext(CGLContextObj context) : previous_(CGLGetCurrentContext()) {
    ok_ = previous_ == context || CGLSetCurrentContext(context) == kCGLNoError;
    switched_ = ok_ && previous_ != context;
  }
  ~CurrentContext() {
    if (switched_ && previous_) CGLSetCurrentContext(previous_);
  }
  bool ok() const { return ok_; }

 private:
  CGLContextObj previous_;
  bool ok_ = false;
  bool switched_ = false;
};

}  // namespace

Ref<QCRenderer> QCRenderer::createWithCGLContext(CGLContextObj context, CGLPixelFormatObj, CGColorSpaceRef colorSpace,
                                                 QCComposition* composition) {
  if (!context || !composition) return nullptr;
  const std::span<const std::uint8_t> profile = lp::colorSpaceICCProfile(colorSpace);
  lp::color::DisplayMatch match = lp::color::matchSRGBToDisplay(profile);
  if (match.kind == lp::color::DisplayMatch::Kind::Unusable) {
    const std::string line =
        "the colour space \"" + lp::colorSpaceName(colorSpace) + "\" cannot be used: " + match.reason;
    lp::composer::logLine("%s", line.c_str());
    NSException::raise("QCCompositionException", line.c_str());
  }
  lp::composer::ensurePlugInsLoaded();
  auto renderer = makeRef<QCRenderer>();
  renderer->context_ = context;
  renderer->composition_ = composition;
  renderer->root_ = composition->instantiateRootPatch();
  renderer->colorSpace_ = CGColorSpaceRetain(colorSpace);
  renderer->colorProfile_.assign(profile.begin(), profile.end());
  renderer->colorPass_ = std::make_unique<lp::shaders::DisplayColorPass>();
  if (match.kind == lp::color::DisplayMatch::Kind::Table) {
    renderer->colorPass_->setTable(std::move(match.table));
    renderer->tableSet_ = true;
  }
  if (NSString* path = composition->filePath()) {
    // Until the player says where the composition lives, it is where it
    // was read from.
    auto options = NSMutableDictionary::create();
    options->setObject(NSURL::fileURLWithPath(path), std::string_view("compositionURL"));
    renderer->root_->userInfo()->setObject(options, std::string_view(".options"));
  }
  auto slotsFor = [](const std::vector<QCPort*>& ports) {
    std::vector<Slot> slots;
    for (QCPort* port : ports) {
      slots.push_back(Slot{Ref<NSString>(port->key()), port, Ref<NSObject>(port->value()), false, nullptr, false, {}});
    }
    return slots;
  };
  renderer->inputs_ = slotsFor(renderer->root_->publishedInputs());
  renderer->outputs_ = slotsFor(renderer->root_->publishedOutputs());
  // Where two ports share a key, the first one answers to it.
  const auto indexOf = [](const std::vector<Slot>& slots) {
    SlotIndex index;
    for (std::size_t i = 0; i < slots.size(); ++i) index.try_emplace(slots[i].key->str(), i);
    return index;
  };
  renderer->inputIndex_ = indexOf(renderer->inputs_);
  renderer->outputIndex_ = indexOf(renderer->outputs_);
  return renderer;
}

QCRenderer::~QCRenderer() {
  if (root_ && rendered_) {
    // The patches and the pass delete their GL objects as they go.
    CurrentContext current(context_);
    root_ = nullptr;
    colorPass_ = nullptr;
    canvas_ = nullptr;
  }
  root_ = nullptr;
  colorPass_ = nullptr;
  canvas_ = nullptr;
  // A table still being made is waited for by its future.
  CGColorSpaceRelease(colorSpace_);
}

void QCRenderer::setColorSpace(CGColorSpaceRef colorSpace) {
  const std::span<const std::uint8_t> profile = lp::colorSpaceICCProfile(colorSpace);
  std::vector<std::uint8_t> bytes(profile.begin(), profile.end());
  std::future<lp::color::DisplayMatch> replaced;
  {
    std::lock_guard lock(colorLock_);
    if (bytes == colorProfile_) return;
    colorProfile_ = bytes;
    CGColorSpaceRelease(colorSpace_);
    colorSpace_ = CGColorSpaceRetain(colorSpace);
    replaced = std::move(colorRebuild_);
    colorRebuild_ =
        std::async(std::launch::async, [icc = std::move(bytes)] { return lp::color::matchSRGBToDisplay(icc); });
  }
  tableSet_ = true;
  rebuildPending_ = true;
  // A table still being made for the previous profile is waited for here,
  // outside the lock, and dropped.
}

void QCRenderer::takeRebuiltTable() {
  if (!rebuildPending_.load(std::memory_order_acquire)) return;
  std::optional<lp::color::DisplayMatch> ready;
  {
    std::lock_guard lock(colorLock_);
    if (!colorRebuild_.valid() || colorRebuild_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    ready = colorRebuild_.get();
    rebuildPending_ = false;
  }
  switch (ready->kind) {
    case lp::color::DisplayMatch::Kind::Identity:
      colorPass_->setTable({});
      break;
    case lp::color::DisplayMatch::Kind::Table:
      colorPass_->setTable(std::move(ready->table));
      break;
    case lp::color::DisplayMatch::Kind::Unusable:
      lp::composer::logLine("the new display profile cannot be used, colours stay as they were: %s",
                            ready->reason.c_str());
      break;
  }
  tableSet_ = colorPass_->active();
}

std::ptrdiff_t QCRenderer::slotIndex(const SlotIndex& index, const NSString* key) {
  if (!key) return -1;
  const auto found = index.find(key->view());
  return found == index.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

BOOL QCRenderer::renderAtTime(double time, NSDictionary* arguments) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("renderAtTime:arguments:"), time, arguments);
}

BOOL QCRenderer::setValue(NSObject* value, NSString* key) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("setValue:forInputKey:"), value, key);
}

Ref<NSObject> QCRenderer::valueForOutputKey(NSString* key) const {
  std::optional<lp::AutoreleaseScope> scope;
  if (NSAutoreleasePool::depth() == 0) scope.emplace();
  return Ref<NSObject>(lp::rt::msgSend<id>(this, LP_SEL("valueForOutputKey:"), key));
}

Ref<NSObject> QCRenderer::valueForInputKey(const NSString* key) const {
  const std::ptrdiff_t index = slotIndex(inputIndex_, key);
  if (index < 0) return nullptr;
  std::lock_guard lock(storeLock_);
  return inputs_[static_cast<std::size_t>(index)].value;
}

BOOL QCRenderer::setValueImpl(NSObject* value, NSString* key) {
  const std::ptrdiff_t index = slotIndex(inputIndex_, key);
  if (index < 0) return NO;
  Slot& slot = inputs_[static_cast<std::size_t>(index)];
  Ref<NSObject> snapshot;
  {
    std::lock_guard lock(snapshotLock_);
    snapshot = slot.snapshot.take(value);
  }
  // Converting (and decoding an image's data) happens outside the lock.
  Ref<NSObject> converted = lp::composer::coercePortValue(slot.port->type(), snapshot);
  if (snapshot && !converted) return NO;
  {
    std::lock_guard lock(storeLock_);
    slot.value.swap(converted);
    slot.pending = true;
  }
  // The replaced value is released here, outside the lock.
  return YES;
}

void QCRenderer::markDrawableOpacity(unsigned framebuffer, const int (&output)[4], bool opaque) {
  // A frame drawn elsewhere leaves what the drawable holds as it was.
  if (framebuffer != lp::glService().defaultFramebuffer(*lp::backendContext(context_))) return;
  // Opaque only when the frame covered the whole drawable (a tile beyond
  // the canvas is cleared to opaque black, and the colour pass keeps alpha).
  const CGSize size = lp::cgl::drawableSize(context_);
  const bool whole = output[0] == 0 && output[1] == 0 && output[2] == static_cast<int>(size.width) &&
                     output[3] == static_cast<int>(size.height);
  lp::cgl::setFrameOpaque(context_, opaque && whole);
}

BOOL QCRenderer::renderImpl(double time, NSDictionary* arguments) {
  CurrentContext current(context_);
  if (!current.ok()) return NO;

  GLint framebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  int width = viewport[2];
  int height = viewport[3];
  if (width <= 0 || height <= 0) {
    const CGSize size = lp::cgl::drawableSize(context_);
    width = static_cast<int>(size.width);
    height = static_cast<int>(size.height);
    glViewport(0, 0, width, height);
  }

  // The inputs set since the last frame; the lock covers the hand-over only.
  {
    std::lock_guard lock(storeLock_);
    for (Slot& slot : inputs_) {
      if (!slot.pending) continue;
      slot.taking = slot.value;
      slot.takes = true;
      slot.pending = false;
    }
  }
  // A nil set since the last frame reaches the port too: a cleared image
  // input holds no image from this frame on.
  for (Slot& slot : inputs_) {
    if (!slot.takes) continue;
    slot.port->setValue(slot.taking);
    slot.taking = nullptr;
    slot.takes = false;
  }

  // What compositions draw goes to the conversion pass's target while the
  // display has a profile to match, and reaches `framebuffer` through it.
  takeRebuiltTable();
  const int output[4] = {viewport[0], viewport[1], width, height};
  const bool matching = colorMatchingEnabled_.load() && colorPass_->begin(width, height);
  if (!matching) {
    if (const std::string failure = colorPass_->takeFailure(); !failure.empty()) {
      lp::composer::logLine("colour matching is off: %s", failure.c_str());
      tableSet_ = false;
    }
  }

  // A tile: the frame is the canvas's, drawn offscreen, and only the
  // output's part of it goes on to where the frame would have gone.
  GLint tileDestination = 0;
  const int canvasWidth = static_cast<int>(canvasSize_.width);
  const int canvasHeight = static_cast<int>(canvasSize_.height);
  bool tiled = false;
  if (canvasWidth > 0 && canvasHeight > 0) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &tileDestination);
    if (!canvas_) canvas_ = std::make_unique<lp::shaders::RenderTarget>();
    canvas_->ensure(canvasWidth, canvasHeight, false);
    tiled = canvas_->valid();
    if (tiled) {
      // The frame draws into it next.
      canvas_->markWritten();
      glBindFramebuffer(GL_FRAMEBUFFER, canvas_->framebuffer());
      glViewport(0, 0, canvasWidth, canvasHeight);
    }
  }

  static NSDictionary* const kNoArguments = NSDictionary::dictionary().detach();
  FrameState frame;
  frame.cglContext = context_;
  frame.width = tiled ? canvasWidth : width;
  frame.height = tiled ? canvasHeight : height;
  frame.time = time;
  frame.arguments = arguments ? arguments : kNoArguments;
  root_->setFrame(&frame);
  root_->runFrame(frame);
  root_->setFrame(nullptr);
  rendered_ = true;
  if (tiled) {
    const int x = static_cast<int>(canvasOrigin_.x), y = static_cast<int>(canvasOrigin_.y);
    // The colour pass's target starts at 0, 0; the output at its viewport.
    const int toX = matching ? 0 : viewport[0], toY = matching ? 0 : viewport[1];
    GLint reading = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas_->framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(tileDestination));
    glDisable(GL_SCISSOR_TEST);
    if (x < 0 || y < 0 || x + width > canvasWidth || y + height > canvasHeight) {
      // A tile reaching beyond the canvas is black there.
      GLfloat clear[4];
      glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glClearColor(clear[0], clear[1], clear[2], clear[3]);
    }
    glBlitFramebuffer(x, y, x + width, y + height, toX, toY, toX + width, toY + height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(reading));
  }
  if (matching) colorPass_->finish(static_cast<GLuint>(framebuffer), output);

  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  markDrawableOpacity(static_cast<unsigned>(framebuffer), output, frame.opaque);

  {
    std::lock_guard lock(storeLock_);
    for (Slot& slot : outputs_) {
      if (slot.value.get() == slot.port->value()) continue;
      slot.taking = std::move(slot.value);
      slot.value = slot.port->value();
    }
  }
  for (Slot& slot : outputs_) slot.taking = nullptr;
  return !frame.failed;
}
