// qdmill.cpp - the command-line host: loads libqdmill.so.1 with dlopen, runs the library's cycle
// with its own command line and turns the outcome into an exit code. Standard output belongs to
// the cycle's POF text and to the texts of an information run (-V, -P, ...); every other line of
// the host itself goes to standard error.
#include "qdmill/qdmill.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cfg_keys.h"
#include "qdmill_messages.h"

namespace {

enum HostExit : int {
  kExitOk = 0,         // the run happened and the status word is 0
  kExitFailed = 1,     // the status word says failure
  kExitNotRun = 2,     // the run did not happen (qdCSexecCycle returned 0, bad host options,
                       // library not loadable)
  kExitUserBreak = 3,  // the run stopped on a user break
};

constexpr int kStatusUserBreak = 100;
constexpr int kSignalStopNow = 100;
constexpr int kMoveLayer = 31;
constexpr int kEchoLayer = 1;        // the job echoed: call("<name>":="<value>"), cfg(<its line>)
constexpr int kFrameAxisType = 100;  // layer 0 "frameCs_x", "toolCs_x", ...: a frame axis, "x,y,z"
constexpr int kErrorType = 101;      // layer-0 "error": a message "<number>,<arguments>"
constexpr int kFatalType = 102;      // layer-0 fatal error: a message that ends the output
// Messages printed after a run, unless --verbose: the errors first when there are more.
constexpr std::size_t kMessageLinesMax = 50;
// Messages kept for that report; further ones are counted only.
constexpr std::size_t kMessagesKept = 20000;
// Progress numbers: the region and the level in work, "<i>,<n>".
constexpr int kMsgRegion = 37;
constexpr int kMsgLevel = 3009;
// The live progress line is redrawn at most this often.
constexpr long kProgressEveryMs = 100;

const char kHelp[] =
    "usage: qdmill [--lib PATH] [--ext-lib-dir DIR] [--records] [--verbose] [--break-after N]\n"
    "              [--] ARGS...\n"
    "\n"
    "Loads the qdmill library and runs its cycle with ARGS as the argument vector, e.g.\n"
    "  qdmill -Sjob        compute with the parameter source job.pcf\n"
    "  qdmill -P           show the cycle's parameters text (the keys of a .pcf job)\n"
    "  qdmill -P cfg       list every key of a .CFG job: unit, default, meaning\n"
    "  qdmill              show the cycle's version and options\n"
    "File names in ARGS and in the job resolve against the current folder. The cycle's POF text\n"
    "and the texts of an information run go to standard output; the host's own lines go to\n"
    "standard error.\n"
    "\n"
    "host options (anywhere before \"--\"; any other argument beginning with \"--\" is refused):\n"
    "  --lib PATH        the library to load (default: libqdmill.so.1 beside this program, or\n"
    "                    in the library folder of the prefix it is installed in)\n"
    "  --ext-lib-dir DIR the folder of the optional libraries (qdx3dfdll.so, qdZbnd.so); default:\n"
    "                    $QDMILL_EXT_LIB_DIR, else the folder of the library loaded. A job's\n"
    "                    \"*DLL_DIR\" is never used.\n"
    "  --records         print one line per record received (pair, layer, type, name, text)\n"
    "  --verbose         print every message, progress and information included, and no\n"
    "                    fewer than all of them\n"
    "  --break-after N   set the stop signal (100) after N move records on layer 31; with -PCF no\n"
    "                    record reaches the host, so it never fires (0 still stops at once)\n"
    "  --help            this text\n"
    "  --                ends the host options\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops a computing run within a second: it writes its end records\n"
    "(status 100) and ends with exit code 3; a named POF file gets the run's text up to there in\n"
    "one piece. A second signal ends the program at once; a named POF file then stays as it was,\n"
    "and the run's temporary folder is removed.\n"
    "\n"
    "After a run the host prints each message of the cycle with its severity (error, warning,\n"
    "note) and its text, at most 50 (the errors first); a successful computing run ends with one\n"
    "line: levels (heights along the tool axis), move records, feed length, and the time elapsed\n"
    "and computing (processor time). On a terminal a live line shows the region and the level in\n"
    "work.\n"
    "\n"
    "exit codes:\n"
    "  0  the run happened and the cycle's status word is 0\n"
    "  1  the cycle's status word reports a failure (its error messages go to standard error;\n"
    "     an output that could not be written included), the POF text could not be written\n"
    "     to standard output, or an information text asked for (-P, -A, -Y) was not found\n"
    "  2  the run did not happen (the library refused it or could not be loaded, bad options,\n"
    "     or the job source given with -S cannot be read)\n"
    "  3  the run was stopped by a user break (--break-after, Ctrl-C, SIGTERM)\n";

struct Library {
  void* handle = nullptr;
  CycleRecord* (*getCycle)() = nullptr;
  int (*execCycle)(CycleRecord*, int, char**, HostCallbacks*) = nullptr;
  int (*setSignal)(CycleRecord*, int) = nullptr;
  int (*getSignal)(CycleRecord*) = nullptr;
};

struct HostOptions {
  std::string library;
  std::string extLibDir;  // the folder of the optional libraries; empty: the library's default
  bool records = false;
  bool verbose = false;
  long breakAfter = -1;  // -1: never
  bool help = false;
  std::vector<char*> cycleArgs;
};

// One message of the cycle: its number, its arguments, and whether it came as a fatal record.
struct HostSeen {
  long order;
  int number;
  std::string arguments;
  bool fatal;
};

// Where the moves are, for the feed length: the last position, each axis once known.
struct HostPosition {
  double p[3] = {0, 0, 0};
  bool known[3] = {false, false, false};
  bool all() const { return known[0] && known[1] && known[2]; }
};

// The tool of the job, from the echo of its source: a parameter source's toolName, toolType,
// toolDiameter and cornerRadius, or a configuration source's "*WKZNUMMER", "*FRTYP", "*FRRADIUS"
// and "*FRBOGEN" (what it leaves out has the keyword table's default).
struct HostTool {
  bool cfg = false;  // the source is a configuration source (its echo came as "cfg" records)
  std::string name;  // toolName, or "*WKZNUMMER"
  std::string type;  // toolType's word, or "*FRTYP"'s number
  double diameter = -1;
  double cornerRadius = -1;
  // What a configuration source's positions are (see hostTipLength): "*TOOL_TIP" (-1 not given),
  // "*TOOL_REFERENCE" and its "*TREF_<name> <length>" lines (the last echo of a key holds).
  long tip = -1;
  std::string reference;
  std::vector<std::pair<std::string, std::string>> referenceLengths;
};

// What the callbacks share.
struct HostRun {
  Library* lib = nullptr;
  bool records = false;
  bool verbose = false;
  long breakAfter = -1;
  long moves = 0;
  bool signalled = false;
  std::vector<std::string> infoNames;  // names of the information texts shown
  std::vector<HostSeen> messages;      // the messages of the run, for the report
  long messagesDropped = 0;
  long order = 0;
  // the summary of a successful run: the levels are the heights (to 0.1 micron) at which the
  // tool cut across, counted from the moves, so that levels added by a second pass count too.
  // They are taken in the tool frame, whose x-y plane the run slices (the layer-0 records
  // "toolCs_x" and "toolCs_y"), seen from the output frame ("frameCs_x" to "frameCs_z"): a job
  // whose tool frame turns the part cuts its levels across that frame's axis, and the constant-z
  // moves of a tilted POF are no levels. A written tip is taken about the cutter's pivot (below).
  std::set<long long> levelHeights;
  // The heights of feeds whose tool axis leans from the level axis, kept apart: a torus turned
  // about its tip where the holder avoidance tilts it is lifted along the axis by up to its corner
  // radius, so such a height within leanReach of an upright level's is that level (hostLevels).
  std::set<long long> leaningHeights;
  double leanReach = 0;
  double frame[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};  // frameCs x, y,
                                                                                 // z; toolCs x, y
  double levelAxis[3] = {0, 0, 1};  // across the levels, in the output frame
  bool levelAxisSet = false;        // worked out at the first move
  // A tilted ball whose tip is written: the tip of one level lies at a height that changes with
  // the move's tool axis, while the cutter's pivot (the ball's centre) stays at the level. The
  // heights are taken about the pivot (see hostLevelPoint), with the axis the moves last wrote (u,
  // v, w, each kept until written again); whether the tip is written, and how far below the pivot,
  // the echo tells (HostTool).
  HostPosition toolAxis;
  double tipLength = 0;         // hostTipLength of the tool, taken at the first move after the echo
  bool tipLengthKnown = false;  // (the echo comes before the moves)
  bool inch = false;            // the job's lengths are in inches (see hostTakeUnit)
  double feedLength = 0;
  HostPosition at;
  // the live progress line (on a terminal only)
  bool live = false;
  bool lineShown = false;
  long region = 0, regions = 0, level = 0, levelsOfRegion = 0;
  std::chrono::steady_clock::time_point lastDrawn{};
  // the tool as the job's echo gives it, for the summary (see hostTakeTool)
  HostTool tool;
};

struct PairUser {
  HostRun* run;
  int pair;
};

// The folder the program lies in, or "" when it cannot be told.
std::string hostProgramFolder() {
  char exe[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string dir(exe);
  const std::size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "." : dir.substr(0, slash);
}

// The library by its versioned name (the run-time name, which an install without the
// development link still has): beside the program (the build tree), else in the library folder
// of the prefix the program is installed in.
constexpr char kLibraryName[] = "libqdmill.so.1";

std::string hostDefaultLibrary() {
  const std::string dir = hostProgramFolder();
  if (dir.empty()) return kLibraryName;
  const std::string beside = dir + "/" + kLibraryName;
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return dir + "/" + QDMILL_HOST_TO_LIB + "/" + kLibraryName;
}

// ---- stop signals ---------------------------------------------------------------------------

// The first SIGINT or SIGTERM sets the cycle's stop signal (100), as a host callback may: the run
// stops at its next poll, within a second, and closes its output. A second one ends the program
// at once by the signal's own action, after removing the run's temporary folder, which the run
// can no longer remove itself. Only async-signal-safe calls happen in the handler; the library's
// qdCSsetSignal writes one word.
volatile sig_atomic_t hostSignalsSeen = 0;
volatile sig_atomic_t hostSignalNumber = 0;
CycleRecord* hostSignalCycle = nullptr;
int (*hostSignalSet)(CycleRecord*, int) = nullptr;

// The run's temporary folder is "qdmill-<pid>-<n>" inside the folder the job names for its
// temporary files ("tempDirectory" of a parameter source, "*TMP_DIR" of a configuration source;
// the current folder by default). The host learns the folders the job names from its echo as the
// run reads it, before the run makes its folder. Only a folder that the run made may go: its name
// is exactly "qdmill-<own pid>-<digits>", it is a folder (a link of that name is never followed),
// it belongs to the user, and it was not there when the host first looked in that folder (at the
// start for the current folder, when the job named it for the others): a folder of the user's
// that merely looks like a run folder ("qdmill-<pid>-2024-photos", or one left by an earlier
// process of the same id) stays. Each folder's record is written whole before the count of
// folders grows, so that the handler never reads half of one.
constexpr std::size_t kHostFolderMax = PATH_MAX;
constexpr int kHostTempBasesMax = 5;      // the current folder and four the job names
constexpr int kHostKnownPerBaseMax = 64;  // run-like names found in a folder before the run
struct HostKnownEntry {
  dev_t dev;
  ino_t ino;
};
struct HostTempBase {
  char folder[kHostFolderMax];
  HostKnownEntry known[kHostKnownPerBaseMax];
  int knownCount;
  bool tooMany;  // more run-like names than recorded: nothing is removed there
};
HostTempBase hostTempBase[kHostTempBasesMax] = {};
volatile sig_atomic_t hostTempBases = 0;
char hostRunPrefix[32] = "";
std::size_t hostRunPrefixLength = 0;
// Folder depth the removal follows (the run's folder holds files only).
constexpr int kHostTreeDepthMax = 8;

// One entry of a folder as getdents64 gives it (the kernel's layout); d_name ends with a zero
// within d_reclen.
struct HostDirEntry {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[256];
};

// Whether name is exactly this process's run prefix followed by decimal digits only.
bool hostIsRunFolderName(const char* name) {
  if (hostRunPrefixLength == 0 || std::strncmp(name, hostRunPrefix, hostRunPrefixLength) != 0)
    return false;
  const char* digits = name + hostRunPrefixLength;
  if (*digits == '\0') return false;
  for (; *digits != '\0'; ++digits) {
    if (*digits < '0' || *digits > '9') return false;
  }
  return true;
}

// Records a folder of temporary files with the run-like entries it holds now (outside the
// handler).
void hostLearnTempBase(const std::string& folder) {
  const int n = hostTempBases;
  if (folder.empty() || folder.size() >= kHostFolderMax || n >= kHostTempBasesMax) return;
  for (int i = 0; i < n; ++i) {
    if (folder == hostTempBase[i].folder) return;
  }
  HostTempBase& base = hostTempBase[n];
  std::memcpy(base.folder, folder.c_str(), folder.size() + 1);
  base.knownCount = 0;
  base.tooMany = false;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (!hostIsRunFolderName(e->d_name)) continue;
      struct stat st {};
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (base.knownCount == kHostKnownPerBaseMax) {
        base.tooMany = true;
        break;
      }
      base.known[base.knownCount++] = HostKnownEntry{st.st_dev, st.st_ino};
    }
    closedir(d);
  }
  // the record is whole before the handler can count it
  std::atomic_signal_fence(std::memory_order_seq_cst);
  hostTempBases = n + 1;
}

// Calls visit(name) for each entry of the open folder fd but "." and "..", from where the folder
// is read now, with system calls only (no allocation, no stdio, no lock): the folder is read with
// the getdents64 system call, since readdir may allocate.
template <class Visit>
void hostEachEntry(int fd, Visit visit) {
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const HostDirEntry*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) visit(e->d_name);
    }
  }
}

// Removes the folder name inside parent and everything in it: its entries unlinked, sub-folders
// removed the same way; a link is removed, never followed. System calls only, as above.
void hostRemoveTreeAt(int parent, const char* name, int depth) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Entries removed while the folder is read may shift the listing: read it again until a pass
  // removes nothing more.
  for (int pass = 0; pass < 4; ++pass) {
    bool removed = false;
    lseek(fd, 0, SEEK_SET);
    hostEachEntry(fd, [&](const char* entry) {
      if (unlinkat(fd, entry, 0) == 0) {
        removed = true;
      } else if (errno == EISDIR && depth < kHostTreeDepthMax) {
        hostRemoveTreeAt(fd, entry, depth + 1);
        removed = true;
      }
    });
    if (!removed) break;
  }
  close(fd);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the folders of this process's runs in the folder of base (see above).
void hostRemoveRunFoldersIn(const HostTempBase& base) {
  if (base.tooMany) return;
  const int fd = open(base.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const uid_t me = geteuid();
  hostEachEntry(fd, [&](const char* entry) {
    if (!hostIsRunFolderName(entry)) return;
    struct stat st {};
    if (fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != me) {
      return;
    }
    for (int k = 0; k < base.knownCount && k < kHostKnownPerBaseMax; ++k) {
      if (base.known[k].dev == st.st_dev && base.known[k].ino == st.st_ino) return;
    }
    hostRemoveTreeAt(fd, entry, 0);
  });
  close(fd);
}

extern "C" void hostOnSignal(int sig) {
  if (hostSignalsSeen != 0) {
    const int saved = errno;
    const int n = hostTempBases;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (int i = 0; i < n && i < kHostTempBasesMax; ++i) hostRemoveRunFoldersIn(hostTempBase[i]);
    errno = saved;
    // The signal's own action, unblocked (it is blocked while its handler runs): the program ends
    // as killed by it.
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
  }
  hostSignalsSeen = 1;
  hostSignalNumber = sig;
  if (hostSignalSet != nullptr) hostSignalSet(hostSignalCycle, kSignalStopNow);
}

// Installs the handler for SIGINT and SIGTERM. Interrupted system calls restart, so that no
// write of the POF text fails because a signal came.
void hostInstallSignals(int (*setSignal)(CycleRecord*, int), CycleRecord* cycle) {
  hostSignalCycle = cycle;
  hostSignalSet = setSignal;
  const int n = std::snprintf(hostRunPrefix, sizeof hostRunPrefix, "qdmill-%ld-",
                              static_cast<long>(getpid()));
  hostRunPrefixLength =
      n > 0 && static_cast<std::size_t>(n) < sizeof hostRunPrefix ? static_cast<std::size_t>(n) : 0;
  hostLearnTempBase(".");  // the default folder of either source
  struct sigaction sa {};
  sa.sa_handler = hostOnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// The cycle's definition file, read from the current folder; and the folder of the installed
// one with the language files it names (the data folder of the prefix the program is installed
// in).
constexpr char kDefinitionFile[] = "qdRpx5.def";
constexpr char kHostToData[] = "/../share/qdmill";

bool hostParseCount(const char* text, long* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

// Arguments that begin with "--" are host options wherever they stand, up to a "--" alone; every
// other argument goes to the cycle in its order (the cycle has no option of that form).
bool hostParseOptions(int argc, char** argv, HostOptions* o) {
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0) {
      ++i;
      break;
    }
    if (std::strcmp(a, "--help") == 0) {
      o->help = true;
    } else if (std::strcmp(a, "--records") == 0) {
      o->records = true;
    } else if (std::strcmp(a, "--verbose") == 0) {
      o->verbose = true;
    } else if (std::strcmp(a, "--lib") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qdmill: --lib needs a path\n");
        return false;
      }
      o->library = argv[++i];
    } else if (std::strcmp(a, "--ext-lib-dir") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "qdmill: --ext-lib-dir needs a folder\n");
        return false;
      }
      o->extLibDir = argv[++i];
    } else if (std::strcmp(a, "--break-after") == 0) {
      if (i + 1 >= argc || !hostParseCount(argv[i + 1], &o->breakAfter)) {
        std::fprintf(stderr, "qdmill: --break-after needs a count of 0 or more\n");
        return false;
      }
      ++i;
    } else if (std::strncmp(a, "--", 2) == 0) {
      std::fprintf(stderr, "qdmill: unknown option %s (see qdmill --help)\n", a);
      return false;
    } else {
      o->cycleArgs.push_back(argv[i]);
    }
  }
  for (; i < argc; ++i) o->cycleArgs.push_back(argv[i]);
  return true;
}

// Hands the folder of the optional libraries to the library through its environment variable,
// as an absolute path (a relative one is taken from the current folder, as the user typed it).
bool hostSetExtLibDir(const std::string& folder) {
  std::string path = folder;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      std::fprintf(stderr, "qdmill: --ext-lib-dir %s: %s\n", folder.c_str(), std::strerror(errno));
      return false;
    }
    path = std::string(cwd) + "/" + path;
  }
  if (setenv("QDMILL_EXT_LIB_DIR", path.c_str(), 1) != 0) {
    std::fprintf(stderr, "qdmill: --ext-lib-dir %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool hostEndsWith(const std::string& s, const char* end) {
  const std::size_t n = std::strlen(end);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, end) == 0;
}

// The file the cycle will read as its job source, resolved as the library resolves it: the last
// -S (or /S, -s) option names it; "<name>.CFG" is read as it is, any other name gets ".pcf" unless
// it ends in it; a leading '~' stands for HOME. Empty when the run names no source or reads the
// standard input. Sets *reason when the name cannot be resolved.
std::string hostSourcePath(const std::vector<char*>& args, std::string* reason) {
  const char* source = nullptr;
  for (const char* a : args) {
    if ((a[0] == '-' || a[0] == '/') && (a[1] == 'S' || a[1] == 's') && a[2] != '\0')
      source = a + 2;
  }
  if (source == nullptr || std::strcmp(source, "| stdin") == 0) return "";
  std::string path = source;
  const bool cfg = path.size() >= 5 && hostEndsWith(path, ".CFG");
  if (!cfg && !hostEndsWith(path, ".pcf")) path += ".pcf";
  if (path[0] == '~') {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
      *reason = "HOME is not set";
      return path;
    }
    path = std::string(home) + path.substr(1);
  }
  return path;
}

// The library runs with defaults when its job source is missing; the host refuses such a run, so
// that a mistyped job name never yields a toolpath. True when the source is a readable regular
// file (or none is named); otherwise prints why.
bool hostCheckSource(const std::vector<char*>& args) {
  std::string reason;
  const std::string path = hostSourcePath(args, &reason);
  if (path.empty()) return true;
  if (reason.empty()) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      reason = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
    } else {
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        reason = std::strerror(errno);
      } else {
        close(fd);
      }
    }
  }
  if (reason.empty()) return true;
  std::fprintf(stderr, "qdmill: cannot read job source %s: %s\n", path.c_str(), reason.c_str());
  return false;
}

// Whether the arguments ask for an information text (-P, -A, -Y).
bool hostAsksForTexts(const std::vector<char*>& args) {
  for (const char* a : args) {
    if ((a[0] == '-' || a[0] == '/') && a[1] != '\0' && a[2] == '\0' &&
        std::strchr("AaPpYy", a[1]) != nullptr)
      return true;
  }
  return false;
}

// An information run in a folder without the cycle's definition file runs in the installed data
// folder, whose definition file names the language files installed beside it; a source given
// with -S keeps naming the file of the current folder. Returns false when the folder cannot be
// entered (said on standard error); true otherwise, also when there is nothing to do.
bool hostUseInstalledTexts(std::vector<char*>& args, std::vector<std::string>& keep) {
  if (!hostAsksForTexts(args) || access(kDefinitionFile, F_OK) == 0) return true;
  const std::string dir = hostProgramFolder();
  if (dir.empty()) return true;
  const std::string data = dir + kHostToData;
  if (access((data + "/" + kDefinitionFile).c_str(), R_OK) != 0) return true;
  char here[PATH_MAX + 1];
  if (getcwd(here, sizeof here) == nullptr) return true;
  for (char*& a : args) {
    if ((a[0] == '-' || a[0] == '/') && (a[1] == 'S' || a[1] == 's') && a[2] != '\0' &&
        a[2] != '/' && a[2] != '~' && std::strcmp(a + 2, "| stdin") != 0) {
      keep.push_back(std::string(a, 2) + here + "/" + (a + 2));
      a = keep.back().data();
    }
  }
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "qdmill: cannot enter %s: %s\n", data.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// The information texts the run asked for (-P, -A, -Y) that did not come: their language file is
// missing or lacks the section. Said on standard error, so an empty answer is never silent.
// Returns the number of texts missing.
int hostReportMissingTexts(const std::vector<char*>& args, const HostRun& run) {
  int missing = 0;
  static const struct {
    char letter;
    const char* name;
  } kItems[] = {{'P', "parameters"}, {'A', "algorithm"}, {'Y', "layers"}};
  for (const auto& item : kItems) {
    bool asked = false;
    for (const char* a : args) {
      if ((a[0] == '-' || a[0] == '/') &&
          std::toupper(static_cast<unsigned char>(a[1])) == item.letter && a[2] == '\0')
        asked = true;
    }
    bool shown = false;
    for (const std::string& n : run.infoNames) shown = shown || n == item.name;
    if (asked && !shown) {
      ++missing;
      std::fprintf(stderr,
                   "qdmill: no %s text: the cycle's definition file in the current folder (or "
                   "in the data folder beside the program, ../share/qdmill) names no language "
                   "file for it, or that file lacks the section\n",
                   item.name);
    }
  }
  return missing;
}

// ---- the messages of a run ----------------------------------------------------------------

// The severity a message is printed with: a fatal record is an error; otherwise the number's
// (an unknown number is an error, so that nothing that might explain a failure hides). In a run
// that succeeded (or was stopped by the user) nothing was an error: the run went on past it.
HostSeverity hostSeverity(const HostSeen& m, bool succeeded) {
  HostSeverity s = HostSeverity::kError;
  if (!m.fatal) {
    const QdmillMessageText* row = qdmillMessageTextFor(m.number, m.arguments.c_str());
    if (row != nullptr) s = hostSeverityOf(*row);
  }
  if (succeeded && s == HostSeverity::kError) s = HostSeverity::kWarning;
  return s;
}

const char* hostSeverityWord(HostSeverity s) {
  switch (s) {
    case HostSeverity::kError: return "error";
    case HostSeverity::kWarning: return "warning";
    default: return "note";
  }
}

bool hostShown(HostSeverity s, bool verbose) {
  return verbose || (s != HostSeverity::kProgress && s != HostSeverity::kInformation);
}

// The message's text: the number's English text with the arguments in place of "%s", or the
// arguments alone; a number sent with a bare value where it has a text for that has the text. A
// text without "%s" gets arguments that say more than a number after it: the reading's finding
// under a set-up warning's number (1002: "lateral stepover too small: *HORIZUSTEL 1e-09: the
// stepover must be at least ...").
std::string hostMessageText(const HostSeen& m) {
  const QdmillMessageText* row = qdmillMessageTextFor(m.number, m.arguments.c_str());
  if (row == nullptr || row->text == nullptr) return m.arguments;
  std::string text = row->text;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, m.arguments);
  } else if (!m.arguments.empty()) {
    char* end = nullptr;
    std::strtod(m.arguments.c_str(), &end);
    if (*end != '\0') text += ": " + m.arguments;
  }
  return text;
}

// Clears the live progress line, so that the next line of standard error starts clean.
void hostClearProgress(HostRun& run) {
  if (!run.lineShown) return;
  std::fputs("\r\033[K", stderr);
  run.lineShown = false;
}

// Prints the messages of the run: each with its severity and text, in the order they came. More
// than kMessageLinesMax (unless verbose): the errors are kept first, then warnings, then notes,
// and the rest is counted. Returns the number of errors printed.
int hostReportMessages(const HostRun& run, bool succeeded) {
  std::vector<const HostSeen*> shown;
  for (const HostSeen& m : run.messages) {
    if (hostShown(hostSeverity(m, succeeded), run.verbose)) shown.push_back(&m);
  }
  std::vector<const HostSeen*> chosen = shown;
  if (!run.verbose && shown.size() > kMessageLinesMax) {
    chosen.clear();
    for (const HostSeverity s :
         {HostSeverity::kError, HostSeverity::kWarning, HostSeverity::kNote}) {
      for (const HostSeen* m : shown) {
        if (chosen.size() < kMessageLinesMax && hostSeverity(*m, succeeded) == s)
          chosen.push_back(m);
      }
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const HostSeen* a, const HostSeen* b) { return a->order < b->order; });
  }
  int errors = 0;
  for (const HostSeen* m : chosen) {
    const HostSeverity s = hostSeverity(*m, succeeded);
    if (s == HostSeverity::kError) ++errors;
    const std::string text = hostMessageText(*m);
    if (text.empty()) {
      std::fprintf(stderr, "qdmill: %s %d\n", hostSeverityWord(s), m->number);
    } else {
      std::fprintf(stderr, "qdmill: %s %d: %s\n", hostSeverityWord(s), m->number, text.c_str());
    }
  }
  const long more = static_cast<long>(shown.size() - chosen.size()) + run.messagesDropped;
  if (more > 0) std::fprintf(stderr, "qdmill: ... and %ld more messages\n", more);
  return errors;
}

// "<i>,<n>" of a progress message.
bool hostTwoNumbers(const std::string& text, long* i, long* n) {
  char* end = nullptr;
  *i = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != ',') return false;
  const char* second = end + 1;
  *n = std::strtol(second, &end, 10);
  return end != second;
}

// Redraws the live progress line from the progress messages, at most every kProgressEveryMs.
void hostProgress(HostRun& run, int number, const std::string& arguments) {
  long i = 0;
  long n = 0;
  if (!hostTwoNumbers(arguments, &i, &n)) return;
  if (number == kMsgRegion) {
    run.region = i;
    run.regions = n;
    run.level = 0;
    run.levelsOfRegion = 0;
  } else {
    run.level = i;
    run.levelsOfRegion = n;
  }
  if (!run.live) return;
  const auto now = std::chrono::steady_clock::now();
  if (run.lineShown && now - run.lastDrawn < std::chrono::milliseconds(kProgressEveryMs)) return;
  run.lastDrawn = now;
  if (run.regions > 0) {
    std::fprintf(stderr, "\rqdmill: region %ld of %ld, level %ld of %ld\033[K", run.region,
                 run.regions, run.level, run.levelsOfRegion);
  } else {
    std::fprintf(stderr, "\rqdmill: level %ld of %ld\033[K", run.level, run.levelsOfRegion);
  }
  std::fflush(stderr);
  run.lineShown = true;
}

// Takes one message of the cycle.
void hostTakeMessage(HostRun& run, const OutputRecord& record) {
  const std::string text = record.text.text;
  HostSeen m{run.order++, 0, "", record.type == kFatalType};
  char* end = nullptr;
  m.number = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  const std::size_t comma = text.find(',');
  if (comma != std::string::npos) {
    m.arguments = text.substr(comma + 1);
  } else if (end == text.c_str()) {
    m.arguments = text;  // no number: the text itself
  }
  if (!m.fatal && (m.number == kMsgRegion || m.number == kMsgLevel)) {
    hostProgress(run, m.number, m.arguments);
  }
  // A message that will not be printed is not kept (the progress of a long run).
  if (!hostShown(hostSeverity(m, false), run.verbose) &&
      !hostShown(hostSeverity(m, true), run.verbose)) {
    return;
  }
  if (run.messages.size() < kMessagesKept) {
    run.messages.push_back(std::move(m));
  } else {
    ++run.messagesDropped;
  }
}

// ---- the moves of a run, for its summary ---------------------------------------------------

void hostSetAxis(HostPosition& at, int axis, double v) {
  at.p[axis] = v;
  at.known[axis] = true;
}

// The length of an arc from the position to the end about the centre (plan view), in the
// direction given (clockwise or not), with the z change as a helix. A full circle when the end is
// the start.
double hostArcLength(const double from[3], const double to[3], double cx, double cy,
                     bool clockwise) {
  const double r = std::hypot(from[0] - cx, from[1] - cy);
  const double a0 = std::atan2(from[1] - cy, from[0] - cx);
  const double a1 = std::atan2(to[1] - cy, to[0] - cx);
  double sweep = clockwise ? a0 - a1 : a1 - a0;
  const double turn = 2.0 * std::acos(-1.0);
  while (sweep <= 1e-12) sweep += turn;
  return std::hypot(r * sweep, to[2] - from[2]);
}

// Notes the height of a feed from a known position when it runs across the axis at one height
// (within flat).
void hostNoteLevelAlong(std::set<long long>& heights, const double axis[3], const double from[3],
                        const double to[3], double flat = 1e-9) {
  const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double rise = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
  const double across =
      std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - rise * rise));
  if (std::fabs(rise) > flat || across < 1e-9) return;
  heights.insert(std::llround((to[0] * axis[0] + to[1] * axis[1] + to[2] * axis[2]) * 1e4));
}

// How far the written tip lies below the cutter's pivot along the tool axis, in the job's unit,
// as the writer puts it there, from the echo of a configuration source: the tip is written with
// "*TOOL_TIP" 1, or with a "*TOOL_REFERENCE" whose "*TREF_<name>" is given; it lies the ball's
// radius ("*FRRADIUS") below the pivot, or nothing for a flat end mill and a torus (which the
// holder avoidance turns about its tip), less the reference's length. 0 when the centre is written,
// and for a parameter source, whose jobs write every move with one axis (a constant tip length
// keeps the levels' heights apart as they are).
double hostTipLength(const HostTool& tool) {
  if (!tool.cfg) return 0;
  double offset = 0;
  bool referenced = false;
  if (!tool.reference.empty()) {
    for (const auto& [key, value] : tool.referenceLengths) {
      if (key != "*TREF_" + tool.reference) continue;
      referenced = true;
      offset = std::strtod(value.c_str(), nullptr);
    }
  }
  const long tip =
      tool.tip >= 0 ? tool.tip : std::strtol(hostCfgDefault("*TOOL_TIP").c_str(), nullptr, 10);
  if (tip != 1 && !referenced) return 0;
  const std::string type = tool.type.empty() ? hostCfgDefault("*FRTYP") : tool.type;
  const long kind = std::strtol(type.c_str(), nullptr, 10);
  double length = 0;
  if (kind != 2 && kind != 3) {
    length = tool.diameter >= 0
                 ? tool.diameter / 2
                 : std::fabs(std::strtod(hostCfgDefault("*FRRADIUS").c_str(), nullptr));
  }
  if (std::fabs(offset) >= 1e-5) length -= offset;
  return std::isfinite(length) ? length : 0;
}

// How far a leaning torus' written height may lie from its level's (see HostRun): its corner
// radius; 0 for the other cutters, whose leaning heights are their levels' own.
double hostLeanReach(const HostTool& tool) {
  if (!tool.cfg) return 0;
  const std::string type = tool.type.empty() ? hostCfgDefault("*FRTYP") : tool.type;
  if (std::strtol(type.c_str(), nullptr, 10) != 3) return 0;
  const double r = tool.cornerRadius >= 0
                       ? tool.cornerRadius
                       : std::strtod(hostCfgDefault("*FRBOGEN").c_str(), nullptr);
  return std::isfinite(r) ? std::fabs(r) : 0;
}

// The point whose height across the levels a written position stands for (see HostRun): the
// position itself, or for a written tip with a tool axis that leans from the level axis, the
// pivot brought back down by the tip length along the level axis (where an upright tool's tip
// at that level lies), so that every move of one level gives one height. Returns true when the
// point was moved.
bool hostLevelPoint(const HostRun& run, double tipLength, const double at[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = at[i];
  if (tipLength == 0 || !run.toolAxis.all()) return false;
  const double* a = run.toolAxis.p;
  const double length = std::hypot(a[0], a[1], a[2]);
  if (!(length > 1e-9) || !std::isfinite(length)) return false;
  for (int i = 0; i < 3; ++i) out[i] += tipLength * (a[i] / length - run.levelAxis[i]);
  return true;
}

// The axis across the tool frame's x-y plane in the output frame (see HostRun); z when the frames
// give no usable plane.
void hostSetLevelAxis(HostRun& run) {
  run.levelAxisSet = true;
  const double* tx = run.frame[3];
  const double* ty = run.frame[4];
  const double n[3] = {tx[1] * ty[2] - tx[2] * ty[1], tx[2] * ty[0] - tx[0] * ty[2],
                       tx[0] * ty[1] - tx[1] * ty[0]};
  double a[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = n[0] * run.frame[i][0] + n[1] * run.frame[i][1] + n[2] * run.frame[i][2];
  }
  const double length = std::hypot(a[0], a[1], a[2]);
  if (!(length > 1e-8) || !std::isfinite(length)) return;
  for (int i = 0; i < 3; ++i) run.levelAxis[i] = a[i] / length;
}

// Whether the tool axis the moves last wrote leans from the level axis.
bool hostAxisLeans(const HostRun& run) {
  if (!run.toolAxis.all()) return false;
  const double* a = run.toolAxis.p;
  const double length = std::hypot(a[0], a[1], a[2]);
  if (!(length > 1e-9) || !std::isfinite(length)) return false;
  const double along =
      (a[0] * run.levelAxis[0] + a[1] * run.levelAxis[1] + a[2] * run.levelAxis[2]) / length;
  return along < 1 - 1e-9;
}

// A feed from a known position across the level axis at one height marks a level (see HostRun).
// from and to are level points (hostLevelPoint); moved is true when either was moved, whose
// height then carries the rounding of the written numbers (six decimals, a coordinate or axis
// component that did not change in its text is not written again): a rise of 2e-6 still counts
// as none.
void hostNoteLevel(HostRun& run, const double from[3], const double to[3], bool moved) {
  try {
    hostNoteLevelAlong(hostAxisLeans(run) ? run.leaningHeights : run.levelHeights, run.levelAxis,
                       from, to, moved ? 2e-6 : 1e-9);
  } catch (...) {
    // no memory for the count: the summary only
  }
}

// Follows a move record of layer 31: the position it reaches and, for a feed from a known
// position, its length.
void hostTakeMove(HostRun& run, const OutputRecord& r) {
  HostPosition& at = run.at;
  if (!run.levelAxisSet) hostSetLevelAxis(run);
  const double before[3] = {at.p[0], at.p[1], at.p[2]};
  const bool known = at.all();
  if (!run.tipLengthKnown) {
    try {
      run.tipLength = hostTipLength(run.tool);
      run.leanReach = hostLeanReach(run.tool);
    } catch (...) {
      run.tipLength = 0;  // no memory for the keyword table: the tip is taken as written
    }
    run.tipLengthKnown = true;
  }
  const double tipLength = run.tipLength;
  double from[3];
  const bool fromMoved = hostLevelPoint(run, tipLength, before, from);
  const int type = r.type;
  const bool feed = type >= 3111;
  const int base = feed ? type - 10 : type;
  if (type == 3121 || type == 3122) {
    const double to[3] = {r.arc.x, r.arc.y, type == 3122 ? r.arc.z : at.p[2]};
    if (known) {
      run.feedLength += hostArcLength(before, to, r.arc.cx, r.arc.cy, r.arc.direction == 1);
      double level[3];
      const bool moved = hostLevelPoint(run, tipLength, to, level);
      hostNoteLevel(run, from, level, fromMoved || moved);
    }
    hostSetAxis(at, 0, to[0]);
    hostSetAxis(at, 1, to[1]);
    hostSetAxis(at, 2, to[2]);
    return;
  }
  // The modal forms carry a flag per axis: 3107 and 3109 rapid, 3114 and 3118 feed (3109 and 3118
  // with the tool axis). Their numbers do not follow the explicit forms' "feed = rapid + 10" (3118
  // is no feed of 3108), so they are taken first.
  if (type == 3107 || type == 3109 || type == 3114 || type == 3118) {
    if (r.modal.setX != 0) hostSetAxis(at, 0, r.modal.x);
    if (r.modal.setY != 0) hostSetAxis(at, 1, r.modal.y);
    if (r.modal.setZ != 0) hostSetAxis(at, 2, r.modal.z);
    if (type == 3109 || type == 3118) {
      if (r.modal.setU != 0) hostSetAxis(run.toolAxis, 0, r.modal.u);
      if (r.modal.setV != 0) hostSetAxis(run.toolAxis, 1, r.modal.v);
      if (r.modal.setW != 0) hostSetAxis(run.toolAxis, 2, r.modal.w);
    }
  } else {
    switch (base) {
      case 3101:
        hostSetAxis(at, 0, r.move.x);
        hostSetAxis(at, 1, r.move.y);
        break;
      case 3108:  // 3108, and 3117 (here as 3107): x, y with the tool axis's u, v
      case 3107:
        hostSetAxis(at, 0, r.move.x);
        hostSetAxis(at, 1, r.move.y);
        break;
      case 3102: hostSetAxis(at, 2, r.move.z); break;
      case 3103:
        hostSetAxis(at, 0, r.move.x);
        hostSetAxis(at, 1, r.move.y);
        hostSetAxis(at, 2, r.move.z);
        break;
      case 3105: hostSetAxis(at, 0, r.move.x); break;
      case 3106: hostSetAxis(at, 1, r.move.y); break;
      default: break;  // 3104 is layer 30's
    }
  }
  if (feed && known) {
    run.feedLength += std::hypot(at.p[0] - before[0], at.p[1] - before[1], at.p[2] - before[2]);
    double level[3];
    const bool moved = hostLevelPoint(run, tipLength, at.p, level);
    hostNoteLevel(run, from, level, fromMoved || moved);
  }
}

bool hostLoad(const std::string& path, Library* lib) {
  lib->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib->handle == nullptr) {
    std::fprintf(stderr, "qdmill: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  lib->getCycle = reinterpret_cast<CycleRecord* (*)()>(dlsym(lib->handle, "qdCSgetCycle"));
  lib->execCycle = reinterpret_cast<int (*)(CycleRecord*, int, char**, HostCallbacks*)>(
      dlsym(lib->handle, "qdCSexecCycle"));
  lib->setSignal =
      reinterpret_cast<int (*)(CycleRecord*, int)>(dlsym(lib->handle, "qdCSsetSignal"));
  lib->getSignal = reinterpret_cast<int (*)(CycleRecord*)>(dlsym(lib->handle, "qdCSgetSignal"));
  if (lib->getCycle == nullptr || lib->execCycle == nullptr || lib->setSignal == nullptr ||
      lib->getSignal == nullptr) {
    std::fprintf(stderr, "qdmill: %s does not offer the qdCS functions\n", path.c_str());
    return false;
  }
  // The keys of a configuration source (-P cfg, the defaults of the summary's tool): a library
  // without them still runs its cycle.
  hostUseCfgKeys(reinterpret_cast<HostCfgKeyFn>(dlsym(lib->handle, "qdCSgetCfgKey")));
  return true;
}

// Types whose record carries a name (text form).
bool hostHasName(int type) {
  return (type >= 100 && type <= 112) || type == QDMILL_INFO_TEXT || (type >= 201 && type <= 204) ||
         type == 301 || type == 3001 || type == 3131;
}

bool hostIsMove(int type) { return type >= 3101 && type <= 3122; }

// The axes of the output and the tool frame from the layer-0 records "frameCs_x" ... "toolCs_y"
// ("x,y,z"); a text that is not three finite numbers leaves the axis as it was.
void hostTakeFrameAxis(HostRun& run, const char* name, const char* text) {
  static constexpr const char* kNames[5] = {"frameCs_x", "frameCs_y", "frameCs_z", "toolCs_x",
                                            "toolCs_y"};
  for (int k = 0; k < 5; ++k) {
    if (std::strcmp(name, kNames[k]) != 0) continue;
    double v[3] = {0, 0, 0};
    if (std::sscanf(text, "%lf,%lf,%lf", &v[0], &v[1], &v[2]) != 3) return;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
    for (int i = 0; i < 3; ++i) run.frame[k][i] = v[i];
    run.levelAxisSet = false;  // worked out again at the next move
    return;
  }
}

// The unit of the job's lengths from the echo of its source: a parameter source echoes
// "lengthOfUnit":="<word>" (inch or millimetre), a configuration source its lines, where "*INCH"
// or its second name "*INCH_MODE" not 0 means inches. The last such echo holds, as in the source.
void hostTakeUnit(HostRun& run, const char* text) {
  static constexpr char kUnitCall[] = "\"lengthOfUnit\":=";
  if (const char* at = std::strstr(text, kUnitCall); at != nullptr) {
    const char* word = at + sizeof kUnitCall - 1;
    if (*word == '"') ++word;
    run.inch = strncasecmp(word, "inch", 4) == 0;
    return;
  }
  for (const char* key : {"*INCH_MODE", "*INCH"}) {
    const std::size_t n = std::strlen(key);
    if (strncasecmp(text, key, n) != 0 || (text[n] != ' ' && text[n] != '\t')) continue;
    char* end = nullptr;
    const long value = std::strtol(text + n, &end, 10);  // a whole number, whatever the locale
    if (end != text + n) run.inch = value != 0;
    return;
  }
}

// The tool from a record of the job's echo (see HostTool): "call" and "def" records
// "<name>":="<value>", "cfg" records "<key> <value>"; the last echo of a key holds.
void hostTakeTool(HostTool& tool, const char* name, const char* text) {
  if (std::strcmp(name, "cfg") == 0) {
    tool.cfg = true;
    // The tool reference and its lengths are found as the library finds them: by the exact key,
    // the whole value.
    const char* blank = text + std::strcspn(text, " \t");
    const std::string key(text, blank);
    std::string whole(blank + std::strspn(blank, " \t"));
    whole.erase(whole.find_last_not_of(" \t") + 1);
    if (key == "*TOOL_REFERENCE") {
      tool.reference = whole;
      return;
    }
    if (key.rfind("*TREF_", 0) == 0) {
      for (auto& [k, v] : tool.referenceLengths) {
        if (k == key) {
          v = whole;
          return;
        }
      }
      tool.referenceLengths.emplace_back(key, whole);
      return;
    }
    static constexpr const char* kKeys[] = {"*WKZNUMMER", "*FRTYP", "*FRRADIUS", "*FRBOGEN",
                                            "*TOOL_TIP"};
    for (int k = 0; k < 5; ++k) {
      const std::size_t n = std::strlen(kKeys[k]);
      if (strncasecmp(text, kKeys[k], n) != 0 || (text[n] != ' ' && text[n] != '\t')) continue;
      std::string value(text + n);
      const std::size_t b = value.find_first_not_of(" \t");
      value = b == std::string::npos ? "" : value.substr(b, value.find_first_of(" \t", b) - b);
      const double number = std::strtod(value.c_str(), nullptr);
      if (k == 0) tool.name = value;
      if (k == 1) tool.type = value;
      if (k == 2) tool.diameter = 2.0 * std::fabs(number);
      if (k == 3) tool.cornerRadius = number;
      if (k == 4) tool.tip = std::strtol(value.c_str(), nullptr, 10);
    }
    return;
  }
  if (std::strcmp(name, "call") != 0 && std::strcmp(name, "def") != 0) return;
  const char* sep = std::strstr(text, "\":=");
  if (text[0] != '"' || sep == nullptr) return;
  const std::string key(text + 1, sep);
  std::string value(sep + 3);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (key == "toolName") tool.name = value;
  if (key == "toolType") tool.type = value;
  if (key == "toolDiameter") tool.diameter = std::fabs(std::strtod(value.c_str(), nullptr));
  if (key == "cornerRadius") tool.cornerRadius = std::fabs(std::strtod(value.c_str(), nullptr));
}

// The tool as the summary names it: "tool EM10: endMill, diameter 10", "tool: ballMill, diameter
// 6" (no toolName), "tool 1: *FRTYP 3, diameter 8, corner radius 1".
std::string hostToolText(const HostTool& tool) {
  std::string name = tool.name;
  std::string type = tool.type;
  double diameter = tool.diameter;
  if (tool.cfg) {
    if (name.empty()) name = hostCfgDefault("*WKZNUMMER");
    if (type.empty()) type = hostCfgDefault("*FRTYP");
    if (diameter < 0) diameter = 2.0 * std::strtod(hostCfgDefault("*FRRADIUS").c_str(), nullptr);
    type = "*FRTYP " + type;
  } else if (type.empty()) {
    type = "endMill";  // the parameter's default
  }
  std::string out = "tool" + (name.empty() ? std::string() : " " + name) + ": " + type;
  char text[96];
  if (diameter >= 0) {
    std::snprintf(text, sizeof text, ", diameter %g", diameter);
    out += text;
  }
  if (tool.cornerRadius > 0) {
    std::snprintf(text, sizeof text, ", corner radius %g", tool.cornerRadius);
    out += text;
  }
  return out;
}

// The levels' heights (in 0.1 micron), lowest first: those of the upright feeds, and those of
// the leaning ones that lie no nearer than leanReach to an upright level's.
std::vector<long long> hostLevels(const HostRun& run) {
  std::vector<long long> levels(run.levelHeights.begin(), run.levelHeights.end());
  const long long reach = std::llround(run.leanReach * 1e4);
  for (long long h : run.leaningHeights) {
    const auto near = run.levelHeights.lower_bound(h - reach);
    if (near == run.levelHeights.end() || *near > h + reach) levels.push_back(h);
  }
  std::sort(levels.begin(), levels.end());
  return levels;
}

// The levels' heights along the tool frame's axis, highest first: "levels z 27 to 0", "level z
// 24"; empty without levels.
std::string hostLevelRange(const std::vector<long long>& levels) {
  if (levels.empty()) return "";
  char text[96];
  const double top = static_cast<double>(levels.back()) * 1e-4;
  const double bottom = static_cast<double>(levels.front()) * 1e-4;
  if (levels.size() == 1) {
    std::snprintf(text, sizeof text, "level z %g", top);
  } else {
    std::snprintf(text, sizeof text, "levels z %g to %g", top, bottom);
  }
  return text;
}

// What a run that failed or was stopped wrote before it ended, and where: its levels (their
// heights along the tool frame's axis), move records and feed length, the position the last move
// written ends at (in the output frame, as written), and the tool. Nothing when it wrote no move.
void hostReportWritten(const HostRun& run) {
  if (run.moves == 0) return;
  std::string where;
  char text[200];
  if (run.at.all()) {
    std::snprintf(text, sizeof text, "; the last move written ends at x %g, y %g, z %g",
                  run.at.p[0], run.at.p[1], run.at.p[2]);
    where = text;
  }
  std::vector<long long> levels;
  try {
    levels = hostLevels(run);
  } catch (...) {
    // no memory for the count: the moves only
  }
  std::string range = hostLevelRange(levels);
  if (!range.empty()) range = "; " + range;
  std::fprintf(stderr,
               "qdmill: written before the end: %zu levels, %ld move records, feed length %.3f "
               "%s%s%s; %s\n",
               levels.size(), run.moves, run.feedLength, run.inch ? "inch" : "mm", range.c_str(),
               where.c_str(), hostToolText(run.tool).c_str());
}

// The folder of the temporary files from the echo of the job's source: "tempDirectory":="<folder>"
// of a parameter source, the line "*TMP_DIR <folder>" (any letter case) of a configuration source.
void hostTakeTempFolder(const char* text) {
  static constexpr char kCall[] = "\"tempDirectory\":=";
  if (std::strncmp(text, kCall, sizeof kCall - 1) == 0) {
    std::string value(text + sizeof kCall - 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    hostLearnTempBase(value);
    return;
  }
  static constexpr char kKey[] = "*TMP_DIR";
  const std::size_t n = sizeof kKey - 1;
  if (strncasecmp(text, kKey, n) != 0 || (text[n] != ' ' && text[n] != '\t')) return;
  std::string value(text + n);
  const std::size_t b = value.find_first_not_of(" \t");
  const std::size_t e = value.find_last_not_of(" \t");
  if (b != std::string::npos) hostLearnTempBase(value.substr(b, e - b + 1));
}

int hostReceive(CycleRecord* cycle, int layer, OutputRecord* record, void* user) {
  auto* pu = static_cast<PairUser*>(user);
  HostRun* run = pu->run;
  if (record == nullptr) return 1;
  if (run->records) {
    hostClearProgress(*run);
    if (hostHasName(record->type)) {
      std::fprintf(stderr, "qdmill: record pair %d layer %d type %d name %.255s text %.519s\n",
                   pu->pair, layer, static_cast<int>(record->type), record->text.name,
                   record->text.text);
    } else {
      std::fprintf(stderr, "qdmill: record pair %d layer %d type %d name -\n", pu->pair, layer,
                   static_cast<int>(record->type));
    }
  }
  // Layer 0 reaches pair 0 and then pair 1: take its texts once.
  if (layer == 0 && pu->pair == 0 && record->type == QDMILL_INFO_TEXT) {
    std::printf("%.519s\n", record->text.text);
    run->infoNames.emplace_back(record->text.name);
  }
  if (layer == 0 && pu->pair == 0 && (record->type == kErrorType || record->type == kFatalType) &&
      std::strcmp(record->text.name, "error") == 0) {
    hostTakeMessage(*run, *record);
  }
  // The echo reaches the pair that registered layer 1, whichever it is.
  if (layer == kEchoLayer && hostHasName(record->type)) {
    hostTakeUnit(*run, record->text.text);
    try {
      hostTakeTempFolder(record->text.text);
      hostTakeTool(run->tool, record->text.name, record->text.text);
    } catch (...) {
      // no memory for a name: the summary and the clean-up do without it
    }
    run->tipLengthKnown = false;
  }
  if (layer == 0 && pu->pair == 0 && record->type == kFrameAxisType) {
    hostTakeFrameAxis(*run, record->text.name, record->text.text);
  }
  if (layer == kMoveLayer && hostIsMove(record->type)) {
    ++run->moves;
    hostTakeMove(*run, *record);
    if (run->breakAfter >= 0 && !run->signalled && run->moves >= run->breakAfter) {
      run->lib->setSignal(cycle, kSignalStopNow);
      run->signalled = true;
      hostClearProgress(*run);
      std::fprintf(stderr, "qdmill: stop signal set after %ld move records\n", run->moves);
    }
  }
  return 1;
}

// Whether the output goes into an exchange file: the last of -PCF and -POF is -PCF.
bool hostExchangeOutput(const std::vector<char*>& args) {
  bool exchange = false;
  for (const char* a : args) {
    if (a[0] != '-' && a[0] != '/') continue;
    if (strcasecmp(a + 1, "PCF") == 0) exchange = true;
    if (strcasecmp(a + 1, "POF") == 0) exchange = false;
  }
  return exchange;
}

// Whether the cycle arguments ask for a computing run: a source with -S and no information
// option (-V, -?, -P, -A, -Y, -D, or a bare "?").
bool hostComputing(const std::vector<char*>& args) {
  bool source = false;
  for (const char* a : args) {
    if (a[0] == '?') return false;
    if (a[0] != '-' && a[0] != '/') continue;
    if ((a[1] == 'S' || a[1] == 's') && a[2] != '\0') source = true;
    if (a[1] != '\0' && a[2] == '\0' && std::strchr("?AaDdPpVvYy", a[1]) != nullptr) return false;
  }
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  if (!hostParseOptions(argc, argv, &options)) return kExitNotRun;
  if (options.help) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (options.library.empty()) options.library = hostDefaultLibrary();
  if (hostAsksForCfgKeys(static_cast<int>(options.cycleArgs.size()), options.cycleArgs.data())) {
    Library keys;
    if (!hostLoad(options.library, &keys)) return kExitNotRun;
    return hostPrintCfgKeys(stdout) ? kExitOk : kExitFailed;
  }
  if (!options.extLibDir.empty() && !hostSetExtLibDir(options.extLibDir)) return kExitNotRun;
  if (!hostCheckSource(options.cycleArgs)) return kExitNotRun;
  std::vector<std::string> rewritten;
  rewritten.reserve(options.cycleArgs.size());  // the arguments point into it
  if (!hostUseInstalledTexts(options.cycleArgs, rewritten)) return kExitNotRun;

  Library lib;
  if (!hostLoad(options.library, &lib)) return kExitNotRun;
  CycleRecord* cycle = lib.getCycle();
  hostInstallSignals(lib.setSignal, cycle);

  const bool computing = hostComputing(options.cycleArgs);
  HostRun run;
  run.lib = &lib;
  run.records = options.records;
  run.verbose = options.verbose;
  run.breakAfter = options.breakAfter;
  run.live = computing && isatty(STDERR_FILENO) == 1;
  PairUser users[3] = {{&run, 0}, {&run, 1}, {&run, 2}};
  HostCallbacks host{};
  for (int p = 0; p < 3; ++p) host.pair[p] = HostCallbackPair{hostReceive, &users[p]};

  if (run.breakAfter == 0) {
    lib.setSignal(cycle, kSignalStopNow);
    run.signalled = true;
  }
  std::vector<char*> args = options.cycleArgs;
  args.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  const std::clock_t startedCpu = std::clock();
  const int ran =
      lib.execCycle(cycle, static_cast<int>(options.cycleArgs.size()), args.data(), &host);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The processor time of the process over the run: the run's computing time.
  const double cpuSeconds = static_cast<double>(std::clock() - startedCpu) / CLOCKS_PER_SEC;
  hostClearProgress(run);
  if (hostSignalsSeen != 0) {
    std::fprintf(stderr, "qdmill: %s received: the run was asked to stop\n",
                 hostSignalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
  }
  // The POF text went to standard output: a full disk or a size limit shows at the latest here.
  // The cycle names a failed write itself (message 1108, status 1): said here only when it did
  // not.
  errno = 0;
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int flushErrno = errno;
  if (ran == 0) {
    std::fprintf(stderr,
                 "qdmill: the cycle did not run (no cycle record, the record already running, too "
                 "many nested runs, or its load phase refused the sources)\n");
    return kExitNotRun;
  }
  const int status = lib.getSignal(cycle);
  const bool succeeded = written && status == 0;
  // A run stopped by the user failed for no message of its own: what it said before the stop is
  // reported as by a run that went on past it.
  const int errors = hostReportMessages(run, succeeded || (written && status == kStatusUserBreak));
  if (!written && status != 1) {
    std::fprintf(stderr, "qdmill: cannot write the POF text to standard output: %s\n",
                 std::strerror(flushErrno != 0 ? flushErrno : EIO));
    return kExitFailed;
  }
  if (status == kStatusUserBreak) {
    std::fprintf(stderr, "qdmill: stopped by user break\n");
    if (computing) hostReportWritten(run);
    return kExitUserBreak;
  }
  if (status != 0) {
    // A failed output names its path and reason in its message.
    std::fprintf(stderr, "qdmill: the cycle reported a failure (status %d)%s\n", status,
                 errors == 0 ? " and sent no error message" : "");
    if (computing) hostReportWritten(run);
    return kExitFailed;
  }
  // An information run with nothing to show is no answer: it fails.
  if (hostReportMissingTexts(options.cycleArgs, run) > 0) return kExitFailed;
  if (computing) {
    char time[96];
    std::snprintf(time, sizeof time, "time %.1f s elapsed, %.1f s computing", seconds, cpuSeconds);
    if (hostExchangeOutput(options.cycleArgs)) {
      std::fprintf(stderr,
                   "qdmill: done: the output went into the exchange file (-PCF) and no record "
                   "reached the host, so no level or move is counted; %s\n",
                   time);
    } else {
      std::vector<long long> levels;
      try {
        levels = hostLevels(run);
      } catch (...) {
        // no memory for the count: the moves only
      }
      std::string range = hostLevelRange(levels);
      if (!range.empty()) range += ", ";
      std::fprintf(stderr,
                   "qdmill: done: %ld levels, %ld move records, feed length %.3f %s; %s%s; %s\n",
                   static_cast<long>(levels.size()), run.moves, run.feedLength,
                   run.inch ? "inch" : "mm", range.c_str(), hostToolText(run.tool).c_str(), time);
    }
  }
  if (options.cycleArgs.empty()) std::printf("(qdmill --help lists the host's own options)\n");
  return kExitOk;
}
