// cfg_keys.cpp - `qdmill -P cfg`: the keys of a configuration source as the library hands them
// out (qdCSgetCfgKey): the keyword table of the global parameter block with each key's unit,
// default and meaning, then the keys the output header and the tool description read.
// docs/cfg-keys.md is this listing as Markdown (scripts/cfg-table.py; a test keeps the two equal).
#include "cfg_keys.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace {

constexpr int kKeyWidth = 26;
constexpr int kUnitWidth = 11;
constexpr int kDefaultWidth = 15;

HostCfgKeyFn hostCfgKeyAt = nullptr;

// A default as the listing shows it: "none" for a key without one, "(empty)" for an empty text,
// in quotes when it holds blanks only.
std::string hostCfgShownValue(const QdmillCfgKey& row) {
  if (row.value == nullptr) return "none";
  if (row.value[0] == '\0') return "(empty)";
  std::string text(row.value);
  if (text.find_first_not_of(' ') == std::string::npos) text.append(1, '"').insert(0, 1, '"');
  return text;
}

// The key as listed: a numbered key's stem with "<n>", a prefixed one's with "<name>".
std::string hostCfgShownKey(const QdmillCfgKey& row) {
  std::string shown = row.key;
  if (row.form == 1) shown += "<n>";
  if (row.form == 2) shown += "<name>";
  return shown;
}

const char kIntroduction[] =
    "Every key a configuration source (.CFG) can hold: lines of \"*KEY value\" (any letter case;\n"
    "'#' starts a comment). A .CFG run takes its values from these lines alone: a key it does\n"
    "not give keeps the default below, and .pcf parameters and their defaults are not read.\n"
    "Units: length is in the job's unit (\"*INCH\" 1: inches), and so is its default: the same\n"
    "number, whatever the unit; point is three lengths x y z, direction three numbers x y z,\n"
    "angle is in degrees, flag 0 or 1, switch a number picking one of the choices named, feed a\n"
    "length per minute. Two keys of one value (named \"the same value as\") set each other.\n"
    "\n";

// The titles of the sections, by QdmillCfgKey::section.
constexpr const char* kSectionTitles[] = {
    "the global parameter block, in its order",
    "the output header, the tool reference and the tool description",
};

bool hostCfgWriteRow(std::FILE* out, const char* key, const char* unit, const char* value,
                     const char* meaning) {
  return std::fprintf(out, "%-*s %-*s %-*s %s\n", kKeyWidth - 1, key, kUnitWidth - 1, unit,
                      kDefaultWidth - 1, value, meaning) > 0;
}

}  // namespace

void hostUseCfgKeys(HostCfgKeyFn getter) { hostCfgKeyAt = getter; }

bool hostAsksForCfgKeys(int argc, char* const* argv) {
  if (argc != 2) return false;
  const char* p = argv[0];
  return (p[0] == '-' || p[0] == '/') && (p[1] == 'P' || p[1] == 'p') && p[2] == '\0' &&
         strcasecmp(argv[1], "cfg") == 0;
}

bool hostPrintCfgKeys(std::FILE* out) {
  if (hostCfgKeyAt == nullptr || hostCfgKeyAt(0) == nullptr) {
    std::fprintf(stderr, "qdmill: the library loaded hands out no keys (qdCSgetCfgKey)\n");
    return false;
  }
  bool ok = std::fputs(kIntroduction, out) >= 0;
  ok = hostCfgWriteRow(out, "key", "unit", "default", "meaning") && ok;
  int section = -1;
  for (int i = 0; const QdmillCfgKey* row = hostCfgKeyAt(i); ++i) {
    if (row->section != section) {
      section = row->section;
      const bool known = section >= 0 && section < static_cast<int>(std::size(kSectionTitles));
      ok = std::fprintf(out, "-- %s --\n", known ? kSectionTitles[section] : "more keys") > 0 && ok;
    }
    ok = hostCfgWriteRow(out, hostCfgShownKey(*row).c_str(), row->unit,
                         hostCfgShownValue(*row).c_str(), row->meaning) &&
         ok;
  }
  return std::fflush(out) == 0 && ok;
}

std::string hostCfgDefault(const char* key) {
  if (hostCfgKeyAt == nullptr) return "";
  for (int i = 0; const QdmillCfgKey* row = hostCfgKeyAt(i); ++i) {
    if (row->section == 0 && strcasecmp(row->key, key) == 0) return hostCfgShownValue(*row);
  }
  return "";
}
