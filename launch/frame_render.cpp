#include "launch/frame_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>

#include "authoring/file_reading.h"
#include "authoring/source_error.h"
#include "launch/source_mode.h"
#include "launch/video_encoder.h"
#include "package/composition_options.h"
#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/image_codec.h"
#include "platform/appkit/opengl/ns_opengl_context.h"
#include "platform/appkit/opengl/ns_opengl_pixel_format.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/composer/composer_log.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/gl_calls.h"
#include "platform/runtime/autorelease_pool.h"

namespace lp::launch {

using lp::authoring::SourceError;

namespace {

constexpr NSOpenGLPixelFormatAttribute kAttributes[] = {NSOpenGLPFAAccelerated, NSOpenGLPFADepthSize, 24, 0};

bool readPoint(std::istringstream& in, ScriptedEvent& event) {
  return static_cast<bool>(in >> event.location.x >> event.location.y);
}

// A key's characters: a word, or text in double quotes (" " for the space
// bar).
bool readCharacters(std::istringstream& in, std::string& characters) {
  in >> std::ws;
  if (in.peek() != '"') return static_cast<bool>(in >> characters);
  in.get();
  return static_cast<bool>(std::getline(in, characters, '"'));
}

// What the frames need: the window the drawable belongs to, the context
// and the renderer.
struct Stage {
  Ref<NSWindow> window;
  Ref<NSOpenGLPixelFormat> format;
  Ref<NSOpenGLContext> context;
  Ref<QCRenderer> renderer;
  bool conforming = false;
};

Stage makeStage(NSData* bytes, int width, int height) {
  Stage stage;
  NSApplication::sharedApplication();
  stage.window = NSWindow::create(NSMakeRect(0, 0, width, height), NSBorderlessWindowMask, NSBackingStoreBuffered, NO);
  stage.format = NSOpenGLPixelFormat::createWithAttributes(kAttributes);
  stage.context = stage.format ? NSOpenGLContext::createWithFormat(stage.format, nullptr) : nullptr;
  if (!stage.context) throw SourceError("cannot render: no offscreen OpenGL context");
  stage.context->setView(stage.window->contentView());
  Ref<QCComposition> composition;
  try {
    composition = QCComposition::compositionWithData(bytes);
  } catch (const std::exception& e) {
    throw SourceError(std::string("the composition cannot be built: ") + e.what());
  }
  if (!composition) throw SourceError("the source makes no composition");
  stage.renderer = QCRenderer::createWithCGLContext(stage.context->CGLContextObj(), stage.format->CGLPixelFormatObj(),
                                                    nullptr, composition);
  if (!stage.renderer) throw SourceError("the composition cannot be rendered");
  const NSArray* protocols = composition->protocols();
  stage.conforming = protocols && protocols->containsObject(lp::protocol::identifier());
  return stage;
}

// A conforming composition hears the window it would have.
void setProtocolInputs(QCRenderer& renderer, int width, int height) {
  Ref<NSMutableDictionary> window = NSMutableDictionary::create();
  window->setObject(NSNumber::numberWithFloat(0), lp::protocol::windowXPosition());
  window->setObject(NSNumber::numberWithFloat(0), lp::protocol::windowYPosition());
  window->setObject(NSNumber::numberWithFloat(static_cast<float>(width)), lp::protocol::windowWidth());
  window->setObject(NSNumber::numberWithFloat(static_cast<float>(height)), lp::protocol::windowHeight());
  renderer.setValue(window, lp::protocol::windowInputPort());
  renderer.setValue(NSMutableDictionary::create(), lp::protocol::applicationInputPort());
}

Ref<NSEvent> makeEvent(const ScriptedEvent& scripted, double time) {
  lp::InputEvent input;
  input.type = scripted.type;
  input.timestamp = time;
  input.location = scripted.location;
  input.characters = scripted.characters;
  input.charactersIgnoringModifiers = scripted.characters;
  input.keyCode = static_cast<std::uint16_t>(scripted.keyCode);
  const bool button = scripted.type == NSEventTypeLeftMouseDown || scripted.type == NSEventTypeLeftMouseUp;
  input.clickCount = button ? 1 : 0;
  input.pressure = scripted.type == NSEventTypeLeftMouseDown || scripted.type == NSEventTypeLeftMouseDragged ? 1 : 0;
  return NSEvent::create(input, nullptr);
}

void writeFrame(const std::string& path, std::vector<std::uint8_t> bottomUp, int width, int height) {
  lp::RasterImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(bottomUp.size());
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(row * (height - 1 - y)), row,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(row * y));
  }
  lp::Result<std::vector<std::uint8_t>> png = lp::encodePng(image);
  if (!png) throw SourceError("cannot write " + path + ": " + png.error());
  Ref<NSData> data = NSData::dataWithVector(std::move(*png));
  if (!data->writeToFile(path, YES)) throw SourceError("cannot write " + path);
}

}  // namespace

std::vector<ScriptedEvent> parseEventScript(const std::string& text, const std::string& path) {
  std::vector<ScriptedEvent> events;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    ScriptedEvent event;
    std::string kind;
    if (!(in >> event.time)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      throw SourceError(path + ":" + std::to_string(number) + ": a line starts with the event's time in seconds");
    }
    if (!std::isfinite(event.time) || event.time < 0 || !(in >> kind)) {
      throw SourceError(path + ":" + std::to_string(number) + ": a time >= 0 and a kind of event");
    }
    bool ok = true;
    if (kind == "move" || kind == "down" || kind == "up" || kind == "drag") {
      event.type = kind == "move"   ? NSEventTypeMouseMoved
                   : kind == "down" ? NSEventTypeLeftMouseDown
                   : kind == "up"   ? NSEventTypeLeftMouseUp
                                    : NSEventTypeLeftMouseDragged;
      ok = readPoint(in, event);
    } else if (kind == "key" || kind == "keydown" || kind == "keyup") {
      event.type = kind == "keyup" ? NSEventTypeKeyUp : NSEventTypeKeyDown;
      ok = readCharacters(in, event.characters);
      if (ok && !(in >> event.keyCode)) event.keyCode = 0;
      if (kind == "key") {
        events.push_back(event);
        event.type = NSEventTypeKeyUp;
      }
    } else {
      throw SourceError(path + ":" + std::to_string(number) + ": unknown event \"" + kind +
                        "\" (move, down, up, drag, key, keydown, keyup)");
    }
    if (!ok) throw SourceError(path + ":" + std::to_string(number) + ": " + kind + " needs its arguments");
    events.push_back(event);
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.time < b.time; });
  return events;
}

std::string frameFileName(const std::string& output, long index) {
  if (output.find('%') == std::string::npos) return output;
  // The command line admitted only a pattern with one %d conversion.
  const int n = std::snprintf(nullptr, 0, output.c_str(), static_cast<int>(index));
  std::string name(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(name.data(), name.size() + 1, output.c_str(), static_cast<int>(index));
  return name;
}

int renderSource(const PlayRequest& request) {
  const RenderRequest& render = request.render;
  const PlayableSource source = composeForPlaying(request.source);
  std::vector<ScriptedEvent> script;
  if (!render.events.empty()) {
    script = parseEventScript(lp::authoring::readTextFile(render.events, "the event script"), render.events);
  }
  Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(source.bytes, NSPropertyListImmutable, nullptr, nullptr);
  const NSDictionary* options = lp::as<NSDictionary>(plist.get());
  const int width = render.width ? render.width : static_cast<int>(lp::options::windowedWidth(options));
  const int height = render.height ? render.height : static_cast<int>(lp::options::windowedHeight(options));

  std::vector<std::string> failures;
  lp::composer::setPatchFailureListener(
      [&failures](const lp::composer::PatchFailure& f) { failures.push_back(f.line()); }, false);
  Stage stage = makeStage(source.bytes, width, height);
  if (stage.conforming) setProtocolInputs(*stage.renderer, width, height);
  const CGLContextObj context = stage.context->CGLContextObj();
  // The frames as one tile of a canvas, as the player draws them.
  double canvas[2] = {static_cast<double>(width), static_cast<double>(height)}, origin[2] = {0, 0};
  if (stage.renderer && lp::options::canvasTile(options, canvas, origin)) {
    stage.renderer->setCanvas(CGSize{canvas[0], canvas[1]}, CGPoint{origin[0], origin[1]});
  } else {
    canvas[0] = width;
    canvas[1] = height;
    origin[0] = origin[1] = 0;
  }

  std::unique_ptr<VideoEncoder> video;
  if (isVideoFileName(render.output)) video = std::make_unique<VideoEncoder>(render.output, width, height, render.fps);

  std::deque<Ref<NSEvent>> queue;
  std::size_t nextScripted = 0;
  NSPoint mouse{0, 0};
  Ref<NSMutableDictionary> args = NSMutableDictionary::create();
  for (long i = 0; i < render.frames; ++i) {
    lp::AutoreleaseScope scope;
    const double time = render.startTime + static_cast<double>(i) / render.fps;
    for (; nextScripted < script.size() && script[nextScripted].time <= time; ++nextScripted) {
      const ScriptedEvent& scripted = script[nextScripted];
      if (scripted.type != NSEventTypeKeyDown && scripted.type != NSEventTypeKeyUp) mouse = scripted.location;
      queue.push_back(makeEvent(scripted, scripted.time));
    }
    args->setObject(NSValue::valueWithPoint({(origin[0] + mouse.x) / canvas[0], (origin[1] + mouse.y) / canvas[1]}),
                    lp::protocol::mouseLocationKey());
    if (!queue.empty()) {
      args->setObject(queue.front(), lp::protocol::eventKey());
      queue.pop_front();
    } else {
      args->removeObjectForKey(lp::protocol::eventKey());
    }
    stage.renderer->renderAtTime(time, args);
    if (!failures.empty()) break;
    std::vector<std::uint8_t> pixels = lp::gl::readDrawablePixels(context, width, height);
    if (video) {
      video->addFrame(pixels);
    } else {
      writeFrame(frameFileName(render.output, i), std::move(pixels), width, height);
    }
  }
  if (video && failures.empty()) video->finish();
  lp::composer::setPatchFailureListener({});
  if (!failures.empty()) {
    std::string reason = "the composition fails to render:";
    for (const std::string& failure : failures) reason += "\n  " + failure;
    throw SourceError(reason);
  }
  return 0;
}

}  // namespace lp::launch
