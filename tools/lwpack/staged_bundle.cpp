#include "tools/lwpack/staged_bundle.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "authoring/source_error.h"

extern char** environ;

namespace lp::lwpack {

using lp::authoring::SourceError;

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kFolderMode = fs::perms(0755);
constexpr fs::perms kFileMode = fs::perms(0644);
constexpr fs::perms kExecutableMode = fs::perms(0755);

std::string describe(const std::error_code& ec) { return ec.message(); }

// renameat2 without a libc wrapper dependency on the flags' names: the
// kernel's values, stable since Linux 3.15.
constexpr unsigned kRenameNoReplace = 1u << 0;
constexpr unsigned kRenameExchange = 1u << 1;

int renameWithFlags(const fs::path& from, const fs::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

bool flagsUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

}  // namespace

StagedBundle::StagedBundle(fs::path destination) : destination_(std::move(destination)) {
  fs::path parent = destination_.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) throw SourceError("the folder " + parent.string() + " does not exist");
  std::string pattern = (parent / ("." + destination_.filename().string() + ".lwpack-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    throw SourceError("cannot write in " + parent.string() + ": " + std::strerror(errno));
  }
  root_ = pattern;
  fs::permissions(root_, kFolderMode, ec);
}

StagedBundle::~StagedBundle() {
  if (committed_ || root_.empty()) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path StagedBundle::pathFor(std::string_view relative) const { return root_ / fs::path(relative); }

void StagedBundle::createFolder(std::string_view relative) {
  const fs::path folder = pathFor(relative);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SourceError("cannot make the folder " + folder.string() + ": " + describe(ec));
  // Every folder between the root and this one gets the same fixed mode.
  for (fs::path p = folder; p != root_ && p.has_parent_path(); p = p.parent_path()) {
    fs::permissions(p, kFolderMode, ec);
  }
}

void StagedBundle::writeFile(std::string_view relative, const std::vector<std::uint8_t>& bytes, bool executable) {
  const fs::path file = pathFor(relative);
  createFolder(file.parent_path().lexically_relative(root_).string());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw SourceError("cannot write " + file.string());
  }
  std::error_code ec;
  fs::permissions(file, executable ? kExecutableMode : kFileMode, ec);
  if (ec) throw SourceError("cannot set the mode of " + file.string() + ": " + describe(ec));
}

void StagedBundle::copyFile(const fs::path& source, std::string_view relative) {
  const fs::path file = pathFor(relative);
  createFolder(file.parent_path().lexically_relative(root_).string());
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec || !fs::is_regular_file(status)) throw SourceError("no file at " + source.string());
  fs::copy_file(source, file, fs::copy_options::overwrite_existing, ec);
  if (ec) throw SourceError("cannot copy " + source.string() + ": " + describe(ec));
  const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
  fs::permissions(file, executable ? kExecutableMode : kFileMode, ec);
  if (ec) throw SourceError("cannot set the mode of " + file.string() + ": " + describe(ec));
}

bool StagedBundle::copyStrippedProgram(const fs::path& source, std::string_view relative) {
  copyFile(source, relative);
  const fs::path file = pathFor(relative);
  // A program that is no ELF object (a wrapper script) has nothing to strip.
  char magic[4] = {};
  std::ifstream(file, std::ios::binary).read(magic, sizeof magic);
  if (std::memcmp(magic,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return true;
  // An argument vector, no shell: the paths are the user's.
  const std::string program = "strip";
  std::vector<std::string> words = {program, "--strip-unneeded", file.string()};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw SourceError("strip could not strip the player " + source.string() + " (--debug packs it as it is)");
  }
  std::error_code ec;
  fs::permissions(file, kExecutableMode, ec);
  if (ec) throw SourceError("cannot set the mode of " + file.string() + ": " + describe(ec));
  return true;
}

void StagedBundle::copyFolder(const fs::path& source, std::string_view relative) {
  const fs::path folder = pathFor(relative);
  createFolder(folder.parent_path().lexically_relative(root_).string());
  std::error_code ec;
  if (!fs::is_directory(source, ec)) throw SourceError("no folder at " + source.string());
  fs::copy(source, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) throw SourceError("cannot copy " + source.string() + ": " + describe(ec));
}

void StagedBundle::copyPlugIn(const fs::path& source, std::string_view relative, const fs::path& library) {
  copyFolder(source, relative);
  std::error_code ec;
  if (!fs::is_regular_file(source / library, ec)) {
    throw SourceError("the plug-in " + source.string() + " has no library " + library.string());
  }
  // Links on the way become what they point at, in the bundle's copy.
  fs::path at = pathFor(relative);
  fs::path from = source;
  for (const fs::path& part : library) {
    at /= part;
    from /= part;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) continue;
    fs::remove(at, ec);
    const fs::path target = fs::canonical(from, ec);
    if (fs::is_directory(target, ec)) {
      fs::copy(target, at, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
      if (ec) throw SourceError("cannot copy " + target.string() + ": " + describe(ec));
    } else {
      copyFile(target, (fs::path(relative) / library).string());
    }
  }
}

void StagedBundle::commit(bool replaceExisting) {
  std::error_code ec;
  const bool exists = fs::symlink_status(destination_, ec).type() != fs::file_type::not_found;
  if (exists && !replaceExisting) {
    throw SourceError(destination_.string() + " already exists (--force replaces it)");
  }
  if (!exists) {
    if (renameWithFlags(root_, destination_, kRenameNoReplace) != 0) {
      const int error = errno;
      if (error == EEXIST) throw SourceError(destination_.string() + " already exists (--force replaces it)");
      if (!flagsUnsupported(error) || ::rename(root_.c_str(), destination_.c_str()) != 0) {
        throw SourceError("cannot move the bundle to " + destination_.string() + ": " + std::strerror(errno));
      }
    }
    committed_ = true;
    return;
  }

  // Swap the new bundle and the old one in one step; the old one then sits
  // at the temporary path and leaves with it.
  if (renameWithFlags(root_, destination_, kRenameExchange) == 0) {
    fs::remove_all(root_, ec);
    committed_ = true;
    return;
  }
  if (!flagsUnsupported(errno)) {
    throw SourceError("cannot replace " + destination_.string() + ": " + std::strerror(errno));
  }
  // A file system without exchange: move the old one aside first, and put
  // it back if the new one cannot take its place.
  const fs::path aside = root_.string() + ".old";
  if (::rename(destination_.c_str(), aside.c_str()) != 0) {
    throw SourceError("cannot replace " + destination_.string() + ": " + std::strerror(errno));
  }
  if (::rename(root_.c_str(), destination_.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), destination_.c_str());
    throw SourceError("cannot replace " + destination_.string() + ": " + std::strerror(error));
  }
  committed_ = true;
  fs::remove_all(aside, ec);
}

}  // namespace lp::lwpack
