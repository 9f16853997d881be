#include "tests/integration/sdl/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace lp::test {
namespace {

pid_t spawn(const std::vector<std::string>& args, int keepFd = -1, int asFd = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  if (keepFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, keepFd, asFd);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) {
    return;
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  pclose(pipe);
  return out;
}

XSession::XSession(std::vector<std::string> screens, bool windowManager, XServerKind kind, std::string manager) {
  start(screens, windowManager, kind, manager);
}

std::vector<std::string> XSession::serverArguments(const std::vector<std::string>& screens, XServerKind kind) {
  if (kind == XServerKind::Xvfb) {
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    for (std::size_t i = 0; i < screens.size(); ++i) {
      args.insert(args.end(), {"-screen", std::to_string(i), screens[i]});
    }
    return args;
  }
  char path[] = "/tmp/lp-dummy-xorg-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    return {};
  }
  configPath_ = path;
  std::string conf =
      "Section \"ServerFlags\"\n Option \"AutoAddDevices\" \"false\"\n"
      " Option \"AutoEnableDevices\" \"false\"\n Option \"DontVTSwitch\" \"true\"\nEndSection\n"
      "Section \"Device\"\n Identifier \"dummy\"\n Driver \"dummy\"\n VideoRam 64000\nEndSection\n"
      "Section \"Monitor\"\n Identifier \"monitor\"\n HorizSync 5.0 - 1000.0\n VertRefresh 5.0 - 200.0\n";
  std::string modes;
  for (const std::string& mode : screens) {
    const int w = std::atoi(mode.c_str());
    const int h = std::atoi(mode.c_str() + mode.find('x') + 1);
    // A 60 Hz timing with the blanking of a CRT, which every monitor
    // section takes.
    const int hTotal = (w * 13 / 10 + 7) / 8 * 8, vTotal = h + 30;
    char line[160];
    std::snprintf(line, sizeof line, " Modeline \"%dx%d\" %.2f %d %d %d %d %d %d %d %d\n", w, h,
                  hTotal * vTotal * 60 / 1e6, w, w + 64, w + 192, hTotal, h, h + 3, h + 9, vTotal);
    conf += line;
    modes += " \"" + std::to_string(w) + "x" + std::to_string(h) + "\"";
  }
  conf +=
      "EndSection\nSection \"Screen\"\n Identifier \"screen\"\n Device \"dummy\"\n Monitor \"monitor\"\n"
      " DefaultDepth 24\n SubSection \"Display\"\n  Depth 24\n  Modes" +
      modes + "\n EndSubSection\nEndSection\n";
  const bool written = write(fd, conf.data(), conf.size()) == static_cast<ssize_t>(conf.size());
  close(fd);
  if (!written) {
    return {};
  }
  return {"Xorg",     "-displayfd", "3",   "-config",  configPath_,
          "-noreset", "-nolisten",  "tcp", "-logfile", configPath_ + ".log"};
}

void XSession::start(const std::vector<std::string>& screens, bool windowManager, XServerKind kind,
                     const std::string& manager) {
  const char* server = kind == XServerKind::Xvfb ? "Xvfb" : "Xorg";
  if (!haveProgram(server)) {
    error_ = std::string(server) + " is not installed";
    return;
  }
  if (kind == XServerKind::DummyXorg && access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0) {
    error_ = "Xorg's dummy driver is not installed";
    return;
  }
  if (windowManager && !haveProgram(manager)) {
    error_ = manager + " is not installed";
    return;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "no pipe for Xvfb's display number";
    return;
  }
  // The server picks a free display number and writes it to the descriptor.
  const std::vector<std::string> args = serverArguments(screens, kind);
  xvfb_ = args.empty() ? -1 : spawn(args, fds[1], 3);
  close(fds[1]);
  if (xvfb_ < 0) {
    close(fds[0]);
    error_ = std::string("could not start ") + server;
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    error_ = std::string(server) + " did not say its display number";
    return;
  }
  number.pop_back();
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
  // Keep every toolkit on this server's X11, whatever the session has.
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (!windowManager) {
    return;
  }
  if (manager == "openbox") {
    openbox_ = spawn({"openbox", "--sm-disable"});
  } else {
    // fluxbox writes its settings into its home on first start.
    char home[] = "/tmp/lp-wm-home-XXXXXX";
    if (mkdtemp(home) != nullptr) {
      managerHome_ = home;
      openbox_ = spawn({"/usr/bin/env", "HOME=" + managerHome_, manager});
    }
  }
  if (openbox_ < 0) {
    error_ = "could not start " + manager;
    return;
  }
  const bool managed = pollUntil(20.0, [] {
    return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
  });
  if (!managed) {
    error_ = manager + " did not start managing the display";
  }
}

XSession::~XSession() {
  stop(openbox_);
  stop(xvfb_);
  if (!managerHome_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(managerHome_, ignored);
  }
  if (!configPath_.empty()) {
    unlink(configPath_.c_str());
    unlink((configPath_ + ".log").c_str());
    unlink((configPath_ + ".log.old").c_str());
  }
}

std::string xprop(unsigned long window, const std::string& property) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  std::string out = run(std::string("xprop -id ") + id + " " + property + " 2>/dev/null");
  out = out.substr(0, out.find('\n'));
  if (out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos) {
    return "";
  }
  // "NAME(TYPE) = value" or "NAME(TYPE): window id # 0x..."
  const std::size_t equals = out.find(" = ");
  const std::size_t colon = out.find("): ");
  if (equals != std::string::npos && (colon == std::string::npos || equals < colon)) {
    return out.substr(equals + 3);
  }
  return colon != std::string::npos ? out.substr(colon + 3) : "";
}

std::optional<XGeometry> xwininfo(unsigned long window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  const std::string out = run(std::string("xwininfo -id ") + id + " 2>/dev/null");
  auto field = [&out](const char* name, int* value) {
    const std::size_t at = out.find(name);
    if (at == std::string::npos) {
      return false;
    }
    *value = std::atoi(out.c_str() + at + std::strlen(name));
    return true;
  };
  XGeometry g;
  if (!field("Absolute upper-left X:", &g.x) || !field("Absolute upper-left Y:", &g.y) || !field("Width:", &g.width) ||
      !field("Height:", &g.height)) {
    return std::nullopt;
  }
  return g;
}

std::uint32_t Screenshot::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) {
    return 0;
  }
  const std::size_t at = (std::size_t(y) * width + x) * 3;
  return (std::uint32_t(rgb[at]) << 16) | (std::uint32_t(rgb[at + 1]) << 8) | rgb[at + 2];
}

std::optional<Screenshot> screenshot() {
  // ImageMagick reads every layout xwd writes (it names a GLX visual's
  // pixels differently from the root's); a binary PPM is simple to read.
  const std::string data = run("xwd -root -silent 2>/dev/null | convert xwd:- -depth 8 ppm:- 2>/dev/null");
  // "P6", width, height, maximum, each after whitespace or "#" comments,
  // then one whitespace byte and the pixels.
  std::size_t at = 0;
  auto token = [&]() -> std::string {
    while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') {
          ++at;
        }
      } else {
        ++at;
      }
    }
    std::string word;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) {
      word.push_back(data[at++]);
    }
    return word;
  };
  if (token() != "P6") {
    return std::nullopt;
  }
  const int width = std::atoi(token().c_str());
  const int height = std::atoi(token().c_str());
  const int maximum = std::atoi(token().c_str());
  const std::size_t start = at + 1;
  const std::size_t size = std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0) * 3;
  if (maximum != 255 || size == 0 || start + size > data.size()) {
    return std::nullopt;
  }
  Screenshot shot;
  shot.width = width;
  shot.height = height;
  shot.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                  data.begin() + static_cast<std::ptrdiff_t>(start + size));
  return shot;
}

}  // namespace lp::test
