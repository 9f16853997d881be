// Reading the user's files with a reason when it fails, since "cannot read"
// alone does not tell a missing file from a folder or a permission problem.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lp::authoring {

// The whole file. Raises SourceError "cannot read <what> <path>: <reason>".
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::string_view what);

// The whole file as text for a composition: UTF-8 without NUL, which is what
// a property list string can carry unchanged. Raises SourceError otherwise.
std::string readTextFile(const std::string& path, std::string_view what);

}  // namespace lp::authoring
