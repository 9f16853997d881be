// The files of a text/uri-list (RFC 2483): what a drag source offers when
// it drags files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lp::sdl {

// The local path a "file:" URI names: "file:///p", "file://localhost/p"
// or "file:/p", percent-decoded. Nothing for another scheme or host, a
// path that is not absolute, a broken escape or an escaped NUL. Any thread.
std::optional<std::string> localFilePath(std::string_view uri);

// The local files of a URI list, in its order: lines end with CRLF (a bare
// LF is taken too), lines starting with '#' are comments, and what
// localFilePath refuses is left out. Any thread.
std::vector<std::string> localFilesOfUriList(std::string_view list);

}  // namespace lp::sdl
