// phase_runner.cpp - option parsing, source loading, the phase sequence with its framework
// messages and run codes, the configuration echo and the clean-up of a run.
#include "framework/phase_runner.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/output.h"
#include "framework/output_records.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "framework/platform.h"
#include "framework/run_inputs.h"
#include "framework/text_mark.h"

namespace {
struct RunnerState {
  int ipcValue = 0;
  const CycleRecord* polled = nullptr;  // the run whose stop runPollBreakCheck answers for
};
RunnerState runnerState;

// The interrupt check while a run reads its sources and bypass file and works through the phases
// before its computation installs its own (and after it: the job's checks): 1 (stop now) when
// the signal word of the run is 100. The readers and the long loops poll it (msgReadPoll), so a
// stop ends a long source's reading, or the checks of its many lines, and then the run, as
// stopped (runMustStop).
int runPollBreakCheck() {
  const CycleRecord* c = runnerState.polled;
  if (c == nullptr) return 0;
  return *static_cast<const volatile std::int32_t*>(&c->signal) == kCycSignalStopNow ? 1 : 0;
}

// runPollBreakCheck installed for one run while it lives; the check installed before and the run
// it answered for (a run started inside another) put back after it.
class RunPolling {
 public:
  explicit RunPolling(const CycleRecord* cycle)
      : check_(out3dBreakCheck()), polled_(runnerState.polled) {
    runnerState.polled = cycle;
    out3dSetBreakCheck(runPollBreakCheck);
  }
  ~RunPolling() {
    out3dSetBreakCheck(check_);
    runnerState.polled = polled_;
  }
  // Installs the check again: the run-start reset of a cycle's init forgets the installed one.
  void again() const { out3dSetBreakCheck(runPollBreakCheck); }
  RunPolling(const RunPolling&) = delete;
  RunPolling& operator=(const RunPolling&) = delete;

 private:
  MsgBreakCheckFn check_;
  const CycleRecord* polled_;
};

// The leading decimal number of text (0 when none), clamped to 0..limit.
long runNumber(const char* text, long limit) {
  const long v = std::strtol(text, nullptr, 10);
  if (v < 0) return 0;
  return v > limit ? limit : v;
}

void runFreeArgs(CycleRecord* cycle) {
  if (cycle->args != nullptr) {
    for (int i = 0; i < cycle->argCount; ++i) memFree(cycle->args[i]);
    memFree(cycle->args);
  }
  cycle->args = nullptr;
  cycle->argCount = 0;
}

std::uint16_t runSingleLetterFlag(char c) {
  switch (c) {
    case '?': return kCycFlagHelp;
    case 'A':
    case 'a': return kCycFlagAlgorithm;
    case 'D':
    case 'd': return kCycFlagOptionD;
    case 'P':
    case 'p': return kCycFlagParameters;
    case 'V':
    case 'v': return kCycFlagVersion;
    case 'Y':
    case 'y': return kCycFlagLayers;
    default: return 0;
  }
}

// Applies one option; false when the argument is positional.
bool runOption(CycleRecord* cycle, const char* arg) {
  if (arg[0] == '?') {
    cycle->flags = kCycFlagHelp;
    return true;
  }
  if (arg[0] != '-' && arg[0] != '/') return false;
  const char* opt = arg + 1;
  const std::size_t len = std::strlen(opt);
  if (len == 1) {
    const std::uint16_t flag = runSingleLetterFlag(opt[0]);
    cycle->flags |= flag;
    return flag != 0;
  }
  if (len < 2) return false;
  switch (opt[0]) {
    case 'I':
    case 'i':
      if (strncasecmp(opt, "IPC", 3) != 0) return false;
      runnerState.ipcValue = static_cast<int>(runNumber(opt + 3, 1000000000));
      return true;
    case 'M':
    case 'm': cycle->mValue = static_cast<std::uint16_t>(runNumber(opt + 1, 65535)); return true;
    case 'P':
      if (strcasecmp(opt, "PCF") == 0) {
        cycle->outputMode = kCycOutputExchange;
        return true;
      }
      if (strcasecmp(opt, "POF") == 0) {
        cycle->outputMode = kCycOutputPof;
        return true;
      }
      return false;
    case 'S':
    case 's': {
      char* source = memStrDup(opt + 1);
      if (source == nullptr) return true;  // no memory: the option is lost, not turned positional
      memFree(cycle->source);
      cycle->source = source;
      cycle->flags |= kCycFlagSource;
      return true;
    }
    default: return false;
  }
}

// The first line of the open file that is not POF text, from its start: a line is "<layer>:"
// (one to five digits) with nothing after it or a blank and printable text (tabs allowed); it
// ends at an LF, a CR LF or a CR alone. 0 when every line is POF text (an empty file too); -1 when
// the file cannot be read; kRunReadStopped when a stop ended the reading (msgReadPoll). The stream
// is put back at its start.
constexpr long kRunReadStopped = -2;
long runFirstNonPofLine(std::FILE* f) {
  unsigned polls = 0;
  long line = 1;
  int col = 0;     // characters of the line so far
  int digits = 0;  // digits of the layer number
  bool text = false;
  bool bad = false;
  const auto whole = [&] { return digits > 0 && (text || col == digits + 1); };
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (msgReadPoll(&polls)) {
      std::rewind(f);
      return kRunReadStopped;
    }
    if (textTakeLineEnd(f, c)) {
      if (!whole()) {
        bad = true;
        break;
      }
      ++line;
      col = digits = 0;
      text = false;
      continue;
    }
    if (text) {
      bad = (c < 0x20 && c != '\t') || c == 0x7f;
    } else if (col == digits && c >= '0' && c <= '9' && digits < 5) {
      ++digits;
    } else if (col == digits && c == ':' && digits > 0) {
      // the layer number ends
    } else if (col == digits + 1 && digits > 0 && (c == ' ' || c == '\t')) {
      text = true;
    } else {
      bad = true;
    }
    if (bad) break;
    ++col;
  }
  const bool readFault = std::ferror(f) != 0;
  if (!bad && col > 0 && !whole()) bad = true;  // the last line
  std::rewind(f);
  if (readFault) return -1;
  return bad ? line : 0;
}

// Copies the bypass file named by "POFbypass" to the standard output. Departure: a file that
// cannot be opened was skipped without a word and any file was copied; the copy is POF text put
// into the run's toolpath output, so a missing file, one that is no regular file and one that is
// not POF text (a binary file, a text of another kind) fail the run, naming the key and the file
// (message 1001), and nothing is copied. The lines are copied with the POF text's own line end,
// an LF, whatever line end the file has (CR LF or a CR alone), and the last line gets one where
// the file ends without: the run's first line never joins the bypass file's last. A file written
// again in place while it was checked or copied fails the run as well (kPlatChangedWhy).
void runCopyBypass(CycleRecord* cycle) {
  char* name = parListGet(cycle->params, "POFbypass", nullptr);
  if (name == nullptr) return;
  // A FIFO would block the open for ever: only a regular file is opened.
  int kind = kPlatNoFile;
  std::FILE* f = platOpenInput(name, &kind);
  // A UTF-8 byte-order mark is no part of the POF text: neither checked nor copied.
  const bool mark = textSkipByteOrderMark(f) == 1;
  // The fault of the file: "POFbypass <file>: <why>".
  const auto refuse = [name](std::string_view why) {
    try {
      parLoadFaultAdd((std::string("POFbypass ") + name + ": " + std::string(why)).c_str());
    } catch (...) {
      parLoadFaultAdd("POFbypass: no memory");
    }
  };
  // A file written again in place while it was read is told so, whatever the check made of it.
  const auto readWhy = [name](const char* other) {
    return platInputChanged(name) ? kPlatChangedWhy : other;
  };
  bool refused = true;
  try {
    if (f == nullptr) {
      refuse(platReadFailWhy(errno, kind));
    } else if (const long bad = runFirstNonPofLine(f); bad == kRunReadStopped) {
      // a stop: nothing is copied, and the run ends as stopped (no fault of the file)
    } else if (bad < 0 || platInputChanged(name)) {
      refuse(readWhy("cannot be read"));
    } else if (bad > 0) {
      refuse("not POF text (line " + std::to_string(bad) + " is no \"<layer>: <text>\" line)");
    } else {
      refused = false;
    }
  } catch (...) {
    parLoadFaultAdd("POFbypass: no memory");
  }
  if (!refused) {
    if (mark) textSkipByteOrderMark(f);  // rewound by the check
    bool lineOpen = false;
    unsigned polls = 0;
    bool stopped = false;
    for (int c; (c = std::getc(f)) != EOF;) {
      // a stop ends the copy: its last line is ended, and the run ends as stopped
      if (msgReadPoll(&polls)) {
        stopped = true;
        break;
      }
      const bool end = textTakeLineEnd(f, c);
      std::putc(end ? '\n' : c, stdout);
      lineOpen = !end;
    }
    if (lineOpen) std::putc('\n', stdout);
    std::fflush(stdout);
    // A copy whose read failed is no copy of the file: the run fails.
    if (!stopped && (std::ferror(f) != 0 || platInputChanged(name))) {
      refuse(readWhy("cannot be read to its end (a read failed)"));
    }
  }
  if (f != nullptr) std::fclose(f);
  memFree(name);
}

// A source whose reading a stop ended is no job: its readers load no new entry of it, and the
// entries of the definition file whose value it replaced go too, with the notes of the lines
// read. The run's init then works on the definition file's alone (a source of millions of lines
// read half-way would cost its init as long again), and the run ends as stopped before it reads
// its parameters.
void runDropStoppedSource(CycleRecord* cycle) {
  ParamNode** link = &cycle->params;
  while (ParamNode* n = *link) {
    if (n->kind != kParKindSource) {
      link = &n->next;
      continue;
    }
    *link = n->next;
    n->next = nullptr;
    parListFree(n);
  }
  parListFree(cycle->cfgEntries);
  cycle->cfgEntries = nullptr;
  parEntryWhereClear();
}

// The configuration echo of the init phase: the source name, the parameters, the ".CFG" entries.
// A stop cuts it short (it polls every kReadPollEvery entries: a job of many lines echoes long).
void runEcho(CycleRecord* cycle) {
  cycSendTextRecord(cycle, 0, 112, "cfgSource", cycle->source != nullptr ? cycle->source : "");
  unsigned polls = 0;
  for (const ParamNode* n = cycle->params; n != nullptr; n = n->next) {
    if (msgReadPoll(&polls)) return;
    if (n->name == nullptr || n->value == nullptr) continue;
    OutputRecord r;
    std::memset(&r, 0, sizeof r);
    const bool definition = n->kind <= 20;
    r.type = definition ? 202 : 201;
    outCopyText(r.text.name, sizeof r.text.name, definition ? "def" : "call");
    outFormatText(r.text.text, sizeof r.text.text, "\"%s\":=\"%s\"", n->name, n->value);
    cycEmit(cycle, 1, &r);
  }
  for (const ParamNode* n = cycle->cfgEntries; n != nullptr; n = n->next) {
    if (msgReadPoll(&polls)) return;
    if (n->name == nullptr || n->value == nullptr) continue;
    OutputRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = 204;
    outCopyText(r.text.name, sizeof r.text.name, "cfg");
    if (n->value[0] != '\0') {
      outFormatText(r.text.text, sizeof r.text.text, "%s %s", n->name, n->value);
    } else {
      outCopyText(r.text.text, sizeof r.text.text, n->name);
    }
    cycEmit(cycle, 1, &r);
  }
}

// Sends the faults of the run's sources as fatal messages; returns how many there were.
int runSendLoadFaults(CycleRecord* cycle) {
  const int count = parLoadFaultCount();
  for (int i = 0; i < count; ++i) {
    const char* text = parLoadFaultText(i);
    if (text != nullptr) msgSendJobFault(cycle, text);
  }
  if (count > kParFaultsKept) {
    const std::string more =
        "... and " + std::to_string(count - kParFaultsKept) + " more faults of the job source";
    msgSendJobFault(cycle, more.c_str());
  }
  parLoadFaultsClear();
  return count;
}

// Runs one slot between its framework messages; returns its result (a null slot fails).
int runPhase(CycleRecord* cycle, CyclePhaseFn slot, int begin, int end) {
  cycSendMessage(cycle, begin);
  const int ok = slot != nullptr ? slot(cycle) : 0;
  cycSendMessage(cycle, end);
  return ok;
}

// Whether the computing phases must stop before the next one: the run failed as a whole (its
// output cannot be written, a value is not a number), or the host asked to stop at once. The
// signal is polled between phases too, so a stop sent while the sources loaded or the echo went
// out ends the run before its next phase rather than at the first poll of the computation.
bool runMustStop(CycleRecord* cycle) {
  if (cycRunFailed(cycle) == 1) return true;
  if (*static_cast<const volatile std::int32_t*>(&cycle->signal) != kCycSignalStopNow) return false;
  // A failure that the computation reported stays what the host reads.
  if (cycle->status != kCycStatusFailed) cycle->status = kCycStatusUserBreak;
  return true;
}

// The entry of the run's job whose value is path (a ".CFG" key or a parameter), null when none.
const ParamNode* runEntryNaming(const CycleRecord* cycle, const char* path) {
  for (const ParamNode* list : {cycle->cfgEntries, cycle->params}) {
    for (const ParamNode* n = list; n != nullptr; n = n->next) {
      if (n->name != nullptr && n->value != nullptr && std::strcmp(n->value, path) == 0) return n;
    }
  }
  return nullptr;
}

// The check before the run reports its toolpath done: every file the run read is still the
// version it opened. A file written again in place after its readers were done (or by a reader
// that took an unfinished read for the file's end) would leave a toolpath made from a version the
// file no longer holds: the run fails though its moves are written (message 1001, "<key> <file>:
// <why>" as the file's readers word it; the end records carry the failed status).
void runRefuseChangedInput(CycleRecord* cycle) {
  const char* name = platInputsChanged(cycle);
  if (name == nullptr) return;
  std::string text;
  try {
    // "<key> <file>: <why>", as the readers of the files refuse them
    if (const ParamNode* entry = runEntryNaming(cycle, name)) text = std::string(entry->name) + " ";
    text = text + name + ": " + kPlatChangedWhy;
  } catch (...) {
    text.clear();  // no memory for the text: the words alone
  }
  cycFailWithMessage(cycle, kMsgJobFault, text.empty() ? kPlatChangedWhy : text.c_str());
  if (cycle->status != kCycStatusUserBreak) cycle->status = kCycStatusFailed;
}

int runComputing(CycleRecord* cycle) {
  CycleSlots& s = cycle->slots;
  int code = kRunOk;
  // The phases poll the run's stop from the start (its computation installs its own check), and
  // look the job's keys up by indexes of its names while they last.
  const RunPolling polling(cycle);
  parListLookupBegin(cycle->params, cycle->cfgEntries);
  struct LookupEnd {
    ~LookupEnd() { parListLookupEnd(); }
  } lookupEnd;
  cycle->status = 0;  // each run says its own outcome: an earlier run's failure does not stay
  // The init always runs, also when a stop came before the run: the output then opens and the
  // end phase closes it with its end records, so a stopped run is never an empty one.
  cycSendMessage(cycle, kMsgInitBegin);
  if (s.phaseInit != nullptr) s.phaseInit(cycle);
  polling.again();
  runEcho(cycle);
  cycSendMessage(cycle, kMsgInitEnd);
  msgSendPendingWarnings(cycle);
  // A source with a fault is not read at all: the run fails before its parameters are read,
  // with each fault named.
  if (runSendLoadFaults(cycle) > 0) code = kRunReadParamsFailed;
  // Each step: the phase with its framework messages and the code its failure (or a stop
  // before it) gives.
  struct Step {
    CyclePhaseFn slot;
    int begin, end, failCode;
  };
  const Step steps[] = {
      {cycle->sourceIsCfg == 1 ? s.phaseReadCfgParams : s.phaseReadParams, kMsgReadBegin,
       kMsgReadEnd, kRunReadParamsFailed},
      {s.phasePrepare, kMsgPrepareBegin, kMsgPrepareEnd, kRunPrepareFailed},
      {s.phaseCompute, kMsgComputeBegin, kMsgComputeEnd, kRunComputeFailed},
      {s.phaseFinish, kMsgFinishBegin, kMsgFinishEnd, kRunFinishFailed},
  };
  for (const Step& step : steps) {
    if (code != kRunOk) break;
    if (runMustStop(cycle) || runPhase(cycle, step.slot, step.begin, step.end) == 0) {
      code = step.failCode;
      break;
    }
  }
  if (code == kRunOk && cycle->status == 0) runRefuseChangedInput(cycle);
  // A phase that a stop cut short (its checks polled it) ends the run as stopped.
  if (code != kRunOk) runMustStop(cycle);
  // A computing phase that failed fails the run: the host reads it in the status word (a stop
  // keeps its own).
  if (code != kRunOk && cycle->status != kCycStatusUserBreak) cycle->status = kCycStatusFailed;
  if (runPhase(cycle, s.phaseEnd, kMsgEndBegin, kMsgEndEnd) == 0 && code == kRunOk)
    code = kRunEndFailed;
  return code;
}

int runInformation(CycleRecord* cycle) {
  struct InfoStep {
    std::uint16_t flag;
    CyclePhaseFn CycleSlots::*slot;
    int begin, end, failCode;
  };
  static constexpr InfoStep kSteps[] = {
      {kCycFlagVersion, &CycleSlots::phaseVersion, kMsgVersionBegin, kMsgVersionEnd,
       kRunVersionFailed},
      {kCycFlagHelp, &CycleSlots::phaseHelp, kMsgHelpBegin, kMsgHelpEnd, kRunHelpFailed},
      {kCycFlagParameters, &CycleSlots::phaseParameters, kMsgParametersBegin, kMsgParametersEnd,
       kRunParametersFailed},
      {kCycFlagAlgorithm, &CycleSlots::phaseAlgorithm, kMsgAlgorithmBegin, kMsgAlgorithmEnd,
       kRunAlgorithmFailed},
      {kCycFlagLayers, &CycleSlots::phaseLayers, kMsgLayersBegin, kMsgLayersEnd, kRunLayersFailed},
      {kCycFlagOptionD, &CycleSlots::phaseOptionD, kMsgOptionDBegin, kMsgOptionDEnd,
       kRunOptionDFailed},
  };
  // The information texts travel on layer 0 to the host's listeners only (no writer): an
  // information run registers no layer of its own and writes no output.
  const bool ownLayer = cycle->layers == nullptr;
  if (ownLayer) cycRegisterLayer(cycle, 0, nullptr, nullptr, 1);
  int code = kRunOk;
  for (const InfoStep& step : kSteps) {
    if ((cycle->flags & step.flag) == 0) continue;
    if (runPhase(cycle, cycle->slots.*step.slot, step.begin, step.end) == 0) {
      code = step.failCode;
      break;
    }
  }
  if (ownLayer) cycFreeLayers(cycle);
  return code;
}
}  // namespace

int cycParseOptions(CycleRecord* cycle, char** argv, int argc, int inheritOnly) {
  if (cycle == nullptr) return 0;
  cycUpdateVersionText(cycle);
  if (cycInherit(cycle) == 0) return 0;
  if (inheritOnly == 1) return 1;

  // The run's files are read from here on: each file the job names is opened once in the run.
  platInputsBegin(cycle);
  runFreeArgs(cycle);
  memFree(cycle->source);
  cycle->source = nullptr;
  cycle->flags = 0;
  cycle->mValue = 0;
  cycle->firstOutputPending = 1;
  cycle->outputMode = kCycOutputPof;
  cycRunFailClear(cycle);
  msgSendPendingWarnings(nullptr);  // warnings of an earlier run that had no output
  parLoadFaultsClear();             // faults of an earlier run that never read its parameters
  parEntryWhereClear();             // the lines of an earlier run's sources
  parSetLoadedSource(nullptr);

  if (argv == nullptr || argc < 0) argc = 0;
  if (argc > 65535) argc = 65535;  // the count of positional arguments is 16-bit
  if (argc > 0) {
    cycle->args = static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<std::size_t>(argc)));
    for (int i = 0; i < argc; ++i) {
      const char* arg = argv[i];
      if (arg == nullptr || runOption(cycle, arg)) continue;
      if (cycle->args == nullptr) continue;  // no memory: positional arguments are lost
      char* copy = memStrDup(arg);
      if (copy != nullptr) cycle->args[cycle->argCount++] = copy;
    }
  }
  if (cycle->argCount > 0) {
    runPhase(cycle, cycle->slots.phaseArguments, kMsgArgumentsBegin, kMsgArgumentsEnd);
  } else {
    runFreeArgs(cycle);
  }
  if (cycle->flags == 0) cycle->flags = kCycFlagVersion | kCycFlagHelp;

  const std::size_t len = cycle->source != nullptr ? std::strlen(cycle->source) : 0;
  cycle->sourceIsCfg = len >= 5 && strcasecmp(cycle->source + len - 4, ".CFG") == 0 ? 1 : 0;
  CyclePhaseFn load =
      cycle->sourceIsCfg == 1 ? cycle->slots.phaseLoadCfg : cycle->slots.phaseLoadParams;
  int loaded = 0;
  {
    // The sources are read with the stop request polled: a stop ends their reading (the run then
    // stops before its first phase that computes), and the bypass file is not copied after it.
    const RunPolling polling(cycle);
    loaded = runPhase(cycle, load, kMsgLoadBegin, kMsgLoadEnd);
    if (msgReadStopped()) {
      runDropStoppedSource(cycle);
    } else if (cycle->outputMode == kCycOutputPof) {
      runCopyBypass(cycle);
    }
  }
  if (loaded == 0) {
    cycCleanup(cycle);
    return 0;
  }
  return 1;
}

int cycRun(CycleRecord* cycle) noexcept {
  if (cycle == nullptr) return kRunOk;
  const bool computing = (cycle->flags & kCycFlagInfoMask) == 0;
  const bool ownLayers = cycle->layers == nullptr;
  int code = kRunOk;
  platInputsRunning(cycle);  // a cycle run inside this one reads the files this one keeps
  // memory that runs out in a container of the run counts as memory (memFailures), as the heap
  // functions' own failures do
  const MemCountNew countNew;
  try {
    code = computing ? runComputing(cycle) : runInformation(cycle);
  } catch (...) {  // no memory (or another fault of the C++ library) in a phase or the runner
    // The run ends where it stood and fails: its end phase does not run, so the layers it
    // registered, whose listeners hold the host's callbacks, go here.
    if (cycle->status != kCycStatusUserBreak) cycle->status = kCycStatusFailed;
    if (computing || ownLayers) cycFreeLayers(cycle);
    code = kRunNoMemory;
  }
  cycCleanup(cycle);
  cycReleaseModuleFileName();
  return code;
}

void cycCleanup(CycleRecord* cycle) {
  if (cycle == nullptr) return;
  cycSendMessage(cycle, kMsgCleanupBegin);
  runFreeArgs(cycle);
  memFree(cycle->source);
  cycle->source = nullptr;
  parListFree(cycle->params);
  cycle->params = nullptr;
  parListFree(cycle->cfgEntries);
  cycle->cfgEntries = nullptr;
  platInputsEnd(cycle);  // the files the run kept open
  runInputsEnd(cycle);   // and the files it noted as read by name
  cycSendMessage(cycle, kMsgCleanupEnd);
}

int cycIpcValue() { return runnerState.ipcValue; }

void runnerResetState() { runnerState = RunnerState{}; }
