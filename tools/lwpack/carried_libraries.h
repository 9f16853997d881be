// The shared libraries a portable bundle carries in Contents/Frameworks:
// those the player needs, directly or through one another, that a machine
// with only a desktop installed may lack or have in another version. The
// ones that stay the system's are the C library and the compiler's runtime,
// everything bound to the machine's drivers, display and sound servers and
// system services, and the base system's libraries those link (the list is
// in carried_libraries.cpp); a library reached only through one of them is
// the system's too.
//
// The system's dynamic loader (the one lwpack itself runs under) says where
// each library is, as it would for the player started here; the libraries'
// dependencies are read from their own dynamic sections. FFmpeg's
// libraries, which the player loads only when it first plays a video, go
// along with theirs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lp::lwpack {

struct CarriedLibrary {
  std::string name;              // the name the loader looks for ("libSDL2-2.0.so.0")
  std::filesystem::path source;  // where the loader finds it here (links followed when copied)
};

// True for a library that stays the system's, by the name a program asks
// for ("libc.so.6", "libX11.so.6").
bool staysTheSystems(std::string_view name);

// The libraries to carry for `program`, sorted by name. Raises SourceError
// when the program is no dynamic ELF program of this machine's kind, or when
// the loader does not find a library it needs.
std::vector<CarriedLibrary> librariesToCarry(const std::filesystem::path& program);

// True when `program` looks for its libraries in the bundle's Frameworks
// folder first ($ORIGIN/../Frameworks in its DT_RPATH, which its libraries'
// own dependencies are looked up in too).
bool looksInFrameworks(const std::filesystem::path& program);

}  // namespace lp::lwpack
