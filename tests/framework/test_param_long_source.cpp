// Long job sources: the last line of each key found in one pass equals a walk per entry; the
// nearest known key found with its short cuts equals the full search; a job of many lines, of
// each shape a user could write, is read and checked in work linear in its lines (the list
// lookups counted at n and 4n lines); and a stop while a source is read ends the reading there
// and the run as stopped, with no fault of the source.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/cfg_reader.h"
#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/param_file.h"
#include "framework/param_keys.h"
#include "framework/param_list.h"
#include "framework/platform.h"
#include "qdmill/qdmill.h"
#include "support/temp_dir.h"

using ParamLongSourceRun = qdtest::TempDirTest;
using qdtest::writeFile;

namespace {

// The optimal string alignment distance over the whole table, letters in any case: the oracle of
// parKeyDistance and of the nearest key's short cuts.
int fullDistance(const std::string& a, const std::string& b) {
  const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int cost = low(a[i - 1]) == low(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The nearest candidate by the full search: the first of the least rank (a key that differs in
// case only before any misspelling) within the reach of a misspelling of the name's length.
std::string fullNearest(const std::string& name, const std::vector<std::string>& candidates) {
  const int reach = name.size() <= 4 ? 1 : name.size() <= 10 ? 2 : 3;
  std::string best;
  int bestRank = reach + 1;
  for (const std::string& c : candidates) {
    if (c == name) continue;
    const int d = fullDistance(name, c);
    const int rank = d == 0 ? -1 : d;
    if (rank < bestRank) {
      bestRank = rank;
      best = c;
    }
  }
  return best;
}

// A misspelling of key: a letter changed, left out, doubled or swapped with the next, the case of
// one changed, or digits added.
std::string misspell(const std::string& key, std::mt19937& rng) {
  std::string s = key;
  const auto at = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0 && !s.empty(); --edits) {
    const std::size_t i = at(s.size());
    switch (rng() % 6) {
      case 0: s[i] = static_cast<char>('a' + rng() % 26); break;
      case 1: s.erase(i, 1); break;
      case 2: s.insert(i, 1, s[i]); break;
      case 3:
        if (i + 1 < s.size()) std::swap(s[i], s[i + 1]);
        break;
      case 4: s[i] = static_cast<char>(s[i] ^ 0x20); break;
      default: s += std::to_string(rng() % 1000); break;
    }
  }
  return s;
}

}  // namespace

// The cheap short cuts of the nearest-key search (a candidate too far apart by its characters,
// a table given up beyond the best) name the key the full search names, for misspellings of
// the known keys of both sources, names in another case and names near none.
TEST(ParamLongSource, NearestKeyEqualsTheFullSearch) {
  std::vector<std::string> pcf;
  for (const ParKnownKey& k : parFrameworkKeys()) {
    if (k.form == ParKeyForm::kExact) pcf.emplace_back(k.name);
  }
  std::vector<std::string> cfg;
  for (const ParamKeyword* row = parKeywordTable(); row->key != nullptr; ++row) {
    cfg.emplace_back(row->key);
  }
  std::mt19937 rng(20261216);
  int suggested = 0;
  for (const std::vector<std::string>* keys : {&pcf, &cfg}) {
    for (int trial = 0; trial < 1500; ++trial) {
      const std::string& key = (*keys)[rng() % keys->size()];
      std::string name = trial % 10 == 9 ? std::string("zz") + std::to_string(rng()) : key;
      if (trial % 10 != 9) name = misspell(key, rng);
      if (trial % 10 == 8) {
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      }
      ParNearestKey nearest(name.c_str());
      for (const std::string& k : *keys) nearest.offer(k.c_str());
      const std::string expected = fullNearest(name, *keys);
      ASSERT_EQ(nearest.best(), expected) << name;
      if (!expected.empty()) ++suggested;
      if (trial % 50 == 0) {
        ASSERT_EQ(parKeyDistance(name.c_str(), key.c_str()), fullDistance(name, key)) << name;
      }
    }
  }
  EXPECT_GT(suggested, 1500) << "most misspellings find their key";
  // a name longer than the keys' short table
  const std::string longName(100, 'x');
  const std::string longOther = std::string(50, 'x') + "y" + std::string(60, 'x');
  EXPECT_EQ(parKeyDistance(longName.c_str(), longOther.c_str()), fullDistance(longName, longOther));
}

// The last entry of each name found in one pass is the one a walk per entry finds, in list order,
// for parameter names (exact) beside ".CFG" keys (any case), and for every name in any case.
TEST(ParamLongSource, LastEntriesEqualAWalkPerEntry) {
  const char* names[] = {"a", "A", "b", "*x", "*X", "*key", "*KEY", "*Key", "*y", "ab"};
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    ParamNode* list = nullptr;
    const int count = static_cast<int>(rng() % 25);
    for (int i = 0; i < count; ++i) {
      list = cfgListAppend(list, names[rng() % std::size(names)], std::to_string(i).c_str(), 21);
    }
    for (const ParNameCase mode : {ParNameCase::kStarredAnyCase, ParNameCase::kAnyCase}) {
      const auto same = [mode](const char* a, const char* b) {
        const bool anyCase = mode == ParNameCase::kAnyCase || a[0] == '*';
        return anyCase ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
      };
      std::vector<const ParamNode*> expected;
      for (const ParamNode* n = list; n != nullptr; n = n->next) {
        bool later = false;
        for (const ParamNode* m = n->next; m != nullptr; m = m->next)
          later |= same(n->name, m->name);
        if (!later) expected.push_back(n);
      }
      std::vector<const ParamNode*> last{list};  // filled anew
      ASSERT_EQ(parListLastEntries(list, mode, &last), 1);
      EXPECT_EQ(last, expected) << trial;
    }
    parListFree(list);
  }
}

namespace {

// The shapes of a long job that a user could write: a line of each, i its number, and what
// follows the lines of a job of that many.
struct LongShape {
  const char* name;
  bool cfg;
  std::function<std::string(int)> line;
  std::function<std::string(int)> after = [](int) { return std::string(); };
};

const LongShape kLongShapes[] = {
    {"distinct unknown keys", false, [](int i) { return "myKey" + std::to_string(i) + " := 1\n"; }},
    {"one valid key repeated", false, [](int) { return std::string("allowance := 0.5\n"); }},
    {"comment and blank lines", false,
     [](int i) { return i % 2 == 0 ? std::string("\n") : "; note " + std::to_string(i) + "\n"; }},
    {"distinct comment keys", false,
     [](int i) { return "comment_" + std::to_string(i) + " := c" + std::to_string(i) + "\n"; }},
    {"comments sent, as many as the lines", false,
     [](int i) { return "comment_" + std::to_string(i + 1) + " := c\n"; },
     [](int lines) { return "lastComment := " + std::to_string(lines) + "\n"; }},
    {"distinct user parameters", false,
     [](int i) { return "P" + std::to_string(i) + " := " + std::to_string(i) + "\n"; }},
    {"distinct unknown .CFG keys", true,
     [](int i) { return "*UNKNOWN" + std::to_string(i) + " 1\n"; }},
    {"one .CFG key repeated", true, [](int) { return std::string("*VERTZUSTEL 1.5\n"); }},
    {"one .CFG key in changing case", true,
     [](int i) { return std::string(i % 2 == 0 ? "*vertzustel" : "*VertZustel") + " 2\n"; }},
};

// Writes the job of shape with lines lines after its own: a part that does not exist, so the
// run reads and checks the whole job and then fails without computing (an unknown key of a
// ".pcf" job fails it before).
std::string writeLongJob(const LongShape& shape, int lines) {
  std::string text = shape.cfg ? "*APPROX missing.stl\n*FRRADIUS 5\n*APT out.pof\n"
                               : "polySource := missing.stl\ntoolDiameter := 10\nsurface := 30\n"
                                 "depth := 30\nclearancePlane := 40\npofFilename := out.pof\n";
  for (int i = 0; i < lines; ++i) text += shape.line(i);
  text += shape.after(lines);
  const std::string path = shape.cfg ? "job.CFG" : "job.pcf";
  writeFile(path, text);
  return path;
}

// Runs the job at path through the host's entry, its messages' texts kept.
std::vector<std::string> runMessages;
int keepMessage(CycleRecord*, int layer, OutputRecord* r, void*) {
  if (layer == 0) runMessages.push_back(std::string(r->text.name) + "(" + r->text.text + ")");
  return 1;
}
void runJob(const std::string& path) {
  runMessages.clear();
  writeFile("qdRpx5.def", "SystemLanguage := english\n");
  // the host names a ".pcf" source without its extension
  std::string arg = "-S" + (path == "job.pcf" ? std::string("job") : path);
  char* argv[] = {arg.data()};
  HostCallbacks host{};
  host.pair[0] = {keepMessage, nullptr};
  ASSERT_EQ(qdCSexecCycle(nullptr, 1, argv, &host), 1);
}

// The list steps a run of the job of shape with lines lines takes.
std::uint64_t stepsOfRun(const LongShape& shape, int lines) {
  const std::string path = writeLongJob(shape, lines);
  const std::uint64_t before = parListStepsForTest();
  runJob(path);
  return parListStepsForTest() - before;
}

}  // namespace

// A job of 4n lines costs its reading and checks about four times the list steps of one of n
// lines, whatever it holds: a lookup of each line's key by a walk of the list (the range check of
// a ".CFG" job did, and the init's sending of the job's comments) takes sixteen times as many.
// Each run ends refused for its missing part.
TEST_F(ParamLongSourceRun, EveryShapeOfALongSourceReadsInLinearWork) {
  constexpr int kLines = 2000;
  for (const LongShape& shape : kLongShapes) {
    SCOPED_TRACE(shape.name);
    const std::uint64_t few = stepsOfRun(shape, kLines);
    const std::uint64_t many = stepsOfRun(shape, 4 * kLines);
    EXPECT_LE(many, 5 * few + 100000) << few << " steps for " << kLines << " lines";
    EXPECT_EQ(qdCSgetSignal(nullptr), 1) << "the run fails";
    const char* why = std::strcmp(shape.name, "distinct unknown keys") == 0
                          ? "myKey7999: not a parameter"
                          : "missing.stl: cannot open the file";
    const bool refused = std::any_of(runMessages.begin(), runMessages.end(), [why](const auto& m) {
      return m.find(why) != std::string::npos;
    });
    EXPECT_TRUE(refused) << "the run read the whole job: " << why;
  }
}

namespace {
// The read seam's deed: the host's stop, set when a reading of the job source reaches stopAt.
long long stopAt = 0;
long long furthestRead = -1;
void stopAtByte(const char* path, long long offset, std::size_t) {
  if (std::strncmp(path, "job.", 4) != 0) return;
  furthestRead = std::max(furthestRead, offset);
  if (offset >= stopAt) qdCSsetSignal(nullptr, kCycSignalStopNow);
}
}  // namespace

// A stop that comes while a long job source is read ends the reading within the buffer it came
// in (no later part of the file is read), loads nothing of the source and tells no fault of it:
// the run ends as stopped (status 100), with the stopped run's end records.
TEST_F(ParamLongSourceRun, AStopWhileALongSourceIsReadEndsTheRunAsStopped) {
  for (const LongShape& shape : kLongShapes) {
    SCOPED_TRACE(shape.name);
    const std::string path = writeLongJob(shape, 40000);
    stopAt = 65536;  // the second piece the platform reads
    furthestRead = -1;
    platSetInputReadHookForTest(stopAtByte);
    // nothing of the source is taken, its POF file neither: the run's text goes to the output
    testing::internal::CaptureStdout();
    runJob(path);
    const std::string out = testing::internal::GetCapturedStdout();
    platSetInputReadHookForTest(nullptr);
    EXPECT_NE(out.find("0: sigstat(100,100)"), std::string::npos) << out;
    EXPECT_EQ(out.find("call"), std::string::npos) << "an entry of the source echoed: " << out;
    EXPECT_EQ(furthestRead, stopAt) << "read on after the stop";
    EXPECT_EQ(qdCSgetSignal(nullptr), kCycStatusUserBreak);
    for (const std::string& m : runMessages) {
      EXPECT_EQ(m.find("error(1001"), std::string::npos) << m;
    }
  }
}

// The readers of the sources poll the installed check: a stop ends a reading at its first poll
// and leaves the list as it was given, with no fault, whatever the source holds.
TEST_F(ParamLongSourceRun, AStoppedReadingLoadsNothingAndTellsNoFault) {
  static int asked = 0;
  asked = 0;
  out3dSetBreakCheck([] {
    ++asked;
    return 1;
  });
  // a fault in the first lines, before the first poll: taken back with the rest
  std::string pcf = "first := 1\nnot a line\n";
  std::string cfg = "*FIRST 1\nno key\n";
  for (int i = 0; i < 20000; ++i) {
    pcf += "k" + std::to_string(i) + " := " + std::to_string(i) + "\n";
    cfg += "*K" + std::to_string(i) + " 1\n";
  }
  writeFile("a.pcf", pcf);
  writeFile("a.CFG", cfg);
  ParamNode* params = parListSet(nullptr, "first", "0", kParKindDefinition);
  ParamNode* entries = cfgListAppend(nullptr, "*FIRST", "0", kParKindDefinition);
  const int faults = parLoadFaultCount();
  EXPECT_EQ(parLoadFile(params, "a.pcf", kParKindSource), params);
  EXPECT_EQ(params->next, nullptr);
  EXPECT_STREQ(params->value, "1") << "the entry the reading replaced keeps the value read";
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cfgLoadFile(entries, "a.CFG", kParKindSource), entries);
  EXPECT_EQ(entries->next, nullptr);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(parLoadFaultCount(), faults);
  EXPECT_TRUE(msgReadStopped());
  out3dSetBreakCheck(nullptr);
  // without a stop the same files load whole, their faults told
  params = parLoadFile(params, "a.pcf", kParKindSource);
  entries = cfgLoadFile(entries, "a.CFG", kParKindSource);
  EXPECT_EQ(parLoadFaultCount(), faults + 2);
  EXPECT_STREQ(parListLastValue(params, "k19999"), "19999");
  EXPECT_STREQ(cfgListLastValue(entries, "*k19999"), "1");
  parListFree(params);
  parListFree(entries);
}

// The indexes of a run's lookups answer as a walk of the list does while entries are put in
// front of it and values replaced, and once an entry they hold is freed (or a line appended to a
// ".CFG" list) the lookups walk again: a list made anew (its entries perhaps where the old ones
// were) is never answered from them.
TEST(ParamLongSource, LookupIndexAnswersAsAWalk) {
  const auto walkFirst = [](const ParamNode* list, const std::string& name) -> const ParamNode* {
    for (const ParamNode* n = list; n != nullptr; n = n->next) {
      if (name == n->name) return n;
    }
    return nullptr;
  };
  const auto fill = [](int count, const char* value) {
    ParamNode* list = nullptr;
    for (int i = 0; i < count; ++i)
      list = parListSet(list, ("k" + std::to_string(i)).c_str(), value, 21);
    return list;
  };
  const auto agrees = [&](const ParamNode* list, int probes) {
    for (int i = 0; i < probes; i += 7) {
      const std::string name = "k" + std::to_string(i);
      const ParamNode* first = walkFirst(list, name);
      std::int16_t kind = -1;
      char* got = parListGet(list, name.c_str(), &kind);
      EXPECT_EQ(got != nullptr, first != nullptr) << name;
      if (got != nullptr && first != nullptr) {
        EXPECT_STREQ(got, first->value) << name;
        EXPECT_EQ(kind, first->kind) << name;
      }
      memFree(got);
      EXPECT_EQ(parListLast(list, name.c_str()), first) << name << ": names stay unique";
    }
  };
  constexpr int kCount = static_cast<int>(kParLookupLeast) + 100;
  ParamNode* list = fill(kCount, "a");
  parListLookupBegin(list, nullptr);
  const std::uint64_t before = parListStepsForTest();
  agrees(list, kCount + 50);
  EXPECT_EQ(parListStepsForTest(), before) << "a lookup walked the indexed list";
  for (int i = kCount - 20; i < kCount + 20; ++i) {  // values replaced, names added in front
    list = parListSet(list, ("k" + std::to_string(i)).c_str(), "b", 31);
  }
  agrees(list, kCount + 50);
  parListFree(list);  // the index ends with its entries
  list = fill(kCount, "c");
  agrees(list, kCount + 50);
  parListLookupEnd();
  parListFree(list);

  // ".CFG" entries: a key repeated in any case, its last line found as a walk finds it
  ParamNode* entries = nullptr;
  for (int i = 0; i < kCount; ++i) {
    const std::string key = (i % 3 == 0 ? "*k" : "*K") + std::to_string(i % 1000);
    entries = cfgListAppend(entries, key.c_str(), std::to_string(i).c_str(), 21);
  }
  const auto cfgAgrees = [&](const char* why) {
    for (int i = 0; i < 1010; i += 3) {
      const std::string key = "*k" + std::to_string(i);
      const ParamNode* last = nullptr;
      for (const ParamNode* n = entries; n != nullptr; n = n->next) {
        if (strcasecmp(n->name, key.c_str()) == 0) last = n;
      }
      EXPECT_EQ(parListLastAnyCase(entries, key.c_str()), last) << why << " " << key;
    }
  };
  parListLookupBegin(nullptr, entries);
  cfgAgrees("indexed");
  entries = parListSet(entries, "*K5000", "front", 31);  // a new key in front
  cfgAgrees("after a key put in front");
  EXPECT_STREQ(parListLastAnyCase(entries, "*k5000")->value, "front");
  entries = cfgListAppend(entries, "*k3", "appended", 21);  // the index ends
  cfgAgrees("after a line appended");
  EXPECT_STREQ(parListLastAnyCase(entries, "*K3")->value, "appended");
  parListLookupEnd();
  parListFree(entries);
}
