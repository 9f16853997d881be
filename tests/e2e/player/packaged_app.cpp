#include "tests/e2e/player/packaged_app.h"

#include "tests/integration/sdl/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace lp::e2e {
namespace {

std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::current_path();
}

// What a child needs, made before fork: after it only exec-safe calls run.
struct ChildPlan {
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::string workingDir;
  int output = -1;  // standard output and error
};

ExitStatus statusOf(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

pid_t startChild(const ChildPlan& plan) {
  std::vector<char*> argv;
  for (const std::string& a : plan.args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : plan.environment) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid != 0) {
    close(devnull);
    return pid;
  }
  // The child: default dispositions and an empty mask, as from a shell.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int signo = 1; signo < NSIG; ++signo) {
    sigaction(signo, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  dup2(devnull, 0);
  dup2(plan.output, 1);
  dup2(plan.output, 2);
  if (chdir(plan.workingDir.c_str()) != 0) {
    _exit(126);
  }
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes,
                                         const std::vector<std::string>& removed) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& c : changes) {
      drop = drop || c.first == name;
    }
    for (const auto& r : removed) {
      drop = drop || r == name;
    }
    if (!drop) {
      out.push_back(entry);
    }
  }
  for (const auto& c : changes) {
    out.push_back(c.first + "=" + c.second);
  }
  return out;
}

}  // namespace

std::filesystem::path sourceDir() { return fromEnvironment("LUMENPLAY_SOURCE_DIR"); }
std::filesystem::path binaryDir() { return fromEnvironment("LUMENPLAY_BINARY_DIR"); }

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumenplay-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  }
}

ScratchFolder::~ScratchFolder() {
  if (!keep_ && !path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

PackResult pack(const std::vector<std::string>& args, const std::filesystem::path& app) {
  ChildPlan plan;
  plan.args.push_back((binaryDir() / "bin" / "lwpack").string());
  plan.args.insert(plan.args.end(), args.begin(), args.end());
  plan.args.insert(plan.args.end(),
                   {"-o", app.string(), "--force", "--player", (binaryDir() / "bin" / "lumenplay").string()});
  plan.environment = environmentWith({}, {});
  plan.workingDir = sourceDir().string();
  const std::filesystem::path log = app.string() + ".pack.log";
  plan.output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  PackResult result;
  if (plan.output < 0) {
    result.output = "cannot write " + log.string();
    return result;
  }
  const pid_t pid = startChild(plan);
  close(plan.output);
  int raw = 0;
  if (pid > 0 && waitpid(pid, &raw, 0) == pid) {
    const ExitStatus s = statusOf(raw);
    result.status = s.exited ? s.code : -1;
  }
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  result.output = text.str();
  return result;
}

std::vector<std::string> exampleArguments(const std::string& name) {
  std::ifstream in(sourceDir() / "examples" / name / "lwpack.args");
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.front() != '#') {
      args.push_back(line);
    }
  }
  return args;
}

std::filesystem::path bundleExecutable(const std::filesystem::path& app) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(app / "Contents" / "Linux", error)) {
    if (entry.is_regular_file()) {
      return entry.path();
    }
  }
  return {};
}

std::filesystem::path defaultsFile(const std::filesystem::path& configHome, const std::string& identifier) {
  return configHome / (identifier + ".plist");
}

std::string describe(const ExitStatus& status) {
  if (status.exited) {
    return "exit status " + std::to_string(status.code);
  }
  return std::string("signal ") + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
}

PlayerProcess::PlayerProcess(const std::filesystem::path& app, const std::filesystem::path& configHome,
                             const std::filesystem::path& workingDir, const std::filesystem::path& log)
    : log_(log) {
  ChildPlan plan;
  plan.args.push_back(bundleExecutable(app).string());
  if (plan.args.front().empty()) {
    return;
  }
  // The window system the player picks by itself, on this test's server
  // (the session has set DISPLAY); preferences under this test's folder.
  plan.environment =
      environmentWith({{"XDG_CONFIG_HOME", configHome.string()}}, {"LUMENPLAY_BACKEND", "LUMENPLAY_PLUGIN_PATH"});
  plan.workingDir = workingDir.string();
  plan.output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (plan.output < 0) {
    return;
  }
  pid_ = startChild(plan);
  close(plan.output);
}

PlayerProcess::~PlayerProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool PlayerProcess::running() {
  if (pid_ <= 0 || status_) {
    return false;
  }
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = statusOf(raw);
    return false;
  }
  return true;
}

std::optional<ExitStatus> PlayerProcess::waitForExit(double seconds) {
  lp::test::pollUntil(seconds, [this] { return !running(); });
  return status_;
}

void PlayerProcess::signal(int signo) const {
  if (pid_ > 0 && !status_) {
    kill(pid_, signo);
  }
}

std::string PlayerProcess::log() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace lp::e2e
