// job_check.cpp - keys no phase reads, ".CFG" numbers that are no numbers, and values a run cannot
// work with, found while a 3D cycle reads its job and reported through the job report.
#include "cycles/job_check.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cycles/cyc3d_keys.h"
#include "cycles/job_check_internal.h"
#include "cycles/rough_control.h"
#include "framework/cfg_reader.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/param_file.h"
#include "framework/param_keys.h"
#include "framework/param_list.h"
#include "framework/platform.h"

namespace {
// The keys whose value the POF's header writes alone, in a record of its own (pof_writer.cpp).
constexpr const char* kJobHeaderKeys[] = {"jobName",     "cycleType", "frameComment",
                                          "zeroPointID", "*JOBNAME",  "*CYCLETYPE"};

// Messages of the values a run cannot work with.
constexpr int kJobMsgStepTooSmall = 1008;      // "* Vertikales Zustellmaß ist zu klein angegeben"
constexpr int kJobMsgFolder = 1108;            // "* Fehler beim Schreiben der Zyklenausgaben"
constexpr int kJobMsgStepoverTooSmall = 1002;  // "* Horizontale Zustellung zu klein angegeben"

// One thing the reading found: a fault (the run fails) or a warning.
struct JobFinding {
  bool fault;
  int code;
  std::string text;
};
// The findings of the current run; at most kJobFindingsMax kept (more faults still fail).
constexpr std::size_t kJobFindingsMax = 40;
struct JobReport {
  std::vector<JobFinding> found;
  int faults = 0;
};
JobReport jobReport;
// Kept from the run's start while the report is sent in parts (each reader sends its own): the
// known keys named as the meaning of a misspelled key of the job source, and the keys refused.
std::vector<std::string> jobSuggestedKeys;
std::vector<std::string> jobRefusedKeys;
// The cycle whose job this run checks (set by the first check of its source): a message about a
// key the job does not give names its value as the default.
const CycleRecord* jobCycle = nullptr;

// Whether the job of jobCycle gives key (a ".CFG" key in any case); true without a job.
bool jobGivesKey(const char* key) {
  if (jobCycle == nullptr || key == nullptr) return true;
  if (key[0] == '*') return cfgListLast(jobCycle->cfgEntries, key) != nullptr;
  return parListLast(jobCycle->params, key) != nullptr;
}

// Where the text of a finding begins after its place "<file>:<line>: " (0 when it has none): the
// first ":<digits>: " in it.
std::size_t jobFindingBodyAt(const std::string& text) {
  for (std::size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
    std::size_t digits = at;
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
    if (digits < at && digits > 0 && text[digits - 1] == ':') return at + 2;
  }
  return 0;
}

// The key a finding's text names: "[<file>:<line>: ]<key> := <value>: ..." or
// "[<file>:<line>: ]<*KEY> <value>: ..."; empty when the text names none.
std::string jobFindingKey(const std::string& text) {
  const std::size_t assign = text.find(" := ");
  if (assign != std::string::npos) {
    const std::size_t where = text.rfind(": ", assign);
    return text.substr(where == std::string::npos ? 0 : where + 2,
                       assign - (where == std::string::npos ? 0 : where + 2));
  }
  const std::size_t body = text[0] == '*' ? 0 : jobFindingBodyAt(text);
  if (body < text.size() && text[body] == '*') {
    const std::size_t end = text.find_first_of(" :", body);
    return text.substr(body, end == std::string::npos ? std::string::npos : end - body);
  }
  return "";
}

void jobReportAdd(bool fault, int code, const char* text) {
  // One fault, one message: a key already refused this run (its text no number, say) is not
  // refused again for the value the reader put in its place, nor warned or noted of.
  if (text != nullptr) {
    try {
      const std::string key = jobFindingKey(text);
      if (!key.empty()) {
        for (const std::string& refused : jobRefusedKeys) {
          if (refused == key) return;
        }
        if (fault) jobRefusedKeys.push_back(key);
      }
    } catch (...) {
      // no memory to compare: the fault is reported as it is
    }
  }
  if (fault) ++jobReport.faults;
  if (jobReport.found.size() >= kJobFindingsMax) return;
  try {
    jobReport.found.push_back(JobFinding{fault, code, text != nullptr ? text : ""});
  } catch (...) {
    // no memory for the text: a fault still counts
  }
}

// Tries to create a file in folder; "" when one can be created (and is removed again), else why
// not. The probe is made only once the way to the folder is judged (platProbeFolder): a folder
// another user could turn gets none, and its refusal is left to the making of the run's folder,
// which names it.
std::string jobFolderProblem(const char* folder) {
  const std::string dir = folder == nullptr || folder[0] == '\0' || folder[0] == ' ' ? "." : folder;
  const int kind = platPathKind(dir.c_str());
  if (kind == kPlatNoFile) return std::strerror(errno != 0 ? errno : ENOENT);
  if (kind == kPlatRegularFile) return "a file, not a folder";
  char why[512];
  errno = 0;
  const int probed = platProbeFolder(dir.c_str(), why, sizeof why);
  if (probed == 1 || probed == kPlatPlaceRefused) return "";
  return std::strerror(errno != 0 ? errno : EACCES);
}

bool jobFrameworkKnows(std::span<const ParKnownKey> keys, const char* name, bool ignoreCase) {
  for (const ParKnownKey& k : keys) {
    if (parKeyMatches(k, name, ignoreCase)) return true;
  }
  return false;
}

// A key that no phase reads: a fault in the job's own source (a misspelled key would leave its
// value unused), a warning elsewhere. The text names the file and line where one set it.
void jobUnknownKey(const char* name, const ParNearestKey& nearest, bool fault) {
  const char* where = parEntryWhere(name);
  std::string text =
      (where != nullptr ? std::string(where) + ": " : std::string()) + name + ": not a parameter";
  if (!nearest.best().empty()) text += "; did you mean " + nearest.best() + "?";
  if (fault && !nearest.best().empty()) jobSuggestedKeys.push_back(nearest.best());
  if (fault) {
    jobFault(kMsgJobFault, text.c_str());
  } else {
    jobWarning(text.c_str());
  }
}

// The decimals that hold tolerance: the fewest from decimals on whose unit 10^-d is not coarser
// than it; kJobDecimalsMax + 1 when none up to kJobDecimalsMax does.
int jobDecimalsFor(double tolerance, int decimals) {
  for (int d = decimals; d <= kJobDecimalsMax; ++d) {
    // the unit of the last decimal, with room for the tolerance's own rounding in its text
    if (std::pow(10.0, -d) <= tolerance * (1.0 + 1e-9)) return d;
  }
  return kJobDecimalsMax + 1;
}

// A path as a message about a value shows it: within kJobPathShown characters (pathExcerpt), so
// that what the message says after it stays within its record (519 characters).
constexpr std::size_t kJobPathShown = 120;
std::string jobPathShown(const char* path) {
  char shown[kJobPathShown + 1];
  pathExcerpt(shown, sizeof shown, path, kJobPathShown);
  return shown;
}
}  // namespace

std::string jobNumberText(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

std::string jobRoundText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string jobKeyValue(const char* key, const std::string& value) {
  const char* where = parEntryWhere(key);
  return (where != nullptr ? std::string(where) + ": " : std::string()) + key +
         (key[0] == '*' ? " " : " := ") + value +
         (where == nullptr && !jobGivesKey(key) ? " (its default)" : "");
}

std::string jobWhereKeyValue(const char* key, const std::string& value) {
  return jobKeyValue(key, value);
}

std::string jobSourceKeyText(const CycleRecord* cycle, const char* cfgKey,
                             std::initializer_list<const char*> pcfKeys) {
  if (cycle == nullptr || cfgKey == nullptr) return cfgKey != nullptr ? cfgKey : "";
  if (cycle->sourceIsCfg == 1) {
    const char* name = jobCfgName(cycle, cfgKey);
    const char* value = parListLastValue(cycle->cfgEntries, name);
    return value != nullptr ? jobKeyValue(name, value) : std::string(name) + " (its default)";
  }
  for (const char* key : pcfKeys) {
    if (const char* value = parListLastValue(cycle->params, key)) {
      return jobWhereKeyValue(key, value);
    }
  }
  return pcfKeys.size() > 0 ? std::string(*pcfKeys.begin()) + " (its default)" : cfgKey;
}

bool jobWholeNumber(const char* text, double* out) { return cfgWholeNumber(text, out); }

void jobFault(int code, const char* text) { jobReportAdd(true, code, text); }
void jobWarning(const char* text) { jobReportAdd(false, kMsgJobWarning, text); }
void jobNote(int code, const char* text) { jobReportAdd(false, code, text); }

int jobReportSend(CycleRecord* cycle) {
  const int faults = jobReport.faults;
  JobReport report;
  report.found.swap(jobReport.found);
  jobReport = JobReport{};
  for (const JobFinding& f : report.found) msgSendJobMessage(cycle, f.code, f.text.c_str());
  return faults;
}

void jobReportReset() {
  jobReport = JobReport{};
  jobSuggestedKeys.clear();
  jobRefusedKeys.clear();
  jobCycle = nullptr;
}

void jobKeyCovered(const char* key) {
  if (key == nullptr || jobKeyRefused(key)) return;
  try {
    jobRefusedKeys.emplace_back(key);
  } catch (...) {
    // no memory: the key may be refused twice
  }
}

bool jobKeyRefused(const char* key) {
  if (key == nullptr) return false;
  for (const std::string& k : jobRefusedKeys) {
    if (k == key) return true;
  }
  return false;
}

bool jobKeySuggested(const char* key) {
  if (key == nullptr) return false;
  for (const std::string& k : jobSuggestedKeys) {
    if (k == key) return true;
  }
  return false;
}

void jobCheckSourceKeys(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  jobCycle = cycle;
  try {
    const char* language = parListLastValue(cycle->params, "SystemLanguage");
    unsigned polls = 0;
    for (const ParamNode* n = cycle->params; n != nullptr; n = n->next) {
      if (msgReadPoll(&polls)) break;  // a stop: a job of many lines is not checked to its end
      if (n->name == nullptr) continue;
      if (n->kind != kParKindSource && n->kind != kParKindDefinition) continue;
      bool known = language != nullptr && std::strcmp(n->name, language) == 0;
      for (const char* key : kCyc3dKeys) known = known || std::strcmp(key, n->name) == 0;
      known = known || jobFrameworkKnows(parFrameworkKeys(), n->name, false);
      if (known) continue;
      ParNearestKey nearest(n->name);
      for (const char* key : kCyc3dKeys) nearest.offer(key);
      for (const ParKnownKey& k : parFrameworkKeys()) nearest.offer(k);
      jobUnknownKey(n->name, nearest, n->kind == kParKindSource);
    }
  } catch (...) {
    // no memory for a warning: the key goes unreported, the run is not changed by it
  }
  if (msgReadStopped()) return;  // the run stops: its other checks would tell it nothing
  jobCheckKeyRanges(cycle);
  jobCheckKeptTexts(cycle);
}

void jobCheckKeptTexts(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  const bool cfg = cycle->sourceIsCfg == 1;
  try {
    const ParamNode* list = cfg ? cycle->cfgEntries : cycle->params;
    for (const ParamNode* n = list; n != nullptr; n = n->next) {
      if (n->name == nullptr || n->value == nullptr) continue;
      if (!cfg && n->kind != kParKindSource) continue;  // the job's own entries
      const std::size_t key = std::strlen(n->name);
      const std::size_t value = std::strlen(n->value);
      // the echo's text: "<key>":="<value>", or <key> <value>
      const std::size_t around = cfg ? 1 : 6;
      if (key + around + value <= kJobRecordTextMax) continue;
      const std::size_t kept =
          kJobRecordTextMax > key + around ? kJobRecordTextMax - key - around : 0;
      const bool header = std::any_of(std::begin(kJobHeaderKeys), std::end(kJobHeaderKeys),
                                      [n](const char* h) { return strcasecmp(h, n->name) == 0; });
      std::string held =
          "the POF keeps its first " + std::to_string(kept) + " in its echo of the job";
      if (header) {
        held = (value <= kJobRecordTextMax
                    ? std::string("the POF's header keeps it whole")
                    : "the POF keeps its first " + std::to_string(kJobRecordTextMax) +
                          " in its header") +
               ", " + std::to_string(kept) + " in its echo of the job";
      }
      const char* where = parEntryWhere(n->name);
      jobWarning(((where != nullptr ? std::string(where) + ": " : std::string()) + n->name +
                  ": a text of " + std::to_string(value) +
                  " characters, more than a POF record holds: " + held)
                     .c_str());
    }
  } catch (...) {
    // no memory for a warning: the text is cut as before, the run is not changed by it
  }
}

void jobCheckCfgEntries(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  jobCycle = cycle;
  try {
    unsigned polls = 0;
    for (const ParamNode* n = cycle->cfgEntries; n != nullptr; n = n->next) {
      if (msgReadPoll(&polls)) break;  // a stop: a job of many lines is not checked to its end
      if (n->name == nullptr) continue;
      const ParamKeyword* k = cfgKeyword(n->name);
      if (k == nullptr) {
        if (jobFrameworkKnows(parFrameworkCfgKeys(), n->name, true)) {
          // the tool description's numbers, as a keyword's below
          const char* what = cfgFrameworkKeyUnit(n->name) != nullptr
                                 ? cfgValueProblem(kParTypeDouble, n->value)
                                 : nullptr;
          if (what != nullptr) {
            jobFault(
                kMsgJobFault,
                (jobKeyValue(n->name, n->value != nullptr ? n->value : "") + ": " + what).c_str());
          }
          continue;
        }
        ParNearestKey nearest(n->name);
        for (const ParamKeyword* t = parKeywordTable(); t->key != nullptr; ++t)
          nearest.offer(t->key);
        for (const ParKnownKey& f : parFrameworkCfgKeys()) nearest.offer(f);
        jobUnknownKey(n->name, nearest, false);
        continue;
      }
      const std::string value = n->value != nullptr ? n->value : "";
      if (const char* what = cfgValueProblem(k->type, n->value)) {
        jobFault(kMsgJobFault, (jobKeyValue(n->name, value) + ": " + what).c_str());
      }
    }
  } catch (...) {
  }
  if (msgReadStopped()) return;  // the run stops: its other checks would tell it nothing
  jobCheckKeyRanges(cycle);
  jobCheckKeptTexts(cycle);
}

bool jobToolDiameterInRange(double diameter) {
  return diameter >= kJobToolDiameterMin && diameter <= kJobToolDiameterMax;
}

void jobRangeFault(const char* key, double value, const std::string& range) {
  jobFault(kMsgJobFault, (jobKeyValue(key, jobNumberText(value)) + ": must be " + range).c_str());
}

double jobToolSizeMost(double d) {
  return std::fmax(kJobToolSizeMaxDiameters * d, kJobToolSizeFloor);
}

namespace {

// The tool's diameter (its key's value a radius for "*FRRADIUS"): false when out of range.
bool jobToolDiameterCheck(const JobValues& v, const JobKeys& keys) {
  if (keys.tool == nullptr || jobToolDiameterInRange(v.toolDiameter)) return true;
  const bool radius = keys.tool[0] == '*';
  const double scale = radius ? 0.5 : 1.0;
  jobRangeFault(keys.tool, v.toolValue,
                "from " + jobRoundText(scale * kJobToolDiameterMin) + " to " +
                    jobRoundText(scale * kJobToolDiameterMax) +
                    (radius ? " (a tool diameter from " + jobNumberText(kJobToolDiameterMin) +
                                  " to " + jobNumberText(kJobToolDiameterMax) + ")"
                            : std::string()));
  return false;
}

// The depth below the stock's top: at most the tool's size; a bottom not above the top.
void jobDepthCheck(const JobValues& v, const JobKeys& keys) {
  // a top that is no number, or refused, is its own key's fault: a range from it would say nothing
  if (keys.depth == nullptr || !std::isfinite(v.surface) || jobKeyRefused(keys.surface)) return;
  const double most = jobToolSizeMost(v.toolDiameter);
  // A depth below the smallest step leaves the levels no room: at 0 the step was limited to 0 and
  // the run failed as "no free memory". (The slack keeps a depth equal to the least, as the
  // difference of two heights rounds it, in range.)
  const double least = kJobStepMinDiameters * v.toolDiameter;
  const double slack = 1e-12 * std::fmax(1.0, std::fabs(v.surface));
  const std::string leastWhy = "the smallest step, " + jobNumberText(kJobStepMinDiameters) +
                               " tool diameters: no level lies within a smaller depth";
  if (keys.depth[0] != '*') {
    if (std::fabs(v.depthValue) + slack >= least && std::fabs(v.depthValue) <= most) return;
    jobRangeFault(keys.depth, v.depthValue,
                  "from " + jobRoundText(least) + " to " + jobRoundText(most) +
                      " in size (at least " + leastWhy + "; at most the tool's size)");
    return;
  }
  if (v.depth + slack >= least && v.depth <= most) return;
  jobRangeFault(keys.depth, v.depthValue,
                "from " + jobRoundText(v.surface - most) + " to " +
                    jobRoundText(v.surface - least) + " (at least " + jobRoundText(least) +
                    " below " + keys.surface + " " + jobNumberText(v.surface) + ", " + leastWhy +
                    "; and at most " + jobRoundText(most) + " below it: the tool's size)");
}

}  // namespace

void jobCheckValues(const JobValues& v, const JobKeys& keys) {
  try {
    const bool toolInRange = jobToolDiameterCheck(v, keys);
    if (toolInRange) {
      jobDepthCheck(v, keys);
      const double least = kJobStepMinDiameters * v.toolDiameter;
      if (keys.maxStep != nullptr && !(v.maxStep >= least)) {
        jobRangeFault(keys.maxStep, v.maxStep,
                      "at least " + jobRoundText(least) + " (" +
                          jobNumberText(kJobStepMinDiameters) + " tool diameters)");
      }
    }
    const double stepMin = kJobStepMinDiameters * v.toolDiameter;
    if (!toolInRange) {
      // the step is measured in tool diameters: the tool's own fault says what is wrong
    } else if (!(v.infeedDepth > 0.0)) {
      jobFault(kJobMsgStepTooSmall, (jobKeyValue(keys.infeedDepth, jobNumberText(v.infeedDepth)) +
                                     ": the depth of a step must be greater than 0")
                                        .c_str());
    } else if (v.infeedDepth < stepMin) {
      jobFault(kJobMsgStepTooSmall,
               (jobKeyValue(keys.infeedDepth, jobNumberText(v.infeedDepth)) +
                ": the depth of a step must be at least " + jobNumberText(stepMin) + " (" +
                jobNumberText(kJobStepMinDiameters) + " tool diameters)")
                   .c_str());
    } else if (!jobKeyRefused(keys.surface) && !jobKeyRefused(keys.depth) &&
               std::fabs(v.depth) / v.infeedDepth > kJobLevelsMax) {
      // (a depth from a refused top or bottom is no depth the job gave)
      jobFault(kJobMsgStepTooSmall,
               (jobKeyValue(keys.infeedDepth, jobNumberText(v.infeedDepth)) + ": more than " +
                std::to_string(static_cast<long>(kJobLevelsMax)) + " levels over a depth of " +
                jobNumberText(std::fabs(v.depth)))
                   .c_str());
    }
    const std::size_t folderLength = v.folder != nullptr ? std::strlen(v.folder) : 0;
    const std::string problem =
        folderLength > kJobFolderLengthMax ? std::string() : jobFolderProblem(v.folder);
    if (folderLength > kJobFolderLengthMax) {
      jobFault(kJobMsgFolder,
               (jobKeyValue(keys.folder, jobPathShown(v.folder)) + ": a folder of " +
                std::to_string(folderLength) + " characters: the run's files in it would have " +
                "paths longer than the system takes (" + std::to_string(kPathTextSize - 1) +
                " characters); a folder of at most " + std::to_string(kJobFolderLengthMax))
                   .c_str());
    } else if (!problem.empty()) {
      jobFault(kJobMsgFolder, (jobKeyValue(keys.folder, v.folder != nullptr ? v.folder : "") +
                               ": no temporary file can be written there: " + problem)
                                  .c_str());
    }
    const int decimals = numPrecision();
    const int needed = jobDecimalsFor(v.tolerance, decimals);
    const std::string tol = jobKeyValue(keys.tolerance, jobNumberText(v.tolerance));
    const double finest = std::fmax(kJobToleranceMinDiameters * v.toolDiameter, kJobToleranceMin);
    // (with room for the rounding of the limit's own product)
    if (toolInRange && needed <= kJobDecimalsMax && v.tolerance < finest * (1.0 - 1e-9)) {
      jobFault(kMsgJobFault,
               (tol + ": finer than " + jobRoundText(finest) +
                ", which the roughing does not hold (" + jobNumberText(kJobToleranceMinDiameters) +
                " tool diameters, at least " + jobNumberText(kJobToleranceMin) + ")")
                   .c_str());
    } else if (needed > kJobDecimalsMax) {
      jobFault(kMsgJobFault, (tol + ": finer than the output's " + std::to_string(kJobDecimalsMax) +
                              " decimals can hold")
                                 .c_str());
    } else if (needed > decimals) {
      numSetPrecision(needed);
      jobWarning((tol + ": finer than the output's " + std::to_string(decimals) +
                  " decimals; the output is written with " + std::to_string(needed))
                     .c_str());
    }
    const double height = std::fmax(kJobClearanceMaxDiameters * v.toolDiameter, kJobToolSizeFloor);
    if (toolInRange && !jobKeyRefused(keys.surface) && v.clearancePlane - v.surface > height) {
      jobFault(kMsgJobFault,
               (jobKeyValue(keys.clearancePlane, jobNumberText(v.clearancePlane)) + ": more than " +
                jobNumberText(height) + " above the stock's top " + jobNumberText(v.surface) +
                " (" + jobNumberText(kJobClearanceMaxDiameters) + " tool diameters, at least " +
                jobNumberText(kJobToolSizeFloor) + ")")
                   .c_str());
    }
    const char* source = parLoadedSource();
    if (v.model != nullptr && source != nullptr && platSameFile(v.model, source) == 1) {
      jobFault(kMsgJobFault,
               (jobKeyValue(keys.model, v.model) + ": the job source itself, not a surface model")
                   .c_str());
    }
  } catch (...) {
  }
}

void jobCheckTechnology(const JobTechnology& v, const JobTechnologyKeys& keys) {
  try {
    const std::string feeds = "above 0 and at most " + jobNumberText(kJobFeedMax) + " per minute";
    const std::pair<const char*, double> feed[] = {{keys.planeFeed, v.planeFeed},
                                                   {keys.plungeFeed, v.plungeFeed},
                                                   {keys.reducedFeed, v.reducedFeed}};
    for (const auto& [key, value] : feed) {
      if (key != nullptr && !(value > 0.0 && value <= kJobFeedMax)) {
        jobRangeFault(key, value, feeds);
      }
    }
    if (keys.spindleSpeed != nullptr &&
        !(v.spindleSpeed > 0.0 && v.spindleSpeed <= kJobSpindleMax)) {
      const std::string range =
          "above 0 and at most " + jobNumberText(kJobSpindleMax) + " revolutions per minute";
      jobRangeFault(keys.spindleSpeed, v.spindleSpeed, range);
    }
    const double most = jobToolSizeMost(v.toolDiameter);
    if (keys.clearanceDistance != nullptr &&
        !(v.clearanceDistance >= 0.0 && v.clearanceDistance <= most)) {
      jobRangeFault(keys.clearanceDistance, v.clearanceDistance,
                    "from 0 to " + jobRoundText(most) +
                        " (the safety distance above the material; the tool's size)");
    }
  } catch (...) {
  }
}

void jobCheckStepover(double stepover, double toolDiameter, const char* key) {
  jobCheckStepoverBy(stepover, toolDiameter, key, stepover, false);
}

void jobCheckStepoverBy(double stepover, double toolDiameter, const char* key, double keyValue,
                        bool factor) {
  if (!jobToolDiameterInRange(toolDiameter) || key == nullptr) return;
  const double least = kJobStepoverMinDiameters * toolDiameter;
  const double most = std::fmax(kJobStepoverMaxDiameters * toolDiameter, kJobToolSizeFloor);
  if (stepover >= least && stepover <= most) return;
  try {
    if (!(stepover <= most)) {
      const std::string range =
          factor
              ? "at most " + jobRoundText(most / toolDiameter) + " tool diameters"
              : "at most " + jobRoundText(most) + " (" + jobNumberText(kJobStepoverMaxDiameters) +
                    " tool diameters, at least " + jobNumberText(kJobToolSizeFloor) + ")";
      jobRangeFault(key, keyValue, range + ": a stepover beyond any part the tool can cut");
      return;
    }
    jobFault(
        kJobMsgStepoverTooSmall,
        (jobKeyValue(key, jobNumberText(keyValue)) + ": the stepover must be at least " +
         jobNumberText(least) + " (" + jobNumberText(kJobStepoverMinDiameters) + " tool diameters)")
            .c_str());
  } catch (...) {
  }
}

const char* jobCfgName(const CycleRecord* cycle, const char* key) {
  const char* twin = parTwinKey(key);
  const char* name = key;
  for (const ParamNode* n = cycle->cfgEntries; n != nullptr; n = n->next) {
    if (n->name == nullptr) continue;
    if (strcasecmp(n->name, key) == 0 || (twin != nullptr && strcasecmp(n->name, twin) == 0)) {
      name = n->name;
    }
  }
  return name;
}

bool jobCfgGiven(const CycleRecord* cycle, const char* key) {
  const char* twin = parTwinKey(key);
  for (const ParamNode* n = cycle->cfgEntries; n != nullptr; n = n->next) {
    if (n->name == nullptr) continue;
    if (strcasecmp(n->name, key) == 0 || (twin != nullptr && strcasecmp(n->name, twin) == 0)) {
      return true;
    }
  }
  return false;
}

void jobCheckIgnoredKeys(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  try {
    for (const ParamNode* n = cycle->cfgEntries; n != nullptr; n = n->next) {
      if (n->name == nullptr || strcasecmp(n->name, "*STEP_MIN") != 0) continue;
      jobWarning((jobKeyValue(n->name, n->value != nullptr ? n->value : "") +
                  ": has no effect; the moves are thinned to half the machining tolerance "
                  "(*PRECISION)")
                     .c_str());
      break;
    }
    // The report lines of a run (its stop code and run time) go to the report file of the current
    // folder whatever "*REPORT" names: a job that names another file would look for them there.
    const char* report = parGlobalBlock()->report;
    const bool own =
        std::strcmp(report, kRoughReportFile) == 0 ||
        (std::strncmp(report, "./", 2) == 0 && std::strcmp(report + 2, kRoughReportFile) == 0);
    if (report[0] != '\0' && !own && jobCfgGiven(cycle, "*REPORT")) {
      jobWarning((jobKeyValue(jobCfgName(cycle, "*REPORT"), report) +
                  ": names no file the run writes; its report lines " +
                  "(the stop code and the run time) go to " + kRoughReportFile +
                  " in the current folder")
                     .c_str());
    }
  } catch (...) {
  }
}

namespace {
// A file a key names that its reader would give up on in silence: a warning naming the key, the
// file and why.
void jobNamedInputCheck(const CycleRecord* cycle, const char* key, const char* path) {
  if (path == nullptr || path[0] == '\0' || path[0] == ' ') return;
  const char* why = platInputProblem(path);
  if (why == nullptr) return;
  jobWarning((jobKeyValue(jobCfgName(cycle, key), path) + ": cannot be read: " + why +
              "; the run goes on without it")
                 .c_str());
}
}  // namespace

void jobCheckNamedInputs(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  const GlobalParams& g = *parGlobalBlock();
  try {
    if (g.macroStart == 100) jobNamedInputCheck(cycle, "*MACRO_SNAME", g.macroSname);
    if (g.macroEnd == 100) jobNamedInputCheck(cycle, "*MACRO_ENAME", g.macroEname);
    if (g.segSyncOk != 0) jobNamedInputCheck(cycle, "*SEG_SYNC", g.segSync);
  } catch (...) {
  }
}

void jobCheckCfgBoundary(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  const GlobalParams& g = *parGlobalBlock();
  if (g.boundStrategy == 1 || g.boundary[0] == '\0' || g.boundary[0] == ' ') return;
  if (platPathKind(g.boundary) != kPlatOtherFile) return;
  try {
    jobFault(kMsgJobFault,
             (jobKeyValue(jobCfgName(cycle, "*BOUNDARY"), g.boundary) + ": " + kPlatNotRegularWhy)
                 .c_str());
  } catch (...) {
  }
}

namespace {
// The ".CFG" feeds beside the three of jobCheckTechnology: the full-cut feed as they are; the
// approach, retract and link feeds 0 (the feed of the move) or in the feeds' range.
void jobCheckCfgFeeds(const CycleRecord* cycle) {
  const GlobalParams& g = *parGlobalBlock();
  try {
    jobCheckTechnology({g.vvorschub, 0, 0, 0, 0, 0},
                       {jobCfgName(cycle, "*VVORSCHUB"), nullptr, nullptr, nullptr, nullptr});
    const std::pair<const char*, double> feeds[] = {{"*MACRO_SFEED", g.macroSfeed},
                                                    {"*MACRO_EFEED", g.macroEfeed},
                                                    {"*MACRO_LFEED", g.macroLfeed}};
    for (const auto& [key, value] : feeds) {
      if (value >= 0.0 && value <= kJobFeedMax) continue;
      jobRangeFault(
          jobCfgName(cycle, key), value,
          "from 0 (the feed of the move) to " + jobNumberText(kJobFeedMax) + " per minute");
    }
  } catch (...) {
  }
}
}  // namespace

namespace {
// The note in parts of at most kJobNoteTextMax characters (a message record holds no more), each
// cut between two keys.
constexpr std::size_t kJobNoteTextMax = 300;
void jobNoteInchText(const char* unitKey, const std::string& list) {
  std::size_t at = 0;
  bool first = true;
  while (at < list.size()) {
    const std::string head =
        std::string(unitKey) + ": length defaults taken as inches" + (first ? ": " : ", more: ");
    std::size_t end = list.size();
    if (head.size() + (end - at) > kJobNoteTextMax) {
      const std::size_t cut = list.rfind(", ", at + (kJobNoteTextMax - head.size()));
      end = cut != std::string::npos && cut > at ? cut : list.size();
    }
    jobReportAdd(false, kJobMsgInchDefaults, (head + list.substr(at, end - at)).c_str());
    at = end < list.size() ? end + 2 : end;
    first = false;
  }
}

// Adds "<key> <value>" of a length default a ".CFG" job took to the list (a std::string).
void jobCfgLengthTaken(const char* key, const char* value, void* context) {
  // Derived lengths, and defaults that mark "not set" rather than a length (no largest
  // clearance distance, the pocketing's own inner tolerance, no start point).
  static constexpr const char* kDerived[] = {
      "*AUFLMAX",        "*AUFLMIN",         "*STEP_MIN", "*COLL_TOLERANCE",
      "*MAX_CLEAR_DIST", "*POCK_TOL_INTERN", "*STARTPT"};
  for (const char* d : kDerived) {
    if (strcasecmp(d, key) == 0) return;
  }
  auto* list = static_cast<std::string*>(context);
  try {
    *list += (list->empty() ? "" : ", ") + std::string(key) + " " + value;
  } catch (...) {
  }
}
}  // namespace

void jobNoteInchDefaults(const char* unitKey, std::span<const JobLengthTaken> taken) {
  try {
    std::string list;
    for (const JobLengthTaken& t : taken) {
      list += (list.empty() ? "" : ", ") + std::string(t.key) + " " + jobNumberText(t.value);
    }
    jobNoteInchText(unitKey != nullptr ? unitKey : "", list);
  } catch (...) {
  }
}

void jobCheckRetractPlane(double retractPlane, double surface, double toolDiameter,
                          const char* key) {
  // a refused top is no measure (its own fault says it)
  if (key == nullptr || !jobToolDiameterInRange(toolDiameter) || !std::isfinite(surface) ||
      jobKeyRefused("surface")) {
    return;
  }
  const double least = surface - jobToolSizeMost(toolDiameter);
  if (retractPlane >= least && std::isfinite(retractPlane)) return;
  try {
    jobRangeFault(key, retractPlane,
                  "at least " + jobRoundText(least) + " (at most " +
                      jobRoundText(jobToolSizeMost(toolDiameter)) +
                      " below the stock's top surface " + jobNumberText(surface) +
                      ": the tool's size)");
  } catch (...) {
  }
}

bool jobCheckDecimals(const char* text, const char* key, int* out) {
  double v = 0;
  if (text != nullptr && jobWholeNumber(text, &v) && v == std::trunc(v) && v >= 1 &&
      v <= kJobDecimalsMax) {
    *out = static_cast<int>(v);
    return true;
  }
  try {
    jobFault(kMsgJobFault, (jobKeyValue(key, text != nullptr ? text : "") +
                            ": must be a whole number of decimals from 1 to " +
                            std::to_string(kJobDecimalsMax) + " (the output's)")
                               .c_str());
  } catch (...) {
  }
  return false;
}

namespace {
// A switch of a ".CFG" job and the choices it takes, as its message names them.
struct JobSwitch {
  const char* key;
  std::initializer_list<int> values;
  const char* choices;
};
const JobSwitch kJobSwitches[] = {
    {"*STEP_STRATEGY", {0, 1}, "0 or 1 (0 z-level, 1 pocket)"},
    {"*BEARBEITRICHT", {1, 2, 3}, "1, 2 or 3 (axis-parallel along x, along y, contour-parallel)"},
    {"*STEP_MODE", {0, 2, 3}, "0, 2 or 3 (off, auto, optimized)"},
};
}  // namespace

void jobCheckCfgSwitches(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  try {
    for (const JobSwitch& sw : kJobSwitches) {
      const char* name = jobCfgName(cycle, sw.key);
      const char* text = parListLastValue(cycle->cfgEntries, name);
      if (text == nullptr) continue;
      double v = 0;
      // a text that is no whole number is the entry check's fault
      if (!jobWholeNumber(text, &v) || v != std::trunc(v)) continue;
      bool known = false;
      for (int ok : sw.values) known = known || v == ok;
      if (known) continue;
      jobFault(kMsgJobFault,
               (jobKeyValue(name, jobNumberText(v)) + ": must be " + sw.choices).c_str());
    }
  } catch (...) {
  }
}

int jobCheckCfgRun(CycleRecord* cycle) {
  if (cycle == nullptr) return 0;
  jobCheckCfgEntries(cycle);
  // The run stops: the checks of its values, each a walk of a long job's lines, would tell it
  // nothing (the findings so far are sent).
  if (msgReadStopped()) return jobReportSend(cycle);
  const GlobalParams& g = *parGlobalBlock();
  jobCheckValues(
      {g.vertzustel, g.oberfl - g.tief, 2.0 * g.frradius, g.tmpDir, g.precision, g.approx,
       g.sichebene, g.oberfl, g.frradius, g.tief, g.stepMax},
      {jobCfgName(cycle, "*VERTZUSTEL"), jobCfgName(cycle, "*TMP_DIR"),
       jobCfgName(cycle, "*PRECISION"), jobCfgName(cycle, "*APPROX"),
       jobCfgName(cycle, "*SICHEBENE"), jobCfgName(cycle, "*FRRADIUS"),
       // the depth the job gives: its defaults (10000 down to -10000) stay as they were
       jobCfgGiven(cycle, "*TIEF") || jobCfgGiven(cycle, "*OBERFL") ? jobCfgName(cycle, "*TIEF")
                                                                    : nullptr,
       jobCfgName(cycle, "*OBERFL"), jobCfgName(cycle, "*STEP_MAX")});
  jobCheckTechnology(
      {g.xvorschub, g.zvorschub, g.rvorschub, g.drehzahl, g.sichdist, 2.0 * g.frradius},
      {jobCfgName(cycle, "*XVORSCHUB"), jobCfgName(cycle, "*ZVORSCHUB"),
       jobCfgName(cycle, "*RVORSCHUB"), jobCfgName(cycle, "*DREHZAHL"),
       jobCfgName(cycle, "*SICHDIST")});
  jobCheckCfgFeeds(cycle);
  jobCheckPlacement(cycle);
  if (g.planesOnly != 0 && g.stepMode != 3) {
    try {
      jobFault(
          kMsgJobFault,
          (jobKeyValue(jobCfgName(cycle, "*PLANES_ONLY"), std::to_string(g.planesOnly)) +
           ": only with *STEP_MODE 3, whose first pass finds the flat areas; with *STEP_MODE " +
           std::to_string(g.stepMode) + " it would change nothing")
              .c_str());
    } catch (...) {
    }
  }
  jobCheckToolValues(cycle);
  jobCheckIgnoredKeys(cycle);
  jobCheckNamedInputs(cycle);
  jobCheckCfgBoundary(cycle);
  if (g.inch != 0) {
    try {
      std::string list;
      parForEachLengthTaken(cycle->cfgEntries, jobCfgLengthTaken, &list);
      jobNoteInchText(jobKeyValue(jobCfgName(cycle, "*INCH"), std::to_string(g.inch)).c_str(),
                      list);
    } catch (...) {
    }
  }
  return jobReportSend(cycle);
}
