// Reading the user's files with a reason when it fails, since "cannot read"
// alone does not tell a missing file from a folder or a permission problem.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lp::lwpack {

// The whole file. Raises PackError "cannot read <what> <path>: <reason>".
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::string_view what);

// The whole file as text for a composition: UTF-8 without NUL, which is what
// a property list string can carry unchanged. Raises PackError otherwise.
std::string readTextFile(const std::string& path, std::string_view what);

}  // namespace lp::lwpack
