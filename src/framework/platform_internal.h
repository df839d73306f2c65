// platform_internal.h - what the platform layer's own files share: the process-wide state, the
// anchored run folder's way of reaching a path (platAt), the descriptor holder and the judgement
// of who may change a folder or a file. Only src/framework/platform*.cpp include it.
#pragma once

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <set>
#include <string>

struct PlatFileId;  // platform.h

struct PlatState {
  locale_t cLocale = nullptr;
  unsigned tempCounter = 0;       // makes platPlaceWhole's aside names differ within the process
  unsigned runFolderCounter = 0;  // makes the names of platMakeRunFolder differ likewise
  void (*appendPieceHook)() =
      nullptr;  // test seam: runs after each piece platPlaceAppendWhole wrote
  // The anchored run folder (platAnchorFolder): its path as the run names it and a descriptor of
  // the folder itself (-1: none anchored).
  std::string anchorPath;
  int anchorFd = -1;
  // The run folder platMakeRunFolder made last, held open until platAnchorFolder takes it (-1:
  // none).
  int madeFd = -1;
  // The names the run made in the anchored folder: all that its end removes there.
  std::set<std::string> anchorMade;
  // Test seam: runs between the making of a run folder and its opening.
  void (*runFolderMkdirHook)(const char* path) = nullptr;
  // Test seam: runs in platOpenRegularRead between the walk and the open of the file.
  void (*readWalkedHook)(const char* path) = nullptr;
  // Test seam: runs after each open of a regular file for reading (platReadOpenAt).
  void (*readOpenHook)(const char* path, const PlatFileId* id) = nullptr;
};
extern PlatState platState;

// Where a path is reached: relative to the anchored folder's descriptor when the path lies in it
// (its path, then '/'; the folder itself as "."), else as it is, from the current folder. A path
// that starts with the folder's but leads out of it again through ".." is not in it: it is taken
// as it is, and judged as any other path is.
struct PlatAt {
  int dir = AT_FDCWD;
  const char* name = nullptr;
};
PlatAt platAt(const char* path);

// The identity of the file st tells of.
PlatFileId platIdOf(const struct stat& st);
// The identity of the file name names in the folder of descriptor dir (AT_FDCWD: the current
// one), links followed, into *id: its status is asked, nothing is opened. Returns 1; 0 with errno
// set.
int platFileIdAt(int dir, const char* name, PlatFileId* id);

// A name relative to a folder's descriptor (AT_FDCWD: the current folder), kept with its text.
struct PlatSpot {
  int dir = AT_FDCWD;
  std::string name;
};
PlatSpot platSpotOf(const char* path);

// Notes a name made (or written) in the anchored folder: the run's end removes it there.
void platNoteMade(int dir, const char* name);

// An open descriptor closed when it goes out of scope.
struct PlatFd {
  int fd = -1;
  PlatFd() = default;
  PlatFd(const PlatFd&) = delete;
  PlatFd& operator=(const PlatFd&) = delete;
  ~PlatFd() {
    if (fd >= 0) close(fd);
  }
  void reset(int next) {
    if (fd >= 0) close(fd);
    fd = next;
  }
};

// ---- the walk: every path a job names, resolved once through descriptors (platform_walk.cpp) ----

// Whether what st describes belongs to the user or root.
bool platOwnedByUserOrRoot(const struct stat& st);
// Whether what st describes belongs to the user or root and no one else may write to it.
bool platOwnedAndClosed(const struct stat& st);
// A folder a walk may look a name up in: the user's or root's, and closed to others' writes
// unless it is sticky (others may then add names, but never replace or remove the owner's).
bool platFolderTrusted(const struct stat& st);
// Why the run may not write the open file st found in the folder dir (null: it may): a file of
// another user (root aside), wherever it lies; or, in a folder another user may write (one with
// group or other write permission, or one of his own), a file with more than one name, which he
// may have linked there to a file of the user's.
const char* platForeignFile(int dir, const struct stat& file);

// Where a walk ended: the folder reached, held open (O_PATH), and its path as the walk took it
// (absolute, links resolved, ".." taken from the folder reached); or why it stopped.
struct PlatWalk {
  PlatFd dir;
  std::string path;
  bool viaLink = false;  // a link was followed on the way
  // A refusal: a link (its path as met and the folder holding it), or a folder another user could
  // turn (its path; whether it is the folder the walk was to reach).
  std::string link;
  std::string holder;
  bool linkForeign = false;    // the link belongs to another user
  bool holderForeign = false;  // the folder holding it belongs to another user
  std::string untrusted;
  bool untrustedForeign = false;
  bool untrustedIsEnd = false;
  // A walk to read (platWalkToRead): the name of the file in dir ("." when the path ends on a
  // folder).
  std::string leaf;
};
inline constexpr int kPlatWalkRefused = -1;
// Links followed on one walk before it gives up (ELOOP), as the system's own resolution does.
inline constexpr int kPlatLinksMax = 40;
// Walks the folder path once, one name at a time from a descriptor of its start ("/" for an
// absolute path; else the current folder, every folder above which must pass as a folder on the
// way does): each name is opened relative to the folder before it, never following a link
// (O_PATH | O_NOFOLLOW), and only in a folder another user cannot turn (platFolderTrusted); a link
// met is judged where it lies (it must be the user's or root's, in such a folder), read there and
// its target walked the same way; ".." is taken from the folder reached. The folder reached is
// judged too unless endFree is set (a named output's own folder: its file is judged instead).
// Nothing is resolved again by name afterwards: *walk->dir is what the caller uses.
// Returns 1; 0 with errno set (a name missing or no folder, too many links: ELOOP);
// kPlatWalkRefused with the link or folder refused in *walk.
int platWalkFolder(const char* path, bool endFree, PlatWalk* walk);
// Walks path to the file it names for reading, from the folder start (AT_FDCWD: the current
// folder; an absolute path from "/"), the way platWalkFolder does but judging nothing (a user's
// part may well be read from a shared folder): one name at a time through descriptors, links read
// where they lie and walked (those of the last name too), bounded by kPlatLinksMax, ".." taken
// from the folder reached. The file's last name, no link when the walk looked, is left in
// walk->leaf for the caller to open in *walk->dir without following a link. Returns 1; 0 with
// errno set.
int platWalkToRead(int start, const char* path, PlatWalk* walk);
// What path names from the folder start, reached by platWalkToRead (links followed that way):
// kPlatRegularFile, kPlatOtherFile or kPlatNoFile (also when the walk fails).
int platKindAt(int start, const char* path);
// ---- a file opened for reading (platform.cpp), and the run's inputs (platform_inputs.cpp) ----

// Where a file to read lies: the folder to open it in and its name there. A path in the anchored
// run folder is reached through that folder's descriptor (own); any other is walked once
// (platWalkToRead), and the walk holds the folder it reached.
struct PlatReadWay {
  PlatWalk walk;
  int dir = -1;
  std::string leaf;
  bool own = false;  // in the run's own folder
};
// Finds the way to path. Returns 1; 0 with errno set (ENOENT for an empty path or null).
int platReadWayOf(const char* path, PlatReadWay* way);
// Opens the file at way for reading, without waiting and never through a link of its name, as a
// regular file only: the descriptor, set back to blocking reads; -1 with errno set and *kind
// kPlatOtherFile for anything but a regular file (kPlatNoFile otherwise; kind may be null). The
// test hook of the walk runs before the open of a walked path, the open-count hook after a
// successful open (path is the caller's, for the hooks).
int platReadOpenAt(const PlatReadWay& way, const char* path, int* kind);
// The read stream of the regular file fd (taken over; closed on failure, errno kept).
std::FILE* platReadStreamOf(int fd);

// Why the link of a refused walk is refused, ending in what another user could do with it.
std::string platLinkWhy(const PlatWalk& walk, const char* could);
// platWalkFolder with a refusal worded into why (whySize bytes): a link in the words of
// platLinkWhy ("could point it at a folder of his own"), a folder in folderWhy's. Returns 1; 0 with
// errno set; refused (the caller's code) with errno EACCES.
using PlatFolderWhy = void (*)(char* why, std::size_t whySize, const std::string& folder,
                               bool foreign);
int platWalkJudged(const char* path, bool endFree, PlatWalk* walk, char* why, std::size_t whySize,
                   int refused, PlatFolderWhy folderWhy);
