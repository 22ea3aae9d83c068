// Quillon never starts itself. A front end that insists on a program named
// ptstitcher.exe leads users to rename Quillon.exe so, or to copy it beside
// itself under that name; Quillon would then start itself on the same copy
// again and again, without end.
#ifndef QUILLON_RUN_STITCHER_CHECK_H_
#define QUILLON_RUN_STITCHER_CHECK_H_

#include <string>

#include "os/errors.h"
#include "os/os.h"

namespace quillon {

// Whether the file |stitcher| is the program file |own|, or a copy of it:
// the same file on the same volume (a rename, a hard link, a symbolic
// link to it), or a file of the same size with the same bytes. False when
// either cannot be opened or read: the launch then goes on as ever, and a
// stitcher that is missing says so when it is started.
bool IsOwnProgram(Os& os, const std::string& own, const std::string& stitcher);

// Raises the run's failure, naming the problem and its remedy, when
// |stitcher| (ptstitcher.exe in Quillon's folder) is Quillon itself.
// |own| is Quillon's own file.
void CheckStitcherIsNotQuillon(Os& os, const std::string& own,
                               const std::string& stitcher);

}  // namespace quillon

#endif  // QUILLON_RUN_STITCHER_CHECK_H_
