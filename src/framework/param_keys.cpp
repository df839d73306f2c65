// param_keys.cpp - the job-source keys that the framework's own readers take, and the search for
// the known key nearest to an unknown one.
#include "framework/param_keys.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {
using F = ParKeyForm;

// Each row names the module that reads it.
constexpr ParKnownKey kFrameworkKeys[] = {
    // kernel: frames and the information phases' language files
    {"frameCs_x", F::kExact},
    {"frameCs_y", F::kExact},
    {"frameCs_z", F::kExact},
    {"frameCs_o", F::kExact},
    {"toolCs_x", F::kExact},
    {"toolCs_y", F::kExact},
    {"toolCs_z", F::kExact},
    {"toolCs_o", F::kExact},
    {"SystemLanguage", F::kExact},
    {"parameters", F::kExact},
    {"algorithm", F::kExact},
    {"layers", F::kExact},
    // phase runner: the bypass file
    {"POFbypass", F::kExact},
    // POF writer: output file, header, user parameters, literal lines, compensation register
    {"pofFilename", F::kExact},
    {"jobName", F::kExact},
    {"cycleType", F::kExact},
    {"frameComment", F::kExact},
    {"zeroPointID", F::kExact},
    {"writeAlias", F::kExact},
    {"compRegister", F::kExact},
    {"compRegister2", F::kExact},
    {"compRegisterComment", F::kExact},
    {"P", F::kNumbered},
    {"literal_", F::kNumbered},
    // output records: comments
    {"lastComment", F::kExact},
    {"comment_", F::kNumbered},
    // exchange writers and 3D output
    {"geoOut", F::kExact},
    {"precision", F::kExact},
    {"ppJobID", F::kExact},
    // tool description
    {"toolName", F::kExact},
    {"toolType", F::kExact},
    {"toolDiameter", F::kExact},
    {"toolComment", F::kExact},
    {"toolComment2", F::kExact},
    {"toolContour", F::kExact},
    {"cornerRadius", F::kExact},
    {"toolLength", F::kExact},
    {"taperAngle", F::kExact},
    {"taperHeight", F::kExact},
    {"coneAngle", F::kExact},
    {"planeFeedrate", F::kExact},
    {"zFeedrate", F::kExact},
    {"initialSpindleSpeed", F::kExact},
    {"spindleSpeed", F::kExact},
    {"spindleRotation", F::kExact},
    {"totalToolLength", F::kExact},
    {"cuttingLength", F::kExact},
    {"tipDiameter", F::kExact},
    {"discHeight", F::kExact},
    {"barrelHeight", F::kExact},
    {"centerHeight", F::kExact},
    {"barrelRadius", F::kExact},
    {"lensRadius", F::kExact},
    {"chamferAngle", F::kExact},
    {"nominalDiameter", F::kExact},
    {"toolRadiusAllowance", F::kExact},
    {"toolLengthAllowance", F::kExact},
    {"toolShaftDiameter", F::kExact},
    {"toolShaftChamferLength", F::kExact},
    {"coolant", F::kExact},
    {"coolant2", F::kExact},
    {"toolReference", F::kExact},
    {"toolRTCPlength", F::kExact},
    {"NCstop", F::kExact},
    {"toolHolderType", F::kExact},
    {"toolHolderComment", F::kExact},
    {"toolHolderComment2", F::kExact},
    {"toolHolderLength1", F::kExact},
    {"toolHolderDiameter1", F::kExact},
    {"toolHolderLength2", F::kExact},
    {"toolHolderDiameter2", F::kExact},
    {"toolHeadLength1", F::kExact},
    {"toolHeadDiameter1", F::kExact},
    {"toolHeadLength2", F::kExact},
    {"toolHeadDiameter2", F::kExact},
};

// The rows name their readers; param_cfg_keys.inc also says each key's unit and meaning.
constexpr ParKnownKey kFrameworkCfgKeys[] = {
#define PAR_CFG(key, form, unit, meaning) {key, F::form},
#include "framework/param_cfg_keys.inc"
#undef PAR_CFG
};

// A misspelling of a key of this length is at most this far from it.
int parAllowedDistance(std::size_t length) {
  if (length <= 4) return 1;
  if (length <= 10) return 2;
  return 3;
}

// Letters compared without regard to case as the "C" locale folds them (ASCII letters only).
char parLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool parAllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  }
  return true;
}
}  // namespace

std::span<const ParKnownKey> parFrameworkKeys() { return kFrameworkKeys; }
std::span<const ParKnownKey> parFrameworkCfgKeys() { return kFrameworkCfgKeys; }

bool parKeyMatches(const ParKnownKey& key, const char* name, bool ignoreCase) {
  if (key.name == nullptr || name == nullptr) return false;
  if (key.form == ParKeyForm::kExact) {
    return ignoreCase ? strcasecmp(key.name, name) == 0 : std::strcmp(key.name, name) == 0;
  }
  const std::size_t n = std::strlen(key.name);
  const bool stem =
      ignoreCase ? strncasecmp(key.name, name, n) == 0 : std::strncmp(key.name, name, n) == 0;
  if (!stem) return false;
  if (key.form == ParKeyForm::kPrefixed) return name[n] != '\0';
  return parAllDigits(name + n);
}

namespace {
// parKeyDistance, where a distance beyond bound is only known to be so: bound + 1 then. The table
// is given up once two rows in a row hold nothing within bound (every later cell is at least one
// more than a cell of those rows), so a known key far from a misspelled one costs a few rows.
int parKeyDistanceWithin(const char* a, const char* b, int bound) {
  const std::size_t n = std::strlen(a);
  const std::size_t m = std::strlen(b);
  // Both keys in lower case once, and the three rows of the table on the stack for keys of the
  // usual lengths: the search for a misspelled key runs this for every known key near its length.
  constexpr std::size_t kShort = 64;
  std::array<char, kShort> la{}, lb{};
  std::array<int, 3 * (kShort + 1)> small{};
  std::string longA, longB;
  std::vector<int> large;
  char* x = la.data();
  char* y = lb.data();
  int* rows = small.data();
  if (n > kShort || m > kShort) {
    longA.assign(a, n);
    longB.assign(b, m);
    x = longA.data();
    y = longB.data();
    large.resize(3 * (m + 1));
    rows = large.data();
  }
  for (std::size_t i = 0; i < n; ++i) x[i] = parLower(a[i]);
  for (std::size_t j = 0; j < m; ++j) y[j] = parLower(b[j]);
  // Optimal string alignment over three rows of the table.
  int* before = rows;
  int* prev = rows + (m + 1);
  int* cur = rows + 2 * (m + 1);
  for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<int>(j);
  bool prevBeyond = false;  // the row before holds nothing within bound
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<int>(i);
    int least = cur[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
      int d = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        d = std::min(d, before[j - 2] + 1);
      }
      cur[j] = d;
      least = std::min(least, d);
    }
    if (least > bound && prevBeyond) return bound + 1;
    prevBeyond = least > bound;
    int* const spent = before;
    before = prev;
    prev = cur;
    cur = spent;
  }
  return std::min(prev[m], bound + 1);
}
}  // namespace

int parKeyDistance(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  return parKeyDistanceWithin(a, b, std::numeric_limits<int>::max() - 1);
}

ParNearestKey::ParNearestKey(const char* name)
    : name_(name != nullptr ? name : ""), bestDistance_(parAllowedDistance(name_.size()) + 1) {
  std::size_t d = name_.size();
  while (d > 0 && std::isdigit(static_cast<unsigned char>(name_[d - 1]))) --d;
  digits_ = name_.substr(d);
  for (const char c : name_) ++counts_[static_cast<unsigned char>(parLower(c))];
}

void ParNearestKey::offer(const char* candidate) {
  if (candidate == nullptr || candidate == name_) return;
  // Every key of a long job source that no reader knows is offered every known key: most are
  // put aside here without filling a table. The distance is at least the characters one key holds
  // beyond the other, counted as sets with repeats (an edit changes each count by one at most, a
  // transposition neither): a key that far apart cannot be nearer than the best so far.
  if (bestDistance_ <= 0) return;  // a key that differs in case only: none is nearer
  int beyond = 0;                  // the candidate's characters the name does not hold
  int length = 0;
  for (const char* c = candidate; *c != '\0'; ++c, ++length) {
    const auto k = static_cast<unsigned char>(parLower(*c));
    if (++taken_[k] > counts_[k]) ++beyond;
  }
  for (const char* c = candidate; *c != '\0'; ++c)
    taken_[static_cast<unsigned char>(parLower(*c))] = 0;
  const int missing = static_cast<int>(name_.size()) - (length - beyond);  // the name's, unmatched
  if (std::max(beyond, missing) >= bestDistance_) return;
  const int d = parKeyDistanceWithin(name_.c_str(), candidate, bestDistance_ - 1);
  // A key that differs in letter case only is nearer than any misspelling.
  const int rank = d == 0 ? -1 : d;
  if (rank < bestDistance_) {
    bestDistance_ = rank;
    best_ = candidate;
  }
}

void ParNearestKey::offer(const ParKnownKey& key) {
  if (key.name == nullptr) return;
  if (key.form == ParKeyForm::kExact) {
    offer(key.name);
  } else if (key.form == ParKeyForm::kNumbered) {
    offer((std::string(key.name) + (digits_.empty() ? "1" : digits_)).c_str());
  }
}
