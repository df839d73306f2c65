// cfg_keys.cpp - `qdmill -P cfg`: the keys of a configuration source from the library's own
// tables: the keyword table of the global parameter block (key, value type and default,
// framework/param_keywords.inc) with the unit and meaning of each key
// (framework/param_keyword_notes.inc), then the keys the output header and the tool description
// read (framework/param_cfg_keys.inc). docs/cfg-keys.md is this listing as Markdown
// (scripts/cfg-table.py; a test keeps the two equal).
#include "cfg_keys.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kKeyWidth = 26;
constexpr int kUnitWidth = 11;
constexpr int kDefaultWidth = 15;

std::string cfgNumber(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A text default as the listing shows it: "(empty)", or in quotes when it holds blanks only.
std::string cfgText(const char* s) {
  if (s[0] == '\0') return "(empty)";
  std::string text(s);
  if (text.find_first_not_of(' ') == std::string::npos) text.append(1, '"').insert(0, 1, '"');
  return text;
}

struct CfgRow {
  const char* key;
  std::string shown;  // the key as listed (a numbered key's stem with "<n>")
  const char* unit;
  std::string value;  // the default
  const char* meaning;
};

std::vector<CfgRow> cfgBlockRows(bool* agree) {
#define PAR_S(key, field, write, len, def) {key, cfgNumber(def)},
#define PAR_D(key, field, write, len, def) {key, cfgNumber(def)},
#define PAR_L(key, field, write, len, def) {key, cfgNumber(def)},
#define PAR_V(key, field, write, len, x, y, z) \
  {key, cfgNumber(x) + " " + cfgNumber(y) + " " + cfgNumber(z)},
#define PAR_W(key, field, write, len, def) {key, cfgText(def)},
#define PAR_R(key, field, write, len, def) {key, cfgText(def)},
  const struct {
    const char* key;
    std::string value;
  } table[] = {
#include "framework/param_keywords.inc"
  };
#undef PAR_S
#undef PAR_D
#undef PAR_L
#undef PAR_V
#undef PAR_W
#undef PAR_R
#define PAR_NOTE(key, unit, meaning) {key, unit, meaning},
  static constexpr struct {
    const char* key;
    const char* unit;
    const char* meaning;
  } kNotes[] = {
#include "framework/param_keyword_notes.inc"
  };
#undef PAR_NOTE
  std::vector<CfgRow> rows;
  *agree = std::size(table) == std::size(kNotes);
  for (std::size_t i = 0; i < std::size(table) && i < std::size(kNotes); ++i) {
    if (std::strcmp(table[i].key, kNotes[i].key) != 0) *agree = false;
    rows.push_back({table[i].key, table[i].key, kNotes[i].unit, table[i].value, kNotes[i].meaning});
  }
  return rows;
}

std::vector<CfgRow> cfgFrameworkRows() {
  enum Form { kExact, kNumbered, kPrefixed };
#define PAR_CFG(key, form, unit, meaning) {key, form, unit, meaning},
  static constexpr struct {
    const char* key;
    Form form;
    const char* unit;
    const char* meaning;
  } kKeys[] = {
#include "framework/param_cfg_keys.inc"
  };
#undef PAR_CFG
  std::vector<CfgRow> rows;
  for (const auto& k : kKeys) {
    std::string shown = k.key;
    if (k.form == kNumbered) shown += "<n>";
    if (k.form == kPrefixed) shown += "<name>";
    rows.push_back({k.key, shown, k.unit, "none", k.meaning});
  }
  return rows;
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

bool cfgWriteRow(std::FILE* out, const char* key, const char* unit, const char* value,
                 const char* meaning) {
  return std::fprintf(out, "%-*s %-*s %-*s %s\n", kKeyWidth - 1, key, kUnitWidth - 1, unit,
                      kDefaultWidth - 1, value, meaning) > 0;
}

}  // namespace

bool hostAsksForCfgKeys(int argc, char* const* argv) {
  if (argc != 2) return false;
  const char* p = argv[0];
  return (p[0] == '-' || p[0] == '/') && (p[1] == 'P' || p[1] == 'p') && p[2] == '\0' &&
         strcasecmp(argv[1], "cfg") == 0;
}

bool hostPrintCfgKeys(std::FILE* out) {
  bool agree = false;
  const std::vector<CfgRow> block = cfgBlockRows(&agree);
  if (!agree) {
    std::fprintf(stderr, "qdmill: the key notes do not match the keyword table\n");
    return false;
  }
  bool ok = std::fputs(kIntroduction, out) >= 0;
  ok = cfgWriteRow(out, "key", "unit", "default", "meaning") && ok;
  const struct {
    const char* title;
    std::vector<CfgRow> rows;
  } sections[] = {
      {"the global parameter block, in its order", block},
      {"the output header, the tool reference and the tool description", cfgFrameworkRows()},
  };
  for (const auto& s : sections) {
    ok = std::fprintf(out, "-- %s --\n", s.title) > 0 && ok;
    for (const CfgRow& r : s.rows) {
      ok = cfgWriteRow(out, r.shown.c_str(), r.unit, r.value.c_str(), r.meaning) && ok;
    }
  }
  return std::fflush(out) == 0 && ok;
}

std::string hostCfgDefault(const char* key) {
  bool agree = false;
  for (const CfgRow& r : cfgBlockRows(&agree)) {
    if (strcasecmp(r.key, key) == 0) return r.value;
  }
  return "";
}
