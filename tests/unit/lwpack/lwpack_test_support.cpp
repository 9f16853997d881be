#include "tests/unit/lwpack/lwpack_test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lp::lwpack::testing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "lwpack-test-XXXXXX").string();
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string ScratchFolder::write(std::string_view name, std::string_view contents) const {
  const fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return file.string();
}

std::vector<std::string> ScratchFolder::names() const {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(path_)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::string& path) {
  const auto bytes = readBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::map<std::string, std::vector<std::uint8_t>> treeContents(const fs::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    if (entry.is_directory()) {
      out[relative + "/"] = {};
    } else {
      out[relative] = readBytes(entry.path().string());
    }
  }
  return out;
}

std::string builtToolPath(std::string_view name) {
  const char* dir = std::getenv("LUMENPLAY_BINARY_DIR");
  // Absolute, since the tool runs in another folder.
  return fs::absolute(fs::path(dir ? dir : ".") / "bin" / name).string();
}

std::string lwpackPath() { return builtToolPath("lwpack"); }

ToolRun runLwpack(const std::vector<std::string>& args, const fs::path& cwd) {
  return runTool(lwpackPath(), args, cwd);
}

ToolRun runTool(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd) {
  ToolRun run;
  const fs::path out = cwd / ".lwpack-test-out";
  const fs::path err = cwd / ".lwpack-test-err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = readText(out.string());
  run.err = readText(err.string());
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(err, ec);
  return run;
}

std::string fixturePath(std::string_view name) {
  const char* source = std::getenv("LUMENPLAY_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/unit/lwpack/fixtures/" + std::string(name);
}

}  // namespace lp::lwpack::testing
