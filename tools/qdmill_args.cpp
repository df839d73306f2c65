// qdmill_args.cpp - the host's command line: its own options, the job source it names (checked
// before the library runs), where the information texts are found, and what kind of run the
// cycle's arguments ask for.
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qdmill_host.h"

namespace {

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

// Whether the arguments ask for an information text (-P, -A, -Y).
bool hostAsksForTexts(const std::vector<char*>& args) {
  for (const char* a : args) {
    if ((a[0] == '-' || a[0] == '/') && a[1] != '\0' && a[2] == '\0' &&
        std::strchr("AaPpYy", a[1]) != nullptr)
      return true;
  }
  return false;
}

}  // namespace

const char kHostHelp[] =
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
    "Ctrl-C (SIGINT), SIGTERM, SIGHUP, Ctrl-\\ (SIGQUIT) or a processor-time limit (SIGXCPU)\n"
    "stops a computing run within a second: it writes its end records (status 100) and ends with\n"
    "exit code 3; a named POF file gets the run's text up to there in one piece. A second signal\n"
    "ends the program at once, also with exit code 3; a named POF file then stays as it was, and\n"
    "the files the run made in its temporary folder are removed, then the folder if that leaves\n"
    "it empty (a job that keeps its temporary files keeps them then too). A named POF file that\n"
    "another process keeps locked is waited for at most 3 seconds; the run then fails (error\n"
    "1108) and the file stays as it was.\n"
    "\n"
    "After a run the host prints each message of the cycle with its severity (error, warning,\n"
    "note) and its text, at most 50 (every error and the note after it first); a successful\n"
    "computing run ends with one line: levels cut (heights along the tool axis), move records,\n"
    "feed length, and the time elapsed and computing (processor time). On a terminal a live line\n"
    "shows the region and the level in work.\n"
    "\n"
    "exit codes:\n"
    "  0  the run happened and the cycle's status word is 0\n"
    "  1  the cycle's status word reports a failure (its error messages go to standard error;\n"
    "     an output that could not be written included), the POF text could not be written\n"
    "     to standard output, or an information text asked for (-P, -A, -Y) was not found\n"
    "  2  the run did not happen (the library refused it or could not be loaded, bad options,\n"
    "     or the job source given with -S cannot be read)\n"
    "  3  the run was stopped by a user break (--break-after, or one of the signals above,\n"
    "     once or twice)\n";

std::string hostDefaultLibrary() {
  const std::string dir = hostProgramFolder();
  if (dir.empty()) return kLibraryName;
  const std::string beside = dir + "/" + kLibraryName;
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return dir + "/" + QDMILL_HOST_TO_LIB + "/" + kLibraryName;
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

// The information texts the run asked for (-P, -A, -Y) that did not come: the definition file
// names no language file for it, or the file it names cannot be read or lacks the section. Said on
// standard error, so an empty answer is never silent; where the library said why (a fault naming
// the definition file's entry, the language file and the system's words), the line points to it.
// Returns the number of texts missing.
int hostReportMissingTexts(const std::vector<char*>& args, const HostRun& run, bool say) {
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
    if (!asked || shown) continue;
    ++missing;
    if (!say) continue;
    // the library's fault "<definition file>:<line>: <item> := <file>: ..."
    const std::string entry = std::string(item.name) + " := ";
    bool told = false;
    for (const HostSeen& m : run.messages) {
      told = told ||
             (m.number == kMsgJobFault && (m.arguments.rfind(entry, 0) == 0 ||
                                           m.arguments.find(": " + entry) != std::string::npos));
    }
    if (told) {
      std::fprintf(stderr,
                   "qdmill: no %s text: the language file the cycle's definition file names for "
                   "it gives none (the error above says why)\n",
                   item.name);
    } else {
      std::fprintf(stderr,
                   "qdmill: no %s text: the cycle's definition file in the current folder (or "
                   "in the data folder beside the program, ../share/qdmill) names no language "
                   "file for it\n",
                   item.name);
    }
  }
  return missing;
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
