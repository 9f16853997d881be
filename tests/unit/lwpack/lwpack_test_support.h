// Helpers for lwpack's tests: a scratch folder per test, small files
// written into it, and the lwpack tool run as a process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lp::lwpack::testing {

// A fresh folder under the system's temporary folder, removed with the
// object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  // Writes `contents` to `name` (folders made as needed); answers the path.
  std::string write(std::string_view name, std::string_view contents) const;
  // The names in the folder (not recursive), sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> readBytes(const std::string& path);
std::string readText(const std::string& path);

// Every file below `root` by relative path, with its bytes (folders listed
// with an empty value and a trailing '/').
std::map<std::string, std::vector<std::uint8_t>> treeContents(const std::filesystem::path& root);

struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A program built beside the tests (LUMENPLAY_BINARY_DIR/bin/<name>).
std::string builtToolPath(std::string_view name);
std::string lwpackPath();
// Runs `tool` with `args` in folder `cwd`, standard input empty.
ToolRun runTool(const std::string& tool, const std::vector<std::string>& args, const std::filesystem::path& cwd);
ToolRun runLwpack(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// A fixture of this folder's fixtures/.
std::string fixturePath(std::string_view name);

}  // namespace lp::lwpack::testing
