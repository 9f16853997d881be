// A bundle being written: a temporary folder beside its destination that
// becomes the bundle in one rename once it is complete. Until then the
// destination is untouched, and a StagedBundle that is destroyed without
// commit() removes its folder, so a failure at any point leaves nothing
// behind. Files are written with fixed modes (0644, folders 0755), not the
// umask's, so that the same input gives the same bundle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lp::lwpack {

class StagedBundle {
 public:
  // Makes the temporary folder ".NAME.app.lwpack-XXXXXX" in destination's
  // parent folder. Raises SourceError when the parent does not exist or
  // cannot be written.
  explicit StagedBundle(std::filesystem::path destination);
  // Removes the temporary folder unless commit() moved it into place.
  ~StagedBundle();
  StagedBundle(const StagedBundle&) = delete;
  StagedBundle& operator=(const StagedBundle&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // `relative` is a path inside the bundle ("Contents/Info.plist"); the
  // folders on the way are made as needed.
  void createFolder(std::string_view relative);
  void writeFile(std::string_view relative, const std::vector<std::uint8_t>& bytes, bool executable = false);
  // A copy of the file at source; an executable source stays executable.
  void copyFile(const std::filesystem::path& source, std::string_view relative);
  // An executable copy of the program at source without its debugging
  // symbols and symbol table (strip --strip-unneeded, from binutils); a
  // program that is no ELF object is copied as it is. When strip is not
  // installed the copy keeps its symbols and the answer is false; a strip
  // that fails on the file raises SourceError.
  bool copyStrippedProgram(const std::filesystem::path& source, std::string_view relative);
  // A copy of the folder at source and everything in it (links stay links).
  void copyFolder(const std::filesystem::path& source, std::string_view relative);
  // A copy of the plug-in bundle at source, as copyFolder, whose library
  // (at `library` inside it) and the folders on the way to it are real
  // files, not links: the player loads no library that leads out of its
  // bundle. A bundle without its library raises SourceError.
  void copyPlugIn(const std::filesystem::path& source, std::string_view relative, const std::filesystem::path& library);

  // Moves the bundle to its destination. Without replaceExisting an existing
  // destination raises SourceError (and the destination is left alone). With
  // it, the old destination is swapped out in the same rename and removed
  // only once the new bundle stands in its place.
  void commit(bool replaceExisting);

 private:
  std::filesystem::path pathFor(std::string_view relative) const;

  std::filesystem::path destination_;
  std::filesystem::path root_;
  bool committed_ = false;
};

}  // namespace lp::lwpack
