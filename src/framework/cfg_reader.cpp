// cfg_reader.cpp - reader of ".CFG" key and value lines. Lines are read byte by byte into fixed
// buffers, so a line of any length costs no memory beyond them.
#include "framework/cfg_reader.h"

#include <errno.h>
#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/param_file.h"
#include "framework/param_keys.h"
#include "framework/platform.h"
#include "framework/text_mark.h"

namespace {
struct CfgState {
  char key[kCfgKeyMax + 1] = {};
  char value[kCfgValueMax + 1] = {};
  // What the load of a source learns about the entry just read (cfgReadLine sets them).
  long line = 1;          // the line of the next character
  long entryLine = 0;     // the line of the entry's key
  bool cut = false;       // its key or value was cut
  bool valueCut = false;  // its value was (its key is whole)
  int nonText = -1;       // a byte that no text holds, seen in its line or before, or -1
  bool lastWasCr = false;
  MsgReadPoll polls;     // the stop request, polled as the bytes are read
  bool stopped = false;  // it asked to stop: the reading ended there
};
CfgState cfgState;

enum class CfgPart { kBeforeKey, kKey, kBeforeValue, kValue, kDiscard };

ParamNode* cfgNodeNew(const char* key, const char* value, int kind) {
  auto* node = static_cast<ParamNode*>(memAllocZero(sizeof(ParamNode)));
  if (node == nullptr) return nullptr;
  node->name = memStrDup(key);
  node->value = memStrDup(value != nullptr ? value : "");
  if (node->name == nullptr || node->value == nullptr) {
    memFree(node->name);
    memFree(node->value);
    memFree(node);
    return nullptr;
  }
  node->kind = static_cast<std::int16_t>(kind);
  return node;
}
// What is wrong with the entry just read that is no "*KEY value" line or was cut (excerpt: its
// first characters, its key first): a value is named with the longest the reader takes.
std::string cfgCutWhy(const std::string& excerpt) {
  if (!cfgState.cut) return "not a *KEY value line: " + excerpt;
  if (!cfgState.valueCut) {
    return "a key longer than " + std::to_string(kCfgKeyMax) + " characters: " + excerpt;
  }
  return excerpt + ": a value longer than " + std::to_string(kCfgValueMax) + " characters";
}
}  // namespace

int cfgReadLine(std::FILE* stream, const char** key, const char** value) {
  if (stream == nullptr || key == nullptr || value == nullptr) return 0;
  CfgState& s = cfgState;
  int keyLen = 0;
  int valueLen = 0;
  CfgPart part = CfgPart::kBeforeKey;
  s.cut = false;
  s.valueCut = false;
  for (;;) {
    if (msgReadPollOf(&s.polls, stream)) {
      s.stopped = true;
      return 0;
    }
    int c = std::getc(stream);
    if (c == 26) std::ungetc(c, stream);  // byte 26 ends the file for every later read too
    const bool end = c == EOF || c == 26;
    if (c == '\n' ? !s.lastWasCr : c == '\r') ++s.line;
    s.lastWasCr = c == '\r';
    if (s.nonText < 0 && c >= 0 && c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 26) {
      s.nonText = c;
    }
    if (end || c == '\r' || c == '\n') {
      if (keyLen > 0) break;
      if (end) return 0;
      part = CfgPart::kBeforeKey;
      continue;
    }
    if (part == CfgPart::kDiscard) continue;
    if (c == 0) {
      // NUL ends the text, as in a parameter file: "3<NUL>4" is 3, never 34.
      part = CfgPart::kDiscard;
      continue;
    }
    if (c == '#') {
      part = CfgPart::kDiscard;
      continue;
    }
    const bool blank = c == ' ' || c == '\t';
    switch (part) {
      case CfgPart::kBeforeKey:
      case CfgPart::kKey:
        if (blank) {
          if (part == CfgPart::kKey) part = CfgPart::kBeforeValue;
        } else if (keyLen == kCfgKeyMax) {
          part = CfgPart::kDiscard;
          s.cut = true;
        } else {
          if (keyLen == 0) s.entryLine = s.line;
          s.key[keyLen++] = static_cast<char>(c);
          part = CfgPart::kKey;
        }
        break;
      case CfgPart::kBeforeValue:
      case CfgPart::kValue:
        if (blank && part == CfgPart::kBeforeValue) break;
        if (valueLen == kCfgValueMax) {
          part = CfgPart::kDiscard;
          s.cut = true;
          s.valueCut = true;
        } else {
          s.value[valueLen++] = blank ? ' ' : static_cast<char>(c);
          part = CfgPart::kValue;
        }
        break;
      case CfgPart::kDiscard: break;
    }
  }
  while (valueLen > 0 && s.value[valueLen - 1] == ' ') --valueLen;
  s.key[keyLen] = '\0';
  s.value[valueLen] = '\0';
  *key = s.key;
  *value = s.value;
  return 1;
}

ParamNode* cfgListAppend(ParamNode* list, const char* key, const char* value, int kind) {
  if (key == nullptr || key[0] == '\0') return list;
  ParamNode* node = cfgNodeNew(key, value, kind);
  if (node == nullptr) return list;
  if (list == nullptr) return node;
  parListLookupAppended(list);
  ParamNode* tail = list;
  while (tail->next != nullptr) tail = tail->next;
  tail->next = node;
  return list;
}

const ParamNode* cfgListLast(const ParamNode* list, const char* key) {
  return parListLastAnyCase(list, key);
}

const char* cfgListLastValue(const ParamNode* list, const char* key) {
  const ParamNode* n = cfgListLast(list, key);
  return n != nullptr ? n->value : nullptr;
}

bool cfgWholeNumber(const char* text, double* out) {
  if (text == nullptr) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const char* b = text;
  while (blank(*b)) ++b;
  const char* e = b + std::strlen(b);
  while (e > b && blank(e[-1])) --e;
  if (b < e && *b == '+') ++b;
  if (b == e || *b == '+') return false;
  double v = 0.0;
  // from_chars reads as the "C" locale does, whatever locale the host set; no hexadecimal form
  const auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  if (out != nullptr) *out = v;
  return true;
}

namespace {
// Whether word is one whole integer, a sign allowed.
bool cfgWholeInteger(std::string_view word) {
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  long v = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  return !word.empty() && r.ec == std::errc() && r.ptr == word.data() + word.size();
}

// Whether text is n numbers separated by blanks (whole integers where integer is set).
bool cfgNumbers(std::string_view text, int n, bool integer) {
  int found = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t b = text.find_first_not_of(' ', at);
    if (b == std::string_view::npos) break;
    std::size_t e = text.find(' ', b);
    if (e == std::string_view::npos) e = text.size();
    const std::string word(text.substr(b, e - b));
    if (integer ? !cfgWholeInteger(word) : !cfgWholeNumber(word.c_str(), nullptr)) return false;
    ++found;
    at = e;
  }
  return found == n;
}
}  // namespace

const char* cfgValueProblem(int type, const char* value) {
  const std::string_view text = value != nullptr ? value : "";
  try {
    if (type == kParTypePoint) return cfgNumbers(text, 3, false) ? nullptr : "not three numbers";
    if (type == kParTypeShort || type == kParTypeLong) {
      return cfgNumbers(text, 1, true) ? nullptr : "not a whole number";
    }
    if (type == kParTypeDouble) return cfgNumbers(text, 1, false) ? nullptr : "not a number";
  } catch (...) {
    // no memory for a word: the value is taken as read
  }
  return nullptr;
}

namespace {
// The framework's own ".CFG" keys with their units (param_cfg_keys.inc).
struct CfgFrameworkKey {
  ParKnownKey key;
  const char* unit;
};
constexpr CfgFrameworkKey kCfgFrameworkKeys[] = {
#define PAR_CFG(key, form, unit, meaning) {{key, ParKeyForm::form}, unit},
#include "framework/param_cfg_keys.inc"
#undef PAR_CFG
};
// The units of the keys whose value is one number ("*WRITE_ALIAS" 1e308 was taken as on, nan as
// off, without a word).
constexpr const char* kCfgNumberUnits[] = {"length", "angle", "1/min", "flag"};
}  // namespace

const char* cfgFrameworkKeyUnit(const char* key) {
  if (key == nullptr) return nullptr;
  for (const CfgFrameworkKey& k : kCfgFrameworkKeys) {
    if (!parKeyMatches(k.key, key, true)) continue;
    for (const char* unit : kCfgNumberUnits) {
      if (std::strcmp(unit, k.unit) == 0) return k.unit;
    }
    return nullptr;
  }
  return nullptr;
}

namespace {
// The rows of the keyword table by their key in any case (the first row of a key), made at the
// first lookup: every line of a ".CFG" source asks for its keyword several times (the reader, the
// entry and range checks, the note of the files a job names), and a walk of the table's rows per
// question cost a long source as much as all the rest of its reading. Empty when memory ran out:
// the table is walked then.
using CfgKeywordRows =
    std::unordered_map<const char*, const ParamKeyword*, ParAnyCaseHash, ParAnyCaseSame>;
const CfgKeywordRows& cfgKeywordRows() {
  static const CfgKeywordRows rows = [] {
    CfgKeywordRows made;
    try {
      for (const ParamKeyword* k = parKeywordTable(); k->key != nullptr; ++k)
        made.emplace(k->key, k);
    } catch (...) {
      made.clear();
    }
    return made;
  }();
  return rows;
}
}  // namespace

const ParamKeyword* cfgKeyword(const char* key) {
  if (key == nullptr) return nullptr;
  const CfgKeywordRows& rows = cfgKeywordRows();
  if (!rows.empty()) {
    const auto it = rows.find(key);
    return it != rows.end() ? it->second : nullptr;
  }
  for (const ParamKeyword* k = parKeywordTable(); k->key != nullptr; ++k) {
    if (strcasecmp(k->key, key) == 0) return k;
  }
  return nullptr;
}

namespace {

// The fault text of an entry: "<path>:<line>: <what>".
std::string cfgFaultText(const char* path, long line, const std::string& what) {
  return std::string(path) + ":" + std::to_string(line) + ": " + what;
}
}  // namespace

ParamNode* cfgLoadFile(ParamNode* list, const char* path, int kind) {
  if (path == nullptr) return list;
  const bool source = kind == kParKindSource;
  int found = kPlatNoFile;
  errno = 0;
  std::FILE* f = platOpenInput(path, &found);
  const int err = errno;
  if (f == nullptr && found == kPlatOtherFile) {
    if (source) {
      parLoadFaultAdd((std::string(path) + ": not a regular file").c_str());
    } else {
      msgWarnSkippedSource(path);
    }
    return list;
  }
  if (f == nullptr) {
    if (source) parLoadFaultAdd((std::string(path) + ": " + parOpenFailedWhy(err)).c_str());
    return list;
  }
  textSkipByteOrderMark(f);  // a source saved with a UTF-8 byte-order mark reads as without it
  if (source) parSetLoadedSource(path);
  const int faultsBefore = parLoadFaultCount();
  ParamNode* tail = list;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  ParamNode* const oldTail = tail;  // new entries go after it
  parListLookupAppended(list);
  cfgState.line = 1;
  cfgState.nonText = -1;
  cfgState.lastWasCr = false;
  cfgState.stopped = false;
  int entries = 0;
  int faults = 0;
  const char* key = nullptr;
  const char* value = nullptr;
  try {
    while (cfgReadLine(f, &key, &value) == 1) {
      // A job means what it says: a byte that no text holds ends the reading, a line that is
      // no "*KEY value" line or was cut is a fault of the load.
      if (source && cfgState.nonText >= 0) {
        char what[48];
        std::snprintf(what, sizeof what, ": not a text file (byte 0x%02X)", cfgState.nonText);
        parLoadFaultAdd((std::string(path) + what).c_str());
        ++faults;
        break;
      }
      if (source && (key[0] != '*' || cfgState.cut)) {
        std::string excerpt = std::string(key) + " " + value;
        if (excerpt.size() > 40) excerpt = excerpt.substr(0, 40) + "...";
        parLoadFaultAdd(cfgFaultText(path, cfgState.entryLine, cfgCutWhy(excerpt)).c_str());
        if (++faults >= kParFaultsKept) break;
        continue;
      }
      // A keyword of numbers whose value is none: refused here, before the run's start reads it
      // (the tool description takes the tool frame's origin "*WZKO_O nan 0 0" at once).
      // The tool description's own numeric keys are refused alike: a feed or length of "nan"
      // would go to the output's tool block as written.
      const ParamKeyword* keyword = source ? cfgKeyword(key) : nullptr;
      const bool number = source && keyword == nullptr && cfgFrameworkKeyUnit(key) != nullptr;
      const char* what = keyword != nullptr ? cfgValueProblem(keyword->type, value)
                         : number           ? cfgValueProblem(kParTypeDouble, value)
                                            : nullptr;
      if (what != nullptr) {
        parLoadFaultAdd(
            cfgFaultText(path, cfgState.entryLine, std::string(key) + " " + value + ": " + what)
                .c_str());
        if (++faults >= kParFaultsKept) break;
        continue;
      }
      ParamNode* node = cfgNodeNew(key, value, kind);
      if (node == nullptr) continue;
      if (source) parEntryWhereSet(key, path, cfgState.entryLine);
      if (tail == nullptr) {
        list = node;
      } else {
        tail->next = node;
      }
      tail = node;
      ++entries;
    }
    if (cfgState.stopped) {
      // A read that a stop ended is incomplete, not wrong: its faults are taken back, and its
      // entries (after the list's old end) are not loaded.
      parLoadFaultsTakeBack(faultsBefore);
      ParamNode*& rest = oldTail != nullptr ? oldTail->next : list;
      parListFree(rest);
      rest = nullptr;
    } else if (source && cfgState.nonText >= 0 && faults == 0) {
      char what[48];
      std::snprintf(what, sizeof what, ": not a text file (byte 0x%02X)", cfgState.nonText);
      parLoadFaultAdd((std::string(path) + what).c_str());
      ++faults;
    }
    if (source && entries == 0 && faults == 0 && !cfgState.stopped) {
      parLoadFaultAdd((std::string(path) + ": no *KEY value line (an empty job source)").c_str());
    }
  } catch (...) {
    // no memory for a fault text: the entries stay as far as they were read
  }
  if (!cfgState.stopped) parLoadRefuseUnread(f, path, faultsBefore);
  std::fclose(f);
  return list;
}

void cfgResetState() { cfgState = CfgState{}; }
