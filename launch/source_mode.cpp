#include "launch/source_mode.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "authoring/input_source.h"
#include "authoring/interface_file.h"
#include "authoring/source_composition.h"
#include "authoring/source_error.h"
#include "controller/error_overlay.h"
#include "launch/source_watcher.h"
#include "package/stub_reader.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/composer/composer_log.h"
#include "platform/composer/qc_composition.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_perform.h"
#include "platform/runtime/runtime.h"

namespace fs = std::filesystem;

// Re-reads the source on the main thread when the watcher says it changed
// and hands the new composition to the controller.
class SourceReloader : public NSObject {
  LP_OBJC_CLASS(SourceReloader)
 public:
  lp::authoring::SourceRequest request;
};

namespace lp::launch {

namespace {

// What is wrong with the source now, shown over the window: the failures
// the patches report while they render (on the rendering thread), or why
// the source could not be read at all. A new version starts with a clean
// board.
class FailureBoard {
 public:
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    failures_.clear();
    lp::controller::setErrorOverlayText({});
  }
  void add(const lp::composer::PatchFailure& failure) {
    std::lock_guard<std::mutex> hold(lock_);
    failures_ += failure.line() + "\n";
    lp::controller::setErrorOverlayText(failures_);
  }
  void refuse(const std::string& reason) {
    std::lock_guard<std::mutex> hold(lock_);
    failures_ = reason + "\n";
    lp::controller::setErrorOverlayText(failures_);
  }

 private:
  std::mutex lock_;
  std::string failures_;
};

FailureBoard& board() {
  static FailureBoard* b = new FailureBoard();  // heard from the rendering thread until the process ends
  return *b;
}

// The files a source was made from: the input, its script, an ISF
// shader's vertex stage and imported images.
std::vector<std::string> sourceFiles(const lp::authoring::SourceFiles& input) {
  std::vector<std::string> files;
  if (input.composition) files.push_back(input.composition->path);
  if (input.shader) {
    const fs::path shader(input.shader->path);
    files.push_back(shader.string());
    files.push_back(fs::path(shader).replace_extension(".vs").string());
    for (const auto& image : input.shader->images) files.push_back((shader.parent_path() / image.path).string());
  }
  if (input.script) files.push_back(input.script->path);
  return files;
}

void sourceChangedImp(id self, SEL, NSObject*) {
  auto* reloader = static_cast<SourceReloader*>(self);
  try {
    const PlayableSource source = composeForPlaying(reloader->request);
    board().clear();
    Ref<QCComposition> composition = QCComposition::compositionWithData(source.bytes);
    NSObject* controller = NSApp->delegate();
    static const SEL reload = sel_registerName("reloadComposition:");
    if (composition && controller && controller->respondsToSelector(reload)) {
      lp::rt::msgSend<void>(controller, reload, composition.get());
    }
  } catch (const lp::authoring::SourceError& e) {
    // The version playing goes on; the reason shows over it.
    std::fprintf(stderr, "lumenplay: %s\n", e.what());
    board().refuse(e.what());
  } catch (const std::exception& e) {
    // The builder has logged why it refused the composition.
    board().refuse(std::string("the composition cannot be built: ") + e.what());
  }
}

// While a watched source cannot be read, the window shows black with the
// reason over it.
PlayableSource placeholderFor(const lp::authoring::SourceRequest& request, const std::string& reason) {
  PlayableSource placeholder;
  const std::string& file = request.input.empty() ? request.script : request.input;
  placeholder.path = fs::absolute(file).string();
  for (const std::string& watched : {request.input, request.script}) {
    if (!watched.empty()) placeholder.files.push_back(watched);
  }
  Ref<NSMutableDictionary> clear = NSMutableDictionary::create();
  clear->setObject(NSString::create("Clear"), "class");
  Ref<NSMutableDictionary> root = NSMutableDictionary::create();
  root->setObject(NSArray::arrayWithObjects({clear.get()}), "nodes");
  Ref<NSMutableDictionary> top = NSMutableDictionary::create();
  top->setObject(root, "rootPatch");
  top->setObject(NSString::create(fs::path(file).stem().string()), "name");
  placeholder.bytes =
      NSData::dataWithVector(lp::authoring::propertyListBytes(top, NSPropertyListXMLFormat_v1_0, "the composition"));
  std::fprintf(stderr, "lumenplay: %s\n", reason.c_str());
  board().refuse(reason);
  return placeholder;
}

}  // namespace

PlayableSource composeForPlaying(const lp::authoring::SourceRequest& request) {
  const lp::authoring::SourceFiles input = lp::authoring::readSourceFiles(request);
  lp::authoring::ComposedSource composed = lp::authoring::composeSource(input, request);
  PlayableSource playable;
  playable.files = sourceFiles(input);
  playable.files.insert(playable.files.end(), composed.embeddedFiles.begin(), composed.embeddedFiles.end());
  playable.path = fs::absolute(request.input.empty() ? request.script : request.input).string();
  if (!composed.dictionary->objectForKey("name")) {
    Ref<NSMutableDictionary> named = composed.dictionary->mutableCopy();
    named->setObject(NSString::create(fs::path(playable.path).stem().string()), "name");
    composed.bytes = lp::authoring::propertyListBytes(
        named, input.composition ? input.composition->format : NSPropertyListXMLFormat_v1_0, "the composition");
  }
  playable.bytes = NSData::dataWithVector(std::move(composed.bytes));
  return playable;
}

void showFailuresOverWindow() {
  lp::composer::setPatchFailureListener([](const lp::composer::PatchFailure& failure) { board().add(failure); });
}

std::unique_ptr<SourceWatcher> watchSource(const lp::authoring::SourceRequest& request, const PlayableSource& source,
                                           double quietSeconds) {
  Ref<SourceReloader> reloader = Ref<SourceReloader>::adopt(new SourceReloader());
  reloader->request = request;
  static const SEL changed = sel_registerName("sourceChanged:");
  // The watcher's thread only posts; the reading and the reload run on the
  // main thread, as every change of the renderer does.
  auto watcher = std::make_unique<SourceWatcher>(source.files, quietSeconds, [reloader] {
    lp::performSelectorOnMainThread(reloader.get(), changed, nullptr, NO);
  });
  if (!watcher->error().empty()) std::fprintf(stderr, "lumenplay: %s\n", watcher->error().c_str());
  return watcher;
}

PlayableSource composeForWatching(const lp::authoring::SourceRequest& request) {
  try {
    return composeForPlaying(request);
  } catch (const lp::authoring::SourceError& e) {
    return placeholderFor(request, e.what());
  }
}

int playSource(const PlayRequest& request) {
  const PlayableSource source = request.watch ? composeForWatching(request.source) : composeForPlaying(request.source);
  lp::stub::playSourceInsteadOfStub(NSString::create(source.path), source.bytes);
  showFailuresOverWindow();
  std::unique_ptr<SourceWatcher> watcher;
  if (request.watch) watcher = watchSource(request.source, source);
  return lp::applicationMainWithInterface(lp::authoring::defaultInterfaceFile());
}

int playBundle(const std::string& bundle, int argc, char** argv) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(bundle) / "Contents", ec)) {
    throw lp::authoring::SourceError("no bundle at " + bundle);
  }
  NSBundle::setMainBundlePath(bundle);
  return NSApplicationMain(argc, const_cast<const char**>(argv));
}

}  // namespace lp::launch

LP_DEFINE_CLASS(SourceReloader, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "sourceChanged:", lp::rt::impOf<&lp::launch::sourceChangedImp>(), "v@:@");
})
