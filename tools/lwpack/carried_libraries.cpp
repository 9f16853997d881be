#include "tools/lwpack/carried_libraries.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "authoring/source_error.h"
#include "platform/composer/media/ffmpeg_library.h"

extern char** environ;

namespace lp::lwpack {

using lp::authoring::SourceError;

namespace fs = std::filesystem;

namespace {

// Library names up to ".so"; a trailing '*' matches any continuation.
constexpr std::array kSystemLibraries = {
    // The C library and the loader: one of each per process, the system's.
    "ld-linux*", "ld64", "libc", "libm", "libmvec", "libdl", "libpthread", "librt", "libresolv", "libutil", "libanl",
    "libnsl", "libcrypt", "libBrokenLocale", "libthread_db", "libnss_*", "libc_malloc_debug",
    // The compiler's runtime: the graphics drivers link it too, and need
    // the system's version, never an older copy loaded first.
    "libstdc++", "libgcc_s", "libatomic",
    // OpenGL, EGL, DRM and the loaders of the video and Vulkan drivers: they
    // belong to the machine's drivers.
    "libGL", "libEGL", "libGLX", "libGLX_*", "libGLdispatch", "libOpenGL", "libGLESv1_CM", "libGLESv2", "libglapi",
    "libgbm", "libdrm", "libdrm_*", "libvulkan", "libva", "libva-*", "libvdpau", "libxshmfence",
    // The display server's client libraries.
    "libX*", "libxcb*", "libxkbcommon*", "libSM", "libICE", "libwayland-*",
    // The sound servers', which speak the servers' own protocols and read
    // the system's configuration.
    "libasound", "libpulse", "libpulse-*", "libpulsecommon-*", "libjack", "libjackserver", "libpipewire-*",
    // The system services'.
    "libdbus-1", "libsystemd", "libudev", "libelogind",
    // Every desktop's, which load modules or read configuration that the
    // system's own version is built for.
    "libglib-2.0", "libgobject-2.0", "libgio-2.0", "libgmodule-2.0", "libgthread-2.0", "libfontconfig", "libfreetype",
    "libharfbuzz", "libcairo", "libcairo-gobject", "libpixman-1", "libpango-1.0", "libpangocairo-1.0",
    "libpangoft2-1.0", "libgdk_pixbuf-2.0",
    // The base system's, which the graphics drivers link as well.
    "libz", "libzstd", "liblzma", "libbz2", "liblz4", "libexpat", "libffi", "libtinfo", "libncursesw", "libxml2",
    "libelf", "libsensors", "libedit", "libLLVM*",
    // The base system's security libraries, which read the system's
    // configuration and load its modules.
    "libssl", "libcrypto", "libgnutls", "libnettle", "libhogweed", "libgmp", "libp11-kit", "libtasn1", "libidn2",
    "libunistring", "libgcrypt", "libgpg-error", "libgssapi_krb5", "libkrb5", "libk5crypto", "libkrb5support",
    "libcom_err", "libkeyutils", "libselinux", "libmount", "libblkid", "libuuid", "libcap", "libpcre2-8", "libbsd",
    "libmd", "libaudit", "libpam"};

// What lwpack needs from a program's or a library's headers.
struct DynamicInfo {
  std::vector<std::string> needed;
  std::string rpath;
  std::string interpreter;
};

template <class Ehdr, class Phdr, class Dyn>
DynamicInfo readDynamic(std::ifstream& in, const fs::path& path) {
  const auto fail = [&] { return SourceError(path.string() + " is not a whole ELF object"); };
  Ehdr header{};
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) throw fail();
  if (header.e_phentsize != sizeof(Phdr)) throw fail();
  std::vector<Phdr> segments(header.e_phnum);
  in.seekg(static_cast<std::streamoff>(header.e_phoff));
  if (!in.read(reinterpret_cast<char*>(segments.data()), static_cast<std::streamsize>(segments.size() * sizeof(Phdr))))
    throw fail();
  const auto readAt = [&](std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) throw fail();
    return bytes;
  };
  DynamicInfo info;
  std::vector<Dyn> entries;
  for (const Phdr& segment : segments) {
    if (segment.p_type == PT_INTERP) info.interpreter = readAt(segment.p_offset, segment.p_filesz).c_str();
    if (segment.p_type == PT_DYNAMIC) {
      const std::string bytes = readAt(segment.p_offset, segment.p_filesz);
      entries.resize(bytes.size() / sizeof(Dyn));
      std::memcpy(entries.data(), bytes.data(), entries.size() * sizeof(Dyn));
    }
  }
  std::uint64_t tableAddress = 0, tableSize = 0;
  for (const Dyn& entry : entries) {
    if (entry.d_tag == DT_STRTAB) tableAddress = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) tableSize = entry.d_un.d_val;
  }
  if (entries.empty() || tableSize == 0) return info;
  // The string table is named by its address once loaded; the segment that
  // holds that address says where it lies in the file.
  std::string table;
  for (const Phdr& segment : segments) {
    if (segment.p_type == PT_LOAD && tableAddress >= segment.p_vaddr &&
        tableAddress + tableSize <= segment.p_vaddr + segment.p_filesz) {
      table = readAt(tableAddress - segment.p_vaddr + segment.p_offset, tableSize);
    }
  }
  if (table.empty()) throw fail();
  const auto text = [&](std::uint64_t at) {
    if (at >= table.size()) throw fail();
    return std::string(table.c_str() + at);
  };
  for (const Dyn& entry : entries) {
    if (entry.d_tag == DT_NEEDED) info.needed.push_back(text(entry.d_un.d_val));
    if (entry.d_tag == DT_RPATH) info.rpath = text(entry.d_un.d_val);
  }
  return info;
}

DynamicInfo readDynamic(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char ident[EI_NIDENT] = {};
  if (!in.read(reinterpret_cast<char*>(ident), sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    throw SourceError(path.string() + " is no ELF program");
  }
  if (ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)) {
    throw SourceError(path.string() + " is built for another kind of machine");
  }
  if (ident[EI_CLASS] == ELFCLASS64) return readDynamic<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(in, path);
  if (ident[EI_CLASS] == ELFCLASS32) return readDynamic<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(in, path);
  throw SourceError(path.string() + " is no ELF program");
}

// What `loader --list program` prints: the program's libraries as the
// loader finds them, without running it. The loader is lwpack's own, never
// the one the program names, so that listing a program runs nothing of it.
// The libraries `later` are listed with their own as if the program had
// loaded them from the start.
std::string loaderListing(const fs::path& program, const std::vector<std::string>& later) {
  const std::string loader = readDynamic("/proc/self/exe").interpreter;
  if (loader.empty()) throw SourceError("lwpack runs without a dynamic loader; it cannot list the player's libraries");
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw SourceError(std::string("cannot make a pipe: ") + std::strerror(errno));
  std::string preload;
  for (const std::string& name : later) preload += (preload.empty() ? "" : " ") + name;
  // An absolute path: a name starting with "-" would read as an option.
  std::vector<std::string> words = {loader, "--list", fs::absolute(program).string()};
  if (!preload.empty()) words.insert(words.begin() + 1, {"--preload", preload});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, loader.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  ::close(pipeEnds[0]);
  if (spawned != 0) throw SourceError("cannot run the loader " + loader + ": " + std::strerror(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string why = output.substr(0, output.find('\n'));
    throw SourceError("the loader cannot list the libraries of " + program.string() + (why.empty() ? "" : ": " + why));
  }
  return output;
}

// "\tNAME => PATH (0xADDRESS)" lines; a library the loader does not find
// reads "NAME => not found".
std::map<std::string, fs::path> loaderAnswers(const std::string& listing, std::set<std::string>& notFound) {
  std::map<std::string, fs::path> found;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    start = end + 1;
    const std::size_t arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    const std::size_t first = line.find_first_not_of(" \t");
    const std::string name = line.substr(first, arrow - first);
    std::string where = line.substr(arrow + 4);
    if (where.starts_with("not found")) {
      notFound.insert(name);
      continue;
    }
    if (const std::size_t address = where.rfind(" (0x"); address != std::string::npos) where.resize(address);
    found.emplace(name, where);
  }
  return found;
}

}  // namespace

bool staysTheSystems(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find(".so"));
  return std::any_of(kSystemLibraries.begin(), kSystemLibraries.end(), [&](std::string_view pattern) {
    if (pattern.ends_with('*')) return stem.starts_with(pattern.substr(0, pattern.size() - 1));
    return stem == pattern;
  });
}

std::vector<CarriedLibrary> librariesToCarry(const fs::path& program) {
  const DynamicInfo top = readDynamic(program);
  if (top.interpreter.empty()) throw SourceError(program.string() + " is no dynamically linked program");
  // The player loads FFmpeg's libraries when it first plays a video: they
  // are found as the loader would find them for it.
  const std::vector<std::string> later = lp::composer::ffmpegLibraryNames();
  std::set<std::string> notFound;
  const std::map<std::string, fs::path> found = loaderAnswers(loaderListing(program, later), notFound);

  std::vector<CarriedLibrary> carried;
  std::set<std::string> seen;
  std::vector<std::string> pending = top.needed;
  pending.insert(pending.end(), later.begin(), later.end());
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (staysTheSystems(name) || !seen.insert(name).second) continue;
    const auto at = found.find(name);
    if (at == found.end()) {
      throw SourceError(
          "the player needs " + name +
          (notFound.count(name) ? ", which the loader does not find here" : ", which the loader did not list"));
    }
    carried.push_back({name, at->second});
    for (const std::string& next : readDynamic(at->second).needed) pending.push_back(next);
  }
  std::sort(carried.begin(), carried.end(),
            [](const CarriedLibrary& a, const CarriedLibrary& b) { return a.name < b.name; });
  return carried;
}

bool looksInFrameworks(const fs::path& program) {
  const std::string rpath = readDynamic(program).rpath;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rpath.find(':', start);
    const std::string entry = rpath.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (entry == "$ORIGIN/../Frameworks" || entry == "${ORIGIN}/../Frameworks") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace lp::lwpack
