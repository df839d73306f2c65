// global_params.cpp - the global parameter block and its keyword table: reading and writing
// configuration files, taking values from a parameter list, and scaling lengths to a new unit.
// The table and the block are built from one row list, so a key can never lose its field.
#include "framework/global_params.h"

#include <locale.h>
#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "framework/messages.h"
#include "framework/platform.h"
#include "framework/text_mark.h"

namespace {

// Number of keyword rows, counted from the row list.
#define PAR_S(...) +1
#define PAR_D(...) +1
#define PAR_L(...) +1
#define PAR_V(...) +1
#define PAR_W(...) +1
#define PAR_R(...) +1
constexpr int kParRows = 0
#include "framework/param_keywords.inc"
    ;
#undef PAR_S
#undef PAR_D
#undef PAR_L
#undef PAR_V
#undef PAR_W
#undef PAR_R

// Per row: the write flag at load (parCfgWriteAll changes the table's), and whether the row
// holds a length that parScaleUnits multiplies.
#define PAR_S(key, field, write, len, ...) {write, len},
#define PAR_D(key, field, write, len, ...) {write, len},
#define PAR_L(key, field, write, len, ...) {write, len},
#define PAR_V(key, field, write, len, ...) {write, len},
#define PAR_W(key, field, write, len, ...) {write, len},
#define PAR_R(key, field, write, len, ...) {write, len},
struct ParRowTraits {
  std::int16_t writeFlag;
  bool length;
};
constexpr ParRowTraits kParTraits[kParRows] = {
#include "framework/param_keywords.inc"
};
#undef PAR_S
#undef PAR_D
#undef PAR_L
#undef PAR_V
#undef PAR_W
#undef PAR_R

// The notes of the keys (param_keyword_notes.inc: unit and meaning, listed by `qdmill -P cfg`)
// name the same keys in the same order, and every length row is noted as a length or a point.
struct ParNoteRow {
  const char* key;
  const char* unit;
};
#define PAR_NOTE(key, unit, meaning) {key, unit},
constexpr ParNoteRow kParNotes[] = {
#include "framework/param_keyword_notes.inc"
};
#undef PAR_NOTE
#define PAR_S(key, ...) key,
#define PAR_D(key, ...) key,
#define PAR_L(key, ...) key,
#define PAR_V(key, ...) key,
#define PAR_W(key, ...) key,
#define PAR_R(key, ...) key,
constexpr const char* kParKeys[kParRows] = {
#include "framework/param_keywords.inc"
};
#undef PAR_S
#undef PAR_D
#undef PAR_L
#undef PAR_V
#undef PAR_W
#undef PAR_R

constexpr bool parSameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

constexpr bool parNotesMatchTable() {
  if (sizeof kParNotes / sizeof kParNotes[0] != static_cast<std::size_t>(kParRows)) return false;
  for (int i = 0; i < kParRows; ++i) {
    if (!parSameText(kParNotes[i].key, kParKeys[i])) return false;
    if (kParTraits[i].length && !parSameText(kParNotes[i].unit, "length") &&
        !parSameText(kParNotes[i].unit, "point"))
      return false;
  }
  return true;
}
static_assert(parNotesMatchTable(),
              "param_keyword_notes.inc must note every key of param_keywords.inc in its order, "
              "each length as a length or a point");

// "*PRECISION" is never coarser than this after unit scaling; also the bound before any scaling.
constexpr double kParPrecisionCap = 0.01;
// "*GRID_FACTOR" is raised to this before scaling.
constexpr double kParGridFactorMin = 0.01;

struct ParState {
  GlobalParams block;
  ParamKeyword table[kParRows + 1];
  double unscaledPrecision;
  double precisionBound;
  bool fixedTime;
  std::time_t time;
};

// The rows point into the block of the same state record.
#define PAR_S(key, field, write, len, def) \
  {key, kParTypeShort, write, kParReadNumber, &gPar.block.field},
#define PAR_D(key, field, write, len, def) \
  {key, kParTypeDouble, write, kParReadNumber, &gPar.block.field},
#define PAR_L(key, field, write, len, def) \
  {key, kParTypeLong, write, kParReadNumber, &gPar.block.field},
#define PAR_V(key, field, write, len, x, y, z) \
  {key, kParTypePoint, write, kParReadPoint, gPar.block.field},
#define PAR_W(key, field, write, len, def) \
  {key, kParTypeText, write, kParReadWord, gPar.block.field},
#define PAR_R(key, field, write, len, def) \
  {key, kParTypeText, write, kParReadRest, gPar.block.field},
ParState gPar = {
    GlobalParams{},
    {
#include "framework/param_keywords.inc"
        {nullptr, 0, 0, 0, nullptr},
    },
    kParPrecisionCap,
    kParPrecisionCap,
    false,
    0,
};
#undef PAR_S
#undef PAR_D
#undef PAR_L
#undef PAR_V
#undef PAR_W
#undef PAR_R

// Numbers are read as in the "C" locale whatever locale the host set. Null only when the C
// library cannot make the locale object; the reader then falls back to strtod.
locale_t parCLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool parIsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

const char* parSkipBlanks(const char* s) {
  while (parIsBlank(*s)) ++s;
  return s;
}

char parUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Keys match without regard to case (ASCII only: keys are upper case letters, digits, '_', '*').
bool parKeyEquals(const char* key, const char* text, std::size_t textLen) {
  std::size_t i = 0;
  for (; i < textLen; ++i) {
    if (key[i] == '\0' || parUpper(key[i]) != parUpper(text[i])) return false;
  }
  return key[i] == '\0';
}

ParamKeyword* parFindRow(const char* text, std::size_t len) {
  for (ParamKeyword* row = gPar.table; row->key != nullptr; ++row) {
    if (parKeyEquals(row->key, text, len)) return row;
  }
  return nullptr;
}

// Keys that are two names of one value: storing either name stores both, and when one of the two
// is a length the value is scaled once and both names hold the scaled value.
constexpr const char* kParTwins[][2] = {
    {"*MACRO_SRAD", "*MACRO_SLENGTH"},
    {"*MACRO_ERAD", "*MACRO_ELENGTH"},
    {"*A1", "*COMMENT"},
    {"*GAUGE_FREE", "*GOUGE_FREE"},
    {"*INCH", "*INCH_MODE"},
    {"*GEN_ZRESINO", "*GEN_ZRESINFO"},
    {"*TILT_STRATEGY", "*TILT_MODE"},
    {"*COLL_ANGLE", "*CONE_ANGLE"},
    {"*LENGTH3", "*HEAD_LENGTH2"},
    {"*LENGTH4", "*HEAD_LENGTH1"},
    {"*DIAMETER3", "*HEAD_DIAMETER2"},
    {"*DIAMETER4", "*HEAD_DIAMETER1"},
    {"*AUFMASS_HORI", "*HORI_AUFMASS"},
};

ParamKeyword* parRowOf(const char* key) { return parFindRow(key, std::strlen(key)); }

// Copies the value of from into to (rows of one type).
void parCopyValue(const ParamKeyword* from, ParamKeyword* to) {
  if (from == nullptr || to == nullptr || from->type != to->type) return;
  std::memmove(to->target, from->target, parValueSize(from));
}

const char* parTwinName(const char* key) {
  for (const auto& pair : kParTwins) {
    for (int k = 0; k < 2; ++k) {
      if (std::strcmp(key, pair[k]) == 0) return pair[1 - k];
    }
  }
  return nullptr;
}

// The other name of row's value, or null.
ParamKeyword* parTwinOf(const ParamKeyword* row) {
  const char* twin = parTwinName(row->key);
  return twin != nullptr ? parRowOf(twin) : nullptr;
}

// Reads one number at s as "%lf" would; *ok false (and 0) when there is none.
double parReadNumber(const char* s, const char** end, bool* ok) {
  char* stop = nullptr;
  locale_t loc = parCLocale();
  double v =
      loc != static_cast<locale_t>(nullptr) ? strtod_l(s, &stop, loc) : std::strtod(s, &stop);
  *ok = stop != s;
  if (end != nullptr) *end = *ok ? stop : s;
  return *ok ? v : 0.0;
}

// The first word of s as [begin, begin + *len).
const char* parFirstWord(const char* s, std::size_t* len) {
  const char* b = parSkipBlanks(s);
  const char* e = b;
  while (*e != '\0' && !parIsBlank(*e)) ++e;
  *len = static_cast<std::size_t>(e - b);
  return b;
}

// Integer fields take the number truncated toward zero; values beyond the field's range stop
// at its limit and a value that is not a number gives 0, so no text can make the conversion
// undefined.
template <typename T>
T parTruncate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Copies len characters of text into a text field, cut to the field's size.
void parStoreText(char* field, const char* text, std::size_t len) {
  if (len > static_cast<std::size_t>(kParTextSize - 1)) len = kParTextSize - 1;
  std::memmove(field, text, len);
  field[len] = '\0';
}

// Reads rest (the text after the key) by the row's reading kind and stores it by its type.
void parStoreValue(const ParamKeyword* row, const char* rest) {
  if (row->type < kParTypeShort || row->type > kParTypePoint) {
    std::fputs("Wrong Token Type\n", stdout);
    return;
  }
  double num[3] = {0.0, 0.0, 0.0};
  const char* text = "";
  std::size_t textLen = 0;
  switch (row->readKind) {
    case kParReadNumber:
    case kParReadWord: {
      text = parFirstWord(rest, &textLen);
      if (row->readKind == kParReadNumber && textLen > 0) {
        // The number is read from the word alone, as a scan of the second word would.
        char word[kParLineMax + 1];
        const std::size_t n = textLen < sizeof(word) - 1 ? textLen : sizeof(word) - 1;
        std::memcpy(word, text, n);
        word[n] = '\0';
        bool ok = false;
        num[0] = parReadNumber(word, nullptr, &ok);
      }
      break;
    }
    case kParReadRest:
      text = parSkipBlanks(rest);
      textLen = std::strlen(text);
      break;
    case kParReadPoint: {
      // "%lf %lf %lf": numbers in turn until one is missing; the missing ones are 0.
      const char* s = rest;
      for (double& v : num) {
        bool ok = false;
        v = parReadNumber(s, &s, &ok);
        if (!ok) break;
      }
      break;
    }
    default: break;
  }
  switch (row->type) {
    case kParTypeShort:
      *static_cast<std::int16_t*>(row->target) = parTruncate<std::int16_t>(num[0]);
      break;
    case kParTypeDouble: *static_cast<double*>(row->target) = num[0]; break;
    case kParTypeLong:
      *static_cast<std::int32_t*>(row->target) = parTruncate<std::int32_t>(num[0]);
      break;
    case kParTypePoint: std::memcpy(row->target, num, sizeof(num)); break;
    case kParTypeText: parStoreText(static_cast<char*>(row->target), text, textLen); break;
    default: break;
  }
}

// Handles one configuration line (already cut at its line end): drops the comment, finds the
// key and stores the value. Lines without a known key change nothing.
void parReadLine(char* line) {
  line[std::strcspn(line, "\r\n#")] = '\0';
  std::size_t keyLen = 0;
  const char* key = parFirstWord(line, &keyLen);
  if (keyLen == 0) return;
  const ParamKeyword* row = parFindRow(key, keyLen);
  if (row == nullptr) return;
  parStoreValue(row, key + keyLen);
  parCopyValue(row, parTwinOf(row));
}

// Reads one line of at most kParLineMax characters into buf (kParLineMax + 1 bytes); the rest of
// a longer line is read and discarded. Returns false at the end of the file with nothing read.
bool parReadFileLine(std::FILE* f, char* buf) {
  std::size_t n = 0;
  int c = std::getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (n < static_cast<std::size_t>(kParLineMax)) buf[n++] = static_cast<char>(c);
    c = std::getc(f);
  }
  buf[n] = '\0';
  return true;
}

// A line of the written file, built in a fixed buffer: a key and a text as long as a field holds
// (a path as long as the system takes) with their padding fit, and parCfgRead reads it whole.
struct ParLine {
  char buf[kParLineMax + 2];  // the line, its end and its zero
  std::size_t n = 0;
  void add(const char* s, std::size_t len) {
    if (len > sizeof(buf) - 1 - n) len = sizeof(buf) - 1 - n;
    std::memcpy(buf + n, s, len);
    n += len;
    buf[n] = '\0';
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void padTo(std::size_t width) {
    while (n < width && n < sizeof(buf) - 1) buf[n++] = ' ';
    buf[n] = '\0';
  }
};

// "%lg" in the "C" locale: six significant digits, shortest of fixed and exponent form.
void parAddDouble(ParLine* line, double v) {
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof(tmp), v, std::chars_format::general, 6);
  line->add(tmp, static_cast<std::size_t>(r.ptr - tmp));
}

void parAddInt(ParLine* line, long v) {
  char tmp[32];
  auto r = std::to_chars(tmp, tmp + sizeof(tmp), v);
  line->add(tmp, static_cast<std::size_t>(r.ptr - tmp));
}

// The local time in the fixed ctime text form "Wed Jun 30 21:49:08 1993\n" (English names
// whatever the locale).
void parTimeText(std::time_t t, char* out, std::size_t size) {
  if (platLocalTimeText(out, size, "%a %b %e %H:%M:%S %Y\n", static_cast<std::int64_t>(t)) != 1) {
    std::snprintf(out, size, "???\n");
  }
}

// Writes one row: "# " first for a comment row; the key padded to 20 and the value padded to 15,
// each with at least one blank after it; a rest-of-line text follows its key after one blank.
void parWriteRow(std::FILE* f, const ParamKeyword* row) {
  ParLine line;
  if (row->writeFlag == 0) line.add("# ");
  const std::size_t keyStart = line.n;
  line.add(row->key);
  line.add(" ");
  if (row->type == kParTypeText && row->readKind == kParReadRest) {
    line.add(static_cast<const char*>(row->target));
  } else {
    line.padTo(keyStart + 20);
    const std::size_t valueStart = line.n;
    switch (row->type) {
      case kParTypeShort: parAddInt(&line, *static_cast<const std::int16_t*>(row->target)); break;
      case kParTypeDouble: parAddDouble(&line, *static_cast<const double*>(row->target)); break;
      case kParTypeLong: parAddInt(&line, *static_cast<const std::int32_t*>(row->target)); break;
      case kParTypePoint: {
        const auto* p = static_cast<const double*>(row->target);
        parAddDouble(&line, p[0]);
        line.add(" ");
        parAddDouble(&line, p[1]);
        line.add(" ");
        parAddDouble(&line, p[2]);
        break;
      }
      case kParTypeText: line.add(static_cast<const char*>(row->target)); break;
      default: break;
    }
    line.add(" ");
    line.padTo(valueStart + 15);
  }
  line.add("\n");
  std::fputs(line.buf, f);
}

// Once the configuration is read, messages are filtered by its "*REPORT_CLASS".
void parApplyMessageLevel() { out3dSetMsgLevel(gPar.block.report, gPar.block.reportClass); }

}  // namespace

int parCfgRead(const char* path) {
  if (path == nullptr) return 0;
  std::FILE* f = platOpenInput(path, nullptr);
  if (f == nullptr) return 0;
  textSkipByteOrderMark(f);  // a source saved with a UTF-8 byte-order mark reads as without it
  char line[kParLineMax + 1];
  while (parReadFileLine(f, line)) parReadLine(line);
  // A read that failed (a file written again in place while it was read among them) ends the
  // text as its end would: the keys before it are no file.
  const bool unread = std::ferror(f) != 0 || platInputChanged(path);
  std::fclose(f);
  parApplyMessageLevel();
  return unread ? 0 : 1;
}

int parSetFromList(const ParamNode* list) {
  for (const ParamNode* n = list; n != nullptr; n = n->next) {
    if (n->name == nullptr || n->value == nullptr) continue;
    const ParamKeyword* row = parFindRow(n->name, std::strlen(n->name));
    if (row == nullptr) continue;
    parStoreValue(row, n->value);
    parCopyValue(row, parTwinOf(row));
  }
  parApplyMessageLevel();
  return 1;
}

namespace {
// The tool keys of a parameter source and the keys of the block that hold the same value. The
// holder's two parts are the assembly's bands above the cutter ("*LENGTH2" the lower), the
// head's the holder above them.
struct ParToolKey {
  const char* param;
  const char* key;
};
constexpr ParToolKey kParToolBands[] = {{"toolHolderLength1", "*LENGTH1"},
                                        {"toolHolderDiameter1", "*DIAMETER1"},
                                        {"toolHolderLength2", "*LENGTH2"},
                                        {"toolHolderDiameter2", "*DIAMETER2"}};
constexpr ParToolKey kParToolHead[] = {{"toolHeadLength2", "*LENGTH3"},
                                       {"toolHeadDiameter2", "*DIAMETER3"},
                                       {"toolHeadLength1", "*LENGTH4"},
                                       {"toolHeadDiameter1", "*DIAMETER4"}};
constexpr ParToolKey kParToolOther[] = {{"toolLength", "*FRLAENGE"},
                                        {"cuttingLength", "*CUTTING_LENGTH"},
                                        {"toolShaftDiameter", "*SHAFT_DIAMETER"}};

void parStoreKey(const char* key, const char* value) {
  const ParamKeyword* row = parFindRow(key, std::strlen(key));
  if (row == nullptr || value == nullptr) return;
  parStoreValue(row, value);
  parCopyValue(row, parTwinOf(row));
}

// Stores the keys of a group that list gives; when it gives any, the others of the group become
// 0 (a band or holder part the job leaves out is none). Returns whether it gave any.
bool parStoreGroup(const ParamNode* list, const ParToolKey* keys, std::size_t count) {
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) any = any || parListLastValue(list, keys[i].param);
  if (!any) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const char* v = parListLastValue(list, keys[i].param);
    parStoreKey(keys[i].key, v != nullptr ? v : "0");
  }
  return true;
}
}  // namespace

int parSetToolFromParams(const ParamNode* list) {
  int given = 0;
  const char* total = parListLastValue(list, "totalToolLength");
  const char* length = parListLastValue(list, "toolLength");
  if (total != nullptr || length != nullptr) {
    parStoreKey("*TOTAL_TOOL_LENGTH", total != nullptr ? total : length);
    given = 1;
  }
  for (const ParToolKey& k : kParToolOther) {
    if (const char* v = parListLastValue(list, k.param)) {
      parStoreKey(k.key, v);
      given = 1;
    }
  }
  if (parStoreGroup(list, kParToolBands, std::size(kParToolBands))) given = 1;
  if (parStoreGroup(list, kParToolHead, std::size(kParToolHead))) given = 1;
  return given;
}

void parForEachLengthTaken(const ParamNode* entries, ParLengthTakenFn fn, void* context) {
  if (fn == nullptr) return;
  const auto given = [entries](const char* key) {
    for (const ParamNode* n = entries; n != nullptr; n = n->next) {
      if (n->name != nullptr && strcasecmp(n->name, key) == 0) return true;
    }
    return false;
  };
  for (int i = 0; i < kParRows; ++i) {
    if (!kParTraits[i].length) continue;
    const ParamKeyword& row = gPar.table[i];
    const char* twin = parTwinKey(row.key);
    // A value of two names is listed once, under the name that sorts first of its length rows.
    if (twin != nullptr && strcasecmp(twin, row.key) < 0 && parRowOf(twin) != nullptr &&
        kParTraits[parRowOf(twin) - gPar.table].length) {
      continue;
    }
    if (given(row.key) || (twin != nullptr && given(twin))) continue;
    char text[96];
    if (row.type == kParTypeDouble) {
      const double v = *static_cast<const double*>(row.target);
      if (v == 0.0) continue;
      std::snprintf(text, sizeof text, "%g", v);
    } else if (row.type == kParTypePoint) {
      const auto* p = static_cast<const double*>(row.target);
      if (p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0) continue;
      std::snprintf(text, sizeof text, "%g %g %g", p[0], p[1], p[2]);
    } else {
      continue;
    }
    fn(row.key, text, context);
  }
}

int parCfgWrite(const char* path) {
  if (path == nullptr) return 0;
  // One of the run's temporary files: never written through a link planted under its name.
  std::FILE* f = platOpenNoLink(path, "w");
  if (f == nullptr) return 0;
  static const char kDashes[] =
      "#-------------------------------------------------------------------------\n";
  char timeText[64];
  parTimeText(gPar.fixedTime ? gPar.time : platNowSeconds(), timeText, sizeof(timeText));
  std::fputs(kDashes, f);
  std::fputs("# Ravenstep - ", f);
  std::fputs(timeText, f);
  std::fputs(kDashes, f);
  for (const ParamKeyword* row = gPar.table; row->key != nullptr; ++row) parWriteRow(f, row);
  // A file that could not be written in full is a failure, not a shorter file.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) return 0;
  return 1;
}

int parCfgWriteAll(const char* path) {
  for (ParamKeyword* row = gPar.table; row->key != nullptr; ++row) row->writeFlag = 1;
  return parCfgWrite(path);
}

void parScaleUnits(double factor) {
  GlobalParams& b = gPar.block;
  gPar.unscaledPrecision = b.precision;
  if (b.gridFactor < kParGridFactorMin) b.gridFactor = kParGridFactorMin;
  for (int i = 0; i < kParRows; ++i) {
    if (!kParTraits[i].length) continue;
    const ParamKeyword& row = gPar.table[i];
    if (row.type == kParTypeDouble) {
      *static_cast<double*>(row.target) *= factor;
    } else if (row.type == kParTypePoint) {
      auto* p = static_cast<double*>(row.target);
      p[0] *= factor;
      p[1] *= factor;
      p[2] *= factor;
    }
  }
  // A value of two names is scaled once, under the name that holds a length.
  for (const auto& pair : kParTwins) {
    ParamKeyword* a = parRowOf(pair[0]);
    ParamKeyword* c = parRowOf(pair[1]);
    if (a == nullptr || c == nullptr) continue;
    if (kParTraits[c - gPar.table].length) {
      parCopyValue(c, a);
    } else if (kParTraits[a - gPar.table].length) {
      parCopyValue(a, c);
    }
  }
  if (b.precision > kParPrecisionCap) b.precision = kParPrecisionCap;
  gPar.precisionBound = b.precision;
}

double parCollTolerance() {
  return gPar.block.collTolerance < gPar.precisionBound ? gPar.block.collTolerance
                                                        : gPar.precisionBound;
}

double parUnscaledPrecision() { return gPar.unscaledPrecision; }

int parSkipLastPlane() { return gPar.block.skipLastPlane; }

int parFinishPass() { return gPar.block.finishPass; }

GlobalParams* parGlobalBlock() { return &gPar.block; }

const ParamKeyword* parKeywordTable() { return gPar.table; }

const char* parKeywordUnit(const ParamKeyword* row) {
  // the notes are the table's rows in its order (parNotesMatchTable)
  if (row == nullptr || row < gPar.table || row >= gPar.table + kParRows) return nullptr;
  return kParNotes[row - gPar.table].unit;
}

const char* parTwinKey(const char* key) { return key != nullptr ? parTwinName(key) : nullptr; }

std::size_t parValueSize(const ParamKeyword* row) {
  if (row == nullptr) return 0;
  switch (row->type) {
    case kParTypeShort: return sizeof(std::int16_t);
    case kParTypeDouble: return sizeof(double);
    case kParTypeLong: return sizeof(std::int32_t);
    case kParTypePoint: return 3 * sizeof(double);
    case kParTypeText: return kParTextSize;
    default: return 0;
  }
}

bool parTestSetTime(const std::time_t* t) {
  const bool before = gPar.fixedTime;
  gPar.fixedTime = t != nullptr;
  gPar.time = t != nullptr ? *t : 0;
  return before;
}

void parRunReset() {
  // made in place: a temporary block would take its size (a third of a megabyte) of the stack
  std::construct_at(&gPar.block);
  for (int i = 0; i < kParRows; ++i) gPar.table[i].writeFlag = kParTraits[i].writeFlag;
  gPar.unscaledPrecision = kParPrecisionCap;
  gPar.precisionBound = kParPrecisionCap;
}

void parResetState() {
  parRunReset();
  gPar.fixedTime = false;
  gPar.time = 0;
}
