#include "launch/player_main.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/source_error.h"
#include "launch/framework_patches.h"
#include "launch/player_command_line.h"
#include "launch/frame_render.h"
#include "launch/source_mode.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/runtime/autorelease_pool.h"

namespace lp::launch {

namespace {

// The player of a bundle plays that bundle's stub and takes no arguments of
// its own; the player anywhere else is an author's tool with a command line.
bool runsInsideABundle() { return NSBundle::mainBundle()->resourcePath() != nullptr; }

int playFromCommandLine(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    const PlayRequest request = parsePlayerCommandLine(args);
    switch (request.action) {
      case PlayRequest::Action::Help:
        std::fputs(playerUsageText().c_str(), stdout);
        return 0;
      case PlayRequest::Action::PlayBundle:
        return playBundle(request.bundle, argc, argv);
      case PlayRequest::Action::PlaySource:
        return playSource(request);
      case PlayRequest::Action::Render:
        return renderSource(request);
    }
  } catch (const lp::authoring::UsageError& e) {
    std::fprintf(stderr, "lumenplay: %s\n", e.what());
    return 2;
  } catch (const lp::authoring::SourceError& e) {
    std::fprintf(stderr, "lumenplay: %s\n", e.what());
    return 1;
  }
  return 1;
}

}  // namespace

bool rendersOffscreen(int argc, char** argv) {
  if (runsInsideABundle()) return false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--render" || arg.starts_with("--render=")) return true;
  }
  return false;
}

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
  installIteratorExecutionPatch();
  pool->drain();
  // Both policies go in before the application exists, so they are in place
  // before the interface file's controller loads the first plug-in.
  installBuiltInPlugInScan();
  installPlugInPathFilter();
  if (runsInsideABundle()) return NSApplicationMain(argc, const_cast<const char**>(argv));
  return playFromCommandLine(argc, argv);
}

}  // namespace lp::launch
