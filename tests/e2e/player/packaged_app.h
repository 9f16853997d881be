// Packed bundles and the player inside them, run as a user runs them: a
// bundle made with the lwpack built beside the tests, its executable
// started as a process of its own with its own configuration folder, and
// its exit watched from outside.
//
// The X session (Xvfb, openbox, the X tools) is the integration rig's
// (tests/integration/sdl/x_session.h); this file adds only what concerns
// the player's process and its files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lp::e2e {

// LUMENPLAY_SOURCE_DIR and LUMENPLAY_BINARY_DIR, which ctest sets.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

// A fresh folder for one test, removed with the object unless `keep()`
// was called (a failing test keeps its folder when LUMENPLAY_E2E_KEEP is
// set).
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

struct PackResult {
  int status = -1;
  std::string output;  // lwpack's standard output and error
};

// Runs lwpack from the top of the repository with `args`, `-o app`, and
// the built player; the bundle replaces any earlier one.
PackResult pack(const std::vector<std::string>& args, const std::filesystem::path& app);

// The arguments of examples/<name>/lwpack.args, comment lines left out.
std::vector<std::string> exampleArguments(const std::string& name);

// The player in a bundle: the one executable of Contents/Linux.
std::filesystem::path bundleExecutable(const std::filesystem::path& app);

// The user-defaults file of a bundle identifier under a configuration
// folder.
std::filesystem::path defaultsFile(const std::filesystem::path& configHome, const std::string& identifier);

// How a process ended.
struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // the exit status, when exited
  int signal = 0;       // the signal, when not
};
std::string describe(const ExitStatus& status);

// A player process: the bundle's executable started from `workingDir`
// with XDG_CONFIG_HOME set to `configHome` and the backend left to its
// default, standard output and error going to `log`. The process starts
// with default signal dispositions, whatever this process ignores. A
// player still running when the object goes is killed.
class PlayerProcess {
 public:
  PlayerProcess(const std::filesystem::path& app, const std::filesystem::path& configHome,
                const std::filesystem::path& workingDir, const std::filesystem::path& log);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Whether the process still runs (reaps it when it has ended).
  bool running();
  // Waits up to `seconds` for the process to end; its status, or nothing
  // when it still runs.
  std::optional<ExitStatus> waitForExit(double seconds);
  void signal(int signo) const;
  // What the player wrote so far.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::filesystem::path log_;
};

}  // namespace lp::e2e
