// lwpack: makes a Lumenplay bundle from a composition or a shader, and
// takes the composition back out of one. See command_line.h for the
// command line and packager.h for what a run does.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tools/lwpack/command_line.h"
#include "authoring/source_error.h"
#include "tools/lwpack/packager.h"
#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"

int main(int argc, char** argv) {
  using namespace lp::lwpack;
  // lwpack opens no window: the shaders are compiled in the headless
  // backend's offscreen context.
  lp::installBackend(lp::headless::makeBackend());
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    const Command command = parseCommandLine(args);
    switch (command.action) {
      case Command::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
      case Command::Action::Extract:
        extract(command.extract);
        return 0;
      case Command::Action::Pack: {
        const PackReport report = pack(command.pack);
        for (const std::string& warning : report.warnings)
          std::fprintf(stderr, "lwpack: warning: %s\n", warning.c_str());
        std::printf("%s\n", report.bundlePath.c_str());
        return 0;
      }
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lwpack: %s\n", e.what());
    return 2;
  } catch (const SourceError& e) {
    std::fprintf(stderr, "lwpack: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    // A failure below lwpack (the file system, memory); still one line.
    std::fprintf(stderr, "lwpack: %s\n", e.what());
    return 1;
  }
  return 1;
}
