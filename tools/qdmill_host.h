// qdmill_host.h - what the files of the host `qdmill` share: its exit codes, the library's
// functions it loaded, its options, and the record of a run that the callbacks fill. The host is
// split by concern: qdmill.cpp runs a job (main), qdmill_args.cpp reads the command line and the
// job's name, qdmill_run.cpp loads the library and takes the records, qdmill_messages.cpp the
// messages and the live progress line, qdmill_summary.cpp the moves and the summary,
// qdmill_signals.cpp the stop signals and the clean-up of the run's folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qdmill/qdmill.h"

enum HostExit : int {
  kExitOk = 0,         // the run happened and the status word is 0
  kExitFailed = 1,     // the status word says failure
  kExitNotRun = 2,     // the run did not happen (qdCSexecCycle returned 0, bad host options,
                       // library not loadable)
  kExitUserBreak = 3,  // the run stopped on a user break
};

inline constexpr int kStatusUserBreak = 100;
inline constexpr int kSignalStopNow = 100;
inline constexpr int kMoveLayer = 31;
inline constexpr int kEchoLayer = 1;  // the job echoed: call("<name>":="<value>"), cfg(<its line>)
inline constexpr int kHeaderLayer = 10;  // the header: "<name>" "<value>" records (type 301)
inline constexpr int kHeaderValueType = 301;
inline constexpr int kFrameAxisType =
    100;  // layer 0 "frameCs_x", "toolCs_x", ...: a frame axis, "x,y,z"
inline constexpr int kErrorType = 101;  // layer-0 "error": a message "<number>,<arguments>"
// layer-0 fatal error: a message that ends the output
inline constexpr int kFatalType = 102;
// "<file>: <reason>": an output cannot be written
inline constexpr int kMsgOutputFailed = 1108;
// "<where>: <what>": a fault of the job or of a file it names
inline constexpr int kMsgJobFault = 1001;

struct Library {
  void* handle = nullptr;
  CycleRecord* (*getCycle)() = nullptr;
  int (*execCycle)(CycleRecord*, int, char**, HostCallbacks*) = nullptr;
  int (*setSignal)(CycleRecord*, int) = nullptr;
  int (*getSignal)(CycleRecord*) = nullptr;
  int (*removeRunFiles)() = nullptr;  // qdCSremoveRunFiles; null: the library has none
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
  bool lastWasError = false;  // the last message shown was an error (its note follows it)
  long order = 0;
  // the summary of a successful run: the levels are the heights (to 0.1 micron) at which the
  // tool cut across, counted from the moves, so that levels added by a second pass count too.
  // They are taken in the tool frame, whose x-y plane the run slices (the layer-0 records
  // "toolCs_x" and "toolCs_y"), seen from the output frame ("frameCs_x" to "frameCs_z"): a job
  // whose tool frame turns the part cuts its levels across that frame's axis, and the constant-z
  // moves of a tilted POF are no levels. A written tip is taken about the cutter's pivot (below).
  // Every height a feed runs across at is kept, tilted or not: the run turns a ball about its
  // centre and a flat end mill or torus about its tip, so the pivot of every move of a level lies
  // at the level's height (to the rounding of the written numbers, see hostLevels).
  std::set<long long> levelHeights;
  // The heights as the POF wrote them: for each step of levelHeights a feed marked that moved no
  // point (its height is a written coordinate, or one across the written axis), the first such
  // feed's height. The summary tells a level by it, a level no such feed marks by its step.
  std::map<long long, double> levelWritten;
  double frame[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};  // frameCs x, y,
                                                                                 // z; toolCs x, y
  double levelAxis[3] = {0, 0, 1};  // across the levels, in the output frame
  bool levelAxisSet = false;        // worked out at the first move
  // A tilted cutter's written point moves with the tool axis, while its pivot (a ball's centre, a
  // flat end mill's or torus' tip) stays at the level. The heights are taken about the pivot (see
  // hostLevelPoint), with the axis the moves last wrote (u, v, w, each kept until written again);
  // whether the tip is written, and how far below the pivot, the echo tells (HostTool).
  HostPosition toolAxis;
  double tipLength = 0;         // hostTipLength of the tool, taken at the first move after the echo
  bool tipLengthKnown = false;  // (the echo comes before the moves)
  // The reference the moves carry, as the tool description's header on layer 10 says it
  // ("toolReference", "toolReferenceLength"): where it is the centre, every written position lies
  // centreLength above the tip along the tool axis, and the levels are told as the tip's heights
  // (hostLevelPoint); the echo's tip length is then not used. 0 for any other reference.
  std::string headerReference;
  double headerReferenceLength = 0;
  double centreLength = 0;
  bool inch = false;  // the job's lengths are in inches (see hostTakeUnit)
  double feedLength = 0;
  HostPosition at;
  // the live progress line (on a terminal only)
  bool live = false;
  bool lineShown = false;
  long region = 0, regions = 0, level = 0, levelsOfRegion = 0;
  long levelShown = 0;  // the highest level the line has shown in this region (it never goes back)
  std::chrono::steady_clock::time_point lastDrawn{};
  bool progressPending = false;  // a state not drawn yet (it came within kProgressEveryMs)
  bool writing = false;          // the run writes its toolpath (message 36 came)
  long toolpath = 0;             // the toolpath in work (message 36's number)
  long toolpathShare = -1;       // its work done in percent (message 3010; -1: none told)
  long toolpathChecks = -1;      // the poses it checked (message 3011; -1: none told)
  // The library tells the level of each toolpath it writes (a message 3009 after the writing
  // began): the line shows that level as told, no longer the levels counted from the moves.
  bool levelTold = false;
  // the tool as the job's echo gives it, for the summary (see hostTakeTool)
  HostTool tool;
  // the POF file the job names, as the library names it in a failure (see hostTakePofFile)
  std::string pofFile;
  // a named POF file that none of the run's text reached (the record QDMILL_POF_WRITTEN with 0:
  // its output failed, or a stop came while the text was appended)
  std::string pofLost;
};

struct PairUser {
  HostRun* run;
  int pair;
};

// ---- arguments (qdmill_args.cpp) ------------------------------------------------------------

// The text of --help.
extern const char kHostHelp[];

// The library loaded by default: libqdmill.so.1 beside the program (the build tree), else in the
// library folder of the prefix the program is installed in.
std::string hostDefaultLibrary();

// Arguments that begin with "--" are host options wherever they stand, up to a "--" alone; every
// other argument goes to the cycle in its order (the cycle has no option of that form). Returns
// false on a bad option (said on standard error).
bool hostParseOptions(int argc, char** argv, HostOptions* o);

// Hands the folder of the optional libraries to the library through its environment variable,
// as an absolute path. Returns false when it cannot (said on standard error).
bool hostSetExtLibDir(const std::string& folder);

// The library runs with defaults when its job source is missing; the host refuses such a run, so
// that a mistyped job name never yields a toolpath. True when the source is a readable regular
// file (or none is named); otherwise prints why.
bool hostCheckSource(const std::vector<char*>& args);

// An information run in a folder without the cycle's definition file runs in the installed data
// folder (keep holds the rewritten arguments). Returns false when the folder cannot be entered
// (said on standard error); true otherwise, also when there is nothing to do.
bool hostUseInstalledTexts(std::vector<char*>& args, std::vector<std::string>& keep);

// The information texts the run asked for (-P, -A, -Y) that did not come, said on standard
// error (with say false, only counted). Returns the number of texts missing.
int hostReportMissingTexts(const std::vector<char*>& args, const HostRun& run, bool say = true);

// Whether the output goes into an exchange file: the last of -PCF and -POF is -PCF.
bool hostExchangeOutput(const std::vector<char*>& args);

// Whether the cycle arguments ask for a computing run: a source with -S and no information
// option (-V, -?, -P, -A, -Y, -D, or a bare "?").
bool hostComputing(const std::vector<char*>& args);

// ---- the library and its records (qdmill_run.cpp) -------------------------------------------

// Loads the library and its functions (the keys of a configuration source too, where it offers
// them). Returns false when it cannot (said on standard error).
bool hostLoad(const std::string& path, Library* lib);

// The host's callback of every pair (user: a PairUser).
int hostReceive(CycleRecord* cycle, int layer, OutputRecord* record, void* user);

// ---- messages and progress (qdmill_messages.cpp) --------------------------------------------

// Takes one message of the cycle (a layer-0 "error" record), and redraws the progress line from
// the progress messages.
void hostTakeMessage(HostRun& run, const OutputRecord& record);

// Draws the live progress line where a state is waiting or the levels cut may have grown and
// kProgressEveryMs has passed since it was drawn (called with every record).
void hostProgressTick(HostRun& run);

// Clears the live progress line, so that the next line of standard error starts clean.
void hostClearProgress(HostRun& run);

// Prints the messages of the run (see qdmill_messages.cpp). Returns the number of errors printed.
int hostReportMessages(const HostRun& run, bool succeeded);

// ---- the moves and the summary (qdmill_summary.cpp) -----------------------------------------

// Follows a move record of layer 31: the position it reaches and, for a feed from a known
// position, its length and level.
void hostTakeMove(HostRun& run, const OutputRecord& r);

// The axes of the output and the tool frame from the layer-0 records "frameCs_x" ... "toolCs_y".
void hostTakeFrameAxis(HostRun& run, const char* name, const char* text);

// The reference the moves carry from a record of the tool description's header (layer 10:
// "toolReference", "toolReferenceLength"; see HostRun::centreLength).
void hostTakeReference(HostRun& run, const char* name, const char* text);

// The unit of the job's lengths from a record of the echo of its source.
void hostTakeUnit(HostRun& run, const char* text);

// The tool from a record of the job's echo (see HostTool).
void hostTakeTool(HostTool& tool, const char* name, const char* text);

// The number of levels the moves taken so far cut (as the summary counts them); 0 when there is
// no memory to count them.
std::size_t hostLevelsCut(const HostRun& run);

// The POF file the job names ("pofFilename", which a configuration source's "*APT" gives), from
// a record of the job's echo.
void hostTakePofFile(HostRun& run, const char* name, const char* text);

// What a run that failed or was stopped wrote before it ended, or, where its POF file failed,
// that none of it reached that file; nothing when it wrote no move.
void hostReportWritten(const HostRun& run);

// The last line of a successful computing run: its levels, moves, feed length, tool and times (or
// that an exchange file took the output).
void hostReportDone(const HostRun& run, bool exchange, double seconds, double cpuSeconds);

// ---- stop signals and the clean-up (qdmill_signals.cpp) -------------------------------------

// Installs the handler for the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU), which
// sets the cycle's stop signal through setSignal and, at a second signal, removes the run's own
// files through removeRunFiles (may be null; a run that keeps its files keeps them) and ends the
// program with kExitUserBreak and a line on standard error (see qdmill_signals.cpp).
void hostInstallSignals(int (*setSignal)(CycleRecord*, int), int (*removeRunFiles)(),
                        CycleRecord* cycle);

// Ignores SIGXFSZ: a write past the file-size limit ("ulimit -f") then fails with EFBIG, which
// the run reports (1108) and cleans up after, where the signal's own action killed the host
// without a word and left the run's temporary folder behind.
void hostIgnoreFileSizeLimit();

// The stop signal received first, or 0 when none came.
int hostStopSignalSeen();
// The name of a stop signal ("SIGINT", ...); a constant text, safe in a signal handler.
const char* hostSignalName(int sig);
