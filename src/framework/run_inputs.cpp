// run_inputs.cpp - the files a run reads by the names its job gives, noted with their identity
// before the run writes anything, and the question every named output asks of them before it is
// written (run_inputs.h tells why).
#include "framework/run_inputs.h"

#include <errno.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/cfg_reader.h"
#include "framework/global_params.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "framework/platform.h"

namespace {

// One file the run reads: the words that name it, the path it is reached by and its identity
// when it was noted.
struct RunInput {
  std::string said;
  std::string way;
  PlatFileId id;
};

struct RunInputsState {
  const CycleRecord* owner = nullptr;  // the run that noted first; null: nothing noted
  std::vector<RunInput> files;
};
RunInputsState runInputs;

// The keys of a parameter source that the framework itself reads as files, each with its reader:
// the bypass file (phase runner), the tool's contour (tool description) and the information
// phases' language files (kernel).
constexpr const char* kRunFrameworkFileKeys[] = {"POFbypass", "toolContour", "parameters",
                                                 "algorithm", "layers"};

// The ".CFG" keys of the "file" unit that name what the run writes, not what it reads.
constexpr const char* kRunOutputCfgKeys[] = {"*APT", "*REPORT"};

// Notes path (as the readers take it: also under the home folder where it begins with '~') with
// the words said, when it names a file.
void runNoteFile(const std::string& said, const char* path) {
  if (path == nullptr || path[0] == '\0') return;
  std::vector<std::string> ways{path};
  if (path[0] == '~' && platHomeDir() != nullptr) ways.push_back(parHomePath(path));
  for (const std::string& way : ways) {
    PlatFileId id;
    if (platFileIdOf(way.c_str(), &id) == 1) runInputs.files.push_back(RunInput{said, way, id});
  }
}

// The words of a file an entry names: "the file <key> names (<where>: <key> := <value>)", a ".CFG"
// key with a blank in place of " := ".
std::string runEntryWords(const char* key, const char* value) {
  const char* where = parEntryWhere(key);
  return std::string("the file ") + key + " names (" +
         (where != nullptr ? std::string(where) + ": " : std::string()) + key +
         (key[0] == '*' ? " " : " := ") + value + ")";
}

// Whether key is a ".CFG" keyword the notes call a file that the run reads; its row in *row.
bool runCfgInputKey(const char* key, const ParamKeyword** row) {
  if (key == nullptr || key[0] != '*') return false;
  for (const char* out : kRunOutputCfgKeys) {
    if (strcasecmp(out, key) == 0) return false;
  }
  *row = cfgKeyword(key);
  const char* unit = *row != nullptr ? parKeywordUnit(*row) : nullptr;
  return unit != nullptr && std::strcmp(unit, "file") == 0;
}

// The value a ".CFG" row takes of a line's text: the first word for a row read as a word, the
// whole text (leading blanks aside) otherwise.
std::string runCfgValue(const ParamKeyword* row, const char* text) {
  const char* at = text + std::strspn(text, " \t");
  if (row->readKind != kParReadWord) return at;
  return std::string(at, std::strcspn(at, " \t"));
}

// Notes the entries of list (each the last of its key in list order) whose key names a file the
// run reads: one of keys, or a ".CFG" file keyword. fromFiles: only entries a file gave.
void runNoteEntries(const ParamNode* list, std::span<const char* const> keys, bool fromFiles) {
  // the last entry of a key (any case for a ".CFG" key) is the one the run takes
  std::vector<const ParamNode*> last;
  if (parListLastEntries(list, ParNameCase::kStarredAnyCase, &last) != 1) return;
  for (const ParamNode* n : last) {
    if (n->value == nullptr) continue;
    if (fromFiles && n->kind != kParKindDefinition && n->kind != kParKindSource) continue;
    const ParamKeyword* row = nullptr;
    if (runCfgInputKey(n->name, &row)) {
      const std::string value = runCfgValue(row, n->value);
      runNoteFile(runEntryWords(n->name, value.c_str()), value.c_str());
      continue;
    }
    for (const char* key : keys) {
      if (std::strcmp(key, n->name) == 0) {
        runNoteFile(runEntryWords(n->name, n->value), n->value);
        break;
      }
    }
  }
}

void runInputsNoteAll(const CycleRecord* cycle, std::span<const char* const> keys) {
  // A record that notes again begins anew (its earlier run was not ended through the runner).
  if (runInputs.owner == nullptr || runInputs.owner == cycle) {
    runInputs.files.clear();
    runInputs.owner = cycle;
  }
  if (const char* source = parLoadedSource()) {
    runNoteFile(std::string("the job source ") + source, source);
  }
  if (cycle->sourceIsCfg != 1 && cycle->id != nullptr) {
    const std::string def = std::string(cycle->id) + ".def";
    runNoteFile("the cycle's definition file " + def, def.c_str());
  }
  std::vector<const char*> all(std::begin(kRunFrameworkFileKeys), std::end(kRunFrameworkFileKeys));
  all.insert(all.end(), keys.begin(), keys.end());
  // The message file of the language the job names: "SystemLanguage := english" and
  // "english := <file>".
  const char* language = parListLastValue(cycle->params, "SystemLanguage");
  if (language != nullptr) all.push_back(language);
  runNoteEntries(cycle->params, all, true);
  runNoteEntries(cycle->cfgEntries, {}, false);
}
}  // namespace

void runInputsNote(const CycleRecord* cycle, std::span<const char* const> keys) {
  if (cycle == nullptr) return;
  try {
    runInputsNoteAll(cycle, keys);
  } catch (...) {
    // no memory for a note: what was noted stays, the rest is left out
  }
}

void runInputsEnd(const CycleRecord* cycle) {
  if (cycle == nullptr || cycle != runInputs.owner) return;
  runInputsResetState();
}

namespace {
// The judge of every named output's place (PlatPlaceJudge): whether the file of identity id is
// one of the noted inputs, the file noted or the one its path leads to now (a new version saved at
// the input's name is the user's input as much as the one the run read).
int runInputsJudge(const PlatFileId* id, char* why, std::size_t whySize) {
  if (why != nullptr && whySize > 0) why[0] = '\0';
  for (const RunInput& in : runInputs.files) {
    PlatFileId now;
    if (!platSameId(in.id, *id) &&
        (platFileIdOf(in.way.c_str(), &now) != 1 || !platSameId(now, *id))) {
      continue;
    }
    if (why != nullptr && whySize > 0) {
      std::snprintf(why, whySize, "one of the run's inputs, %s; name another output file",
                    in.said.c_str());
    }
    return 1;
  }
  return 0;
}
}  // namespace

int runInputsWrittenOver(const PlatPlace* place, char* why, std::size_t whySize) {
  if (why != nullptr && whySize > 0) why[0] = '\0';
  PlatFileId id;
  if (runInputs.files.empty() || platPlaceFileId(place, &id) != 1) return 0;
  return runInputsJudge(&id, why, whySize);
}

int runInputsPlaceOpen(const char* path, PlatPlace** place, char* why, std::size_t whySize) {
  const int opened = platPlaceOpen(path, place, why, whySize);
  if (opened != 1) return opened;
  if (runInputsWrittenOver(*place, why, whySize) == 0) {
    // judged again wherever the output is written: an input may be linked at its name meanwhile
    platPlaceSetJudge(*place, runInputsJudge);
    return opened;
  }
  platPlaceClose(*place);
  *place = nullptr;
  errno = EACCES;
  return kPlatPlaceRefused;
}

void runInputsResetState() { runInputs = RunInputsState{}; }
