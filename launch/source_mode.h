// The player outside a bundle: plays an author's source straight away (and
// again each time it is saved, with --watch), plays a bundle named on the
// command line, or renders frames to files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "authoring/source_request.h"
#include "launch/player_command_line.h"
#include "launch/source_watcher.h"
#include "platform/foundation/ns_data.h"

namespace lp::launch {

// The composition a source makes, as the player reads a stub: its bytes,
// with a "name" (the source file's name) when it has none, and the files
// it was made from. Raises SourceError.
struct PlayableSource {
  Ref<NSData> bytes;
  std::string path;                // what the composition's relative files are found beside
  std::vector<std::string> files;  // every file read for it
};
PlayableSource composeForPlaying(const lp::authoring::SourceRequest& request);

// The same for a source that is watched: one that cannot be read plays as
// a black picture with the reason over it (and on standard error), so that
// the next good save takes its place.
PlayableSource composeForWatching(const lp::authoring::SourceRequest& request);

// Starts reporting the source's patch failures over the window
// (controller/error_overlay.h) from the next frame on. Main thread.
void showFailuresOverWindow();

// Watches source.files; after a burst of changes the main thread reads the
// source again and sends the new composition to the application's
// delegate as "reloadComposition:" (the failures shown are cleared first;
// a source that cannot be read keeps the version playing and shows why).
std::unique_ptr<SourceWatcher> watchSource(const lp::authoring::SourceRequest& request, const PlayableSource& source,
                                           double quietSeconds = 0.1);

// Each returns the process's exit status (when the application returns at
// all: it usually ends in terminate:).
int playSource(const PlayRequest& request);
int playBundle(const std::string& bundle, int argc, char** argv);

}  // namespace lp::launch
