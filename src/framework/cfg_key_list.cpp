// cfg_key_list.cpp - qdCSgetCfgKey (declared in qdmill/qdmill.h): the keys of a configuration
// source for a host, made from the tables the library reads such a source with: the keyword table
// of the global parameter block with the unit and meaning of each key (param_keywords.inc,
// param_keyword_notes.inc; global_params.cpp checks that they agree row for row), then the keys
// the output header and the tool description read (param_cfg_keys.inc). A host lists them
// (`qdmill -P cfg`) and takes defaults from them without a copy of the library's tables.
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "qdmill/qdmill.h"

namespace {

// Room of a default's text: three "%g" numbers and two blanks.
constexpr std::size_t kCfgValueMax = 48;

// A keyword row before its default is written: a number, a point or a text.
struct CfgBlockRow {
  const char* key;
  int numbers;  // 0 a text, 1 a number, 3 a point
  double v[3];
  const char* text;
};

#define PAR_S(key, field, write, len, def) {key, 1, {static_cast<double>(def), 0, 0}, nullptr},
#define PAR_D(key, field, write, len, def) {key, 1, {static_cast<double>(def), 0, 0}, nullptr},
#define PAR_L(key, field, write, len, def) {key, 1, {static_cast<double>(def), 0, 0}, nullptr},
#define PAR_V(key, field, write, len, x, y, z) {key, 3, {x, y, z}, nullptr},
#define PAR_W(key, field, write, len, def) {key, 0, {0, 0, 0}, def},
#define PAR_R(key, field, write, len, def) {key, 0, {0, 0, 0}, def},
constexpr CfgBlockRow kCfgBlock[] = {
#include "framework/param_keywords.inc"
};
#undef PAR_S
#undef PAR_D
#undef PAR_L
#undef PAR_V
#undef PAR_W
#undef PAR_R

struct CfgNote {
  const char* unit;
  const char* meaning;
};
#define PAR_NOTE(key, unit, meaning) {unit, meaning},
constexpr CfgNote kCfgNotes[] = {
#include "framework/param_keyword_notes.inc"
};
#undef PAR_NOTE
static_assert(std::size(kCfgNotes) == std::size(kCfgBlock), "a note for every keyword row");

// The forms of QdmillCfgKey::form, named as param_cfg_keys.inc names them.
enum CfgForm : int { kExact = 0, kNumbered = 1, kPrefixed = 2 };
#define PAR_CFG(key, form, unit, meaning) {key, unit, nullptr, meaning, 1, form},
constexpr QdmillCfgKey kCfgFramework[] = {
#include "framework/param_cfg_keys.inc"
};
#undef PAR_CFG

constexpr std::size_t kCfgKeys = std::size(kCfgBlock) + std::size(kCfgFramework);

// The rows handed out, made at the first call; the texts of the defaults live beside them.
struct CfgKeyState {
  bool made = false;
  QdmillCfgKey rows[kCfgKeys] = {};
  char values[std::size(kCfgBlock)][kCfgValueMax] = {};
};
constinit CfgKeyState cfgKeyState;

// Writes the numbers of a row as "%g" does in the "C" locale, separated by blanks.
void cfgKeyWriteNumbers(char* out, const CfgBlockRow& row) {
  char* at = out;
  char* const end = out + kCfgValueMax - 1;
  for (int i = 0; i < row.numbers; ++i) {
    if (i > 0 && at < end) *at++ = ' ';
    const auto r = std::to_chars(at, end, row.v[i], std::chars_format::general, 6);
    if (r.ec == std::errc()) at = r.ptr;
  }
  *at = '\0';
}

void cfgKeyMake(CfgKeyState& s) {
  for (std::size_t i = 0; i < std::size(kCfgBlock); ++i) {
    const CfgBlockRow& row = kCfgBlock[i];
    const char* value = row.text;
    if (row.numbers > 0) {
      cfgKeyWriteNumbers(s.values[i], row);
      value = s.values[i];
    }
    s.rows[i] = QdmillCfgKey{row.key, kCfgNotes[i].unit, value, kCfgNotes[i].meaning, 0, kExact};
  }
  for (std::size_t i = 0; i < std::size(kCfgFramework); ++i) {
    s.rows[std::size(kCfgBlock) + i] = kCfgFramework[i];
  }
  s.made = true;
}

}  // namespace

QDMILL_API const QdmillCfgKey* qdCSgetCfgKey(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= kCfgKeys) return nullptr;
  if (!cfgKeyState.made) cfgKeyMake(cfgKeyState);
  return &cfgKeyState.rows[index];
}
