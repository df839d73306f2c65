// qdmill_messages.cpp - the messages of a run as the host shows them: each kept as it comes,
// printed after the run with its severity and text (at most kMessageLinesMax unless --verbose),
// and the live progress line that the progress messages redraw on a terminal.
#include "qdmill_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qdmill_host.h"

namespace {

// Messages printed after a run, unless --verbose: the errors first when there are more.
constexpr std::size_t kMessageLinesMax = 50;
// Messages kept for that report; further ones are counted only, but for errors and their notes,
// which are kept up to as many again.
constexpr std::size_t kMessagesKept = 20000;
// Progress numbers: the region and the level in work, "<i>,<n>".
constexpr int kMsgRegion = 37;
constexpr int kMsgLevel = 3009;
// Progress: the writing of a toolpath of the level pocketing starts, "<k>".
constexpr int kMsgGenerating = 36;
// Progress: the share of that toolpath's work done while its tilted runs are checked, "<percent>".
constexpr int kMsgToolpathShare = 3010;
// Progress: the poses (tool axes at points) that toolpath's writing has checked, "<checks>": the
// searches for free axes, which can take seconds at a single point.
constexpr int kMsgToolpathChecks = 3011;
// The live progress line is redrawn at most this often.
constexpr long kProgressEveryMs = 100;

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

// "<i>,<n>" of a progress message.
bool hostTwoNumbers(const std::string& text, long* i, long* n) {
  char* end = nullptr;
  *i = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != ',') return false;
  const char* second = end + 1;
  *n = std::strtol(second, &end, 10);
  return end != second;
}

// Draws the live progress line, at most every kProgressEveryMs (a state not drawn is drawn by a
// later call: hostProgressTick). Before the run writes its toolpath the level is the one its
// planning reports (3009); once it writes (36, "generating toolpath"), the level whose moves come
// now: the one the library tells as each toolpath's writing starts (3009 again, the planning's
// numbers), so that the line follows the levels of a five-axis run too, whose planning reports all
// its levels before the first toolpath; from a library that tells none, the levels cut so far,
// counted from the moves as the summary counts them, the line never going back within a region.
// While a toolpath's tilted runs are checked (3010), the share of its work done follows:
// "toolpath 17: 42 %", so that the line moves within a level whose checks are the run's time, and
// the poses its writing checked (3011): "toolpath 17: 42 %, 25000 checks", so that it moves while
// the search for a free axis at one point lasts.
void hostProgressDraw(HostRun& run) {
  if (!run.live) return;
  const auto now = std::chrono::steady_clock::now();
  if (run.lineShown && now - run.lastDrawn < std::chrono::milliseconds(kProgressEveryMs)) {
    run.progressPending = true;
    return;
  }
  run.lastDrawn = now;
  run.progressPending = false;
  long level = run.level;
  if (!run.levelTold) {
    if (run.writing && run.regions == 0) {
      const long cut = static_cast<long>(hostLevelsCut(run));
      level = std::clamp(cut, 1L, std::max(1L, run.levelsOfRegion));
    }
    // A run that plans every level before it writes any has shown its planning's levels when the
    // writing starts at the first: the count stays where it was until the levels cut pass it.
    level = std::max(level, run.levelShown);
  }
  run.levelShown = level;
  char share[96] = "";
  if (run.writing && run.toolpathShare >= 0 && run.toolpathChecks >= 0) {
    std::snprintf(share, sizeof share, ", toolpath %ld: %ld %%, %ld checks", run.toolpath,
                  run.toolpathShare, run.toolpathChecks);
  } else if (run.writing && run.toolpathShare >= 0) {
    std::snprintf(share, sizeof share, ", toolpath %ld: %ld %%", run.toolpath, run.toolpathShare);
  } else if (run.writing && run.toolpathChecks >= 0) {
    std::snprintf(share, sizeof share, ", toolpath %ld: %ld checks", run.toolpath,
                  run.toolpathChecks);
  }
  if (run.regions > 0 && run.levelsOfRegion <= 0) {
    // A region whose levels are not told yet (its planning in work): the region alone.
    std::fprintf(stderr, "\rqdmill: region %ld of %ld%s\033[K", run.region, run.regions, share);
  } else if (run.regions > 0) {
    std::fprintf(stderr, "\rqdmill: region %ld of %ld, level %ld of %ld%s\033[K", run.region,
                 run.regions, level, run.levelsOfRegion, share);
  } else {
    std::fprintf(stderr, "\rqdmill: level %ld of %ld%s\033[K", level, run.levelsOfRegion, share);
  }
  std::fflush(stderr);
  run.lineShown = true;
}

// Takes a progress message: the region or the level in work ("<i>,<n>"), the start of a
// toolpath's writing ("<k>"), the share of its work done ("<percent>") or the poses it checked
// ("<checks>").
void hostProgress(HostRun& run, int number, const std::string& arguments) {
  if (number == kMsgGenerating || number == kMsgToolpathShare || number == kMsgToolpathChecks) {
    char* end = nullptr;
    const long v = std::strtol(arguments.c_str(), &end, 10);
    const bool read = end != arguments.c_str();
    if (number == kMsgGenerating) {
      run.writing = true;
      if (read) run.toolpath = v;
      run.toolpathShare = -1;
      run.toolpathChecks = -1;
    } else if (read && number == kMsgToolpathShare) {
      run.toolpathShare = v;
    } else if (read) {
      run.toolpathChecks = v;
    }
    hostProgressDraw(run);
    return;
  }
  long i = 0;
  long n = 0;
  if (!hostTwoNumbers(arguments, &i, &n)) return;
  if (number == kMsgRegion) {
    run.region = i;
    run.regions = n;
    run.level = 0;
    run.levelsOfRegion = 0;
    run.levelShown = 0;
  } else {
    run.level = i;
    run.levelsOfRegion = n;
    if (run.writing) run.levelTold = true;
  }
  hostProgressDraw(run);
}

}  // namespace

void hostProgressTick(HostRun& run) {
  if (run.live && (run.progressPending || (run.writing && run.lineShown))) hostProgressDraw(run);
}

// Clears the live progress line, so that the next line of standard error starts clean.
void hostClearProgress(HostRun& run) {
  if (!run.lineShown) return;
  std::fputs("\r\033[K", stderr);
  run.lineShown = false;
}

// Prints the messages of the run: each with its severity and text, in the order they came. More
// than kMessageLinesMax (unless verbose): every error and its note (a note that comes right after
// an error says what to change: 6008 after the refusal 6007) are kept, however many notes came
// before them, then warnings and then the other notes up to kMessageLinesMax, and the rest is
// counted. Returns the number of errors printed.
int hostReportMessages(const HostRun& run, bool succeeded) {
  std::vector<const HostSeen*> shown;
  for (const HostSeen& m : run.messages) {
    if (hostShown(hostSeverity(m, succeeded), run.verbose)) shown.push_back(&m);
  }
  std::vector<const HostSeen*> chosen = shown;
  if (!run.verbose && shown.size() > kMessageLinesMax) {
    chosen.clear();
    std::vector<bool> taken(shown.size(), false);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (hostSeverity(*shown[i], succeeded) != HostSeverity::kError) continue;
      taken[i] = true;
      if (i + 1 < shown.size() && hostSeverity(*shown[i + 1], succeeded) == HostSeverity::kNote)
        taken[i + 1] = true;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (taken[i]) chosen.push_back(shown[i]);
    }
    for (const HostSeverity s : {HostSeverity::kWarning, HostSeverity::kNote}) {
      for (std::size_t i = 0; i < shown.size() && chosen.size() < kMessageLinesMax; ++i) {
        if (taken[i] || hostSeverity(*shown[i], succeeded) != s) continue;
        taken[i] = true;
        chosen.push_back(shown[i]);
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
  if (!m.fatal && (m.number == kMsgRegion || m.number == kMsgLevel || m.number == kMsgGenerating ||
                   m.number == kMsgToolpathShare || m.number == kMsgToolpathChecks)) {
    hostProgress(run, m.number, m.arguments);
  }
  // A message that will not be printed is not kept (the progress of a long run).
  if (!hostShown(hostSeverity(m, false), run.verbose) &&
      !hostShown(hostSeverity(m, true), run.verbose)) {
    return;
  }
  // Past kMessagesKept only an error and the note right after it are kept (see
  // hostReportMessages): a flood of notes never hides why a run failed.
  const HostSeverity s = hostSeverity(m, false);
  const bool error = s == HostSeverity::kError;
  const bool itsNote = run.lastWasError && s == HostSeverity::kNote;
  run.lastWasError = error;
  const bool room = run.messages.size() < kMessagesKept ||
                    ((error || itsNote) && run.messages.size() < 2 * kMessagesKept);
  if (room) {
    run.messages.push_back(std::move(m));
  } else {
    ++run.messagesDropped;
  }
}
