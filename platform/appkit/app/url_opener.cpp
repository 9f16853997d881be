#include "platform/appkit/app/url_opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace lp {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

Result<void> checkOpenableAddress(std::string_view address) {
  if (address.empty()) return Failure{"open URL: empty address"};
  for (unsigned char c : address) {
    // A URL escapes everything outside printable ASCII; what arrives
    // unescaped here was not meant as an address.
    if (c <= 0x20 || c >= 0x7f) return Failure{"open URL: the address holds a space, control or non-ASCII byte"};
  }
  struct Scheme {
    std::string_view prefix;
    size_t minimumRest;  // characters needed after the prefix
  };
  static constexpr Scheme kOpenable[] = {
      {"http://", 1},
      {"https://", 1},
      {"mailto:", 1},
      {"file:/", 0},
  };
  for (const Scheme& s : kOpenable) {
    if (startsWithNoCase(address, s.prefix)) {
      if (address.size() < s.prefix.size() + s.minimumRest)
        return Failure{"open URL: nothing after \"" + std::string(s.prefix) + "\""};
      return {};
    }
  }
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos) return Failure{"open URL: the address has no scheme"};
  std::string scheme(address.substr(0, colon));
  if (scheme.size() > 32) scheme = scheme.substr(0, 32) + "...";
  return Failure{"open URL: the scheme \"" + scheme + "\" is not opened (only http, https, mailto and file)"};
}

bool launchXdgOpen(const std::string& address) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The calling thread may have signals blocked (the display link's does);
  // the opener should start with none blocked and default dispositions
  // for the ones a player commonly ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;

  // xdg-open may stay until the browser it started exits; nobody waits for
  // it, but someone must collect its status.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace lp
