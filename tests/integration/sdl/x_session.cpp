#include "tests/integration/sdl/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace lp::test {
namespace {

pid_t spawn(const std::vector<std::string>& args, int keepFd = -1, int asFd = -1)
{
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

void stop(pid_t& pid)
{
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

std::uint32_t big32(const std::string& s, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

int shiftOf(std::uint32_t mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

bool haveProgram(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command)
{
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

XSession::XSession(std::vector<std::string> screens, bool windowManager)
{
    start(screens, windowManager);
}

void XSession::start(const std::vector<std::string>& screens, bool windowManager)
{
    if (!haveProgram("Xvfb")) {
        error_ = "Xvfb is not installed";
        return;
    }
    if (windowManager && !haveProgram("openbox")) {
        error_ = "openbox is not installed";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe for Xvfb's display number";
        return;
    }
    // Xvfb picks a free display number and writes it to the descriptor.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    for (std::size_t i = 0; i < screens.size(); ++i) {
        args.insert(args.end(), {"-screen", std::to_string(i), screens[i]});
    }
    xvfb_ = spawn(args, fds[1], 3);
    close(fds[1]);
    if (xvfb_ < 0) {
        close(fds[0]);
        error_ = "could not start Xvfb";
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
        error_ = "Xvfb did not say its display number";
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
    openbox_ = spawn({"openbox", "--sm-disable"});
    if (openbox_ < 0) {
        error_ = "could not start openbox";
        return;
    }
    const bool managed = pollUntil(20.0, [] {
        return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
    });
    if (!managed) {
        error_ = "openbox did not start managing the display";
    }
}

XSession::~XSession()
{
    stop(openbox_);
    stop(xvfb_);
}

std::string xprop(unsigned long window, const std::string& property)
{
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

std::optional<XGeometry> xwininfo(unsigned long window)
{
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
    if (!field("Absolute upper-left X:", &g.x) || !field("Absolute upper-left Y:", &g.y) ||
        !field("Width:", &g.width) || !field("Height:", &g.height)) {
        return std::nullopt;
    }
    return g;
}

std::uint32_t Screenshot::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    const std::size_t at = (std::size_t(y) * width + x) * 3;
    return (std::uint32_t(rgb[at]) << 16) | (std::uint32_t(rgb[at + 1]) << 8) | rgb[at + 2];
}

std::optional<Screenshot> screenshot()
{
    const std::string data = run("xwd -root -silent 2>/dev/null");
    if (data.size() < 100) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = big32(data, 0);
    const std::uint32_t format = big32(data, 8);
    const int width = static_cast<int>(big32(data, 16));
    const int height = static_cast<int>(big32(data, 20));
    const std::uint32_t byteOrder = big32(data, 28);
    const std::uint32_t bitsPerPixel = big32(data, 44);
    const std::uint32_t bytesPerLine = big32(data, 48);
    const std::uint32_t masks[3] = {big32(data, 56), big32(data, 60), big32(data, 64)};
    const std::uint32_t colours = big32(data, 76);
    const std::size_t pixels = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (format != 2 || bitsPerPixel != 32 || width <= 0 || height <= 0 ||
        pixels + std::size_t(bytesPerLine) * height > data.size()) {
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pixels + std::size_t(y) * bytesPerLine +
                                                                   std::size_t(x) * 4);
            const std::uint32_t value = byteOrder == 0
                                            ? (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) |
                                                  (std::uint32_t(p[1]) << 8) | p[0]
                                            : (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                                  (std::uint32_t(p[2]) << 8) | p[3];
            for (int c = 0; c < 3; ++c) {
                shot.rgb[(std::size_t(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>((value & masks[c]) >> shiftOf(masks[c]));
            }
        }
    }
    return shot;
}

} // namespace lp::test
