// bnd_text.cpp - the line rules shared by the readers of boundary and profile text files.
#include "geometry/bnd_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "framework/messages.h"
#include "framework/platform.h"
#include "framework/text_mark.h"

int bndTextNextPiece(std::FILE* f, char* piece) {
  if (f == nullptr || piece == nullptr) return 0;
  // A stop request ends the text as its end would; the stop request stands, so the reader's
  // caller ends the run as stopped rather than use what was read.
  static MsgReadPoll polls;
  if (msgReadPollOf(&polls, f)) return 0;
  // A UTF-8 byte-order mark is no part of the first line: its "**BND" would be missed.
  const int first = std::getc(f);
  std::ungetc(first, f);
  if (first == static_cast<unsigned char>(kTextByteOrderMark[0]) && std::ftell(f) == 0) {
    textSkipByteOrderMark(f);
  }
  // As fgets, with a CR alone or a CR LF ending the line as an LF does (the piece then ends in
  // one LF).
  int n = 0;
  for (int c; n < kBndPieceSize - 1 && (c = std::getc(f)) != EOF;) {
    if (textTakeLineEnd(f, c)) {
      piece[n++] = '\n';
      break;
    }
    piece[n++] = static_cast<char>(c);
  }
  piece[n] = '\0';
  return n > 0 ? 1 : 0;
}

BndLineKind bndTextLineKind(const char* piece) {
  if (piece == nullptr) return kBndLineOther;
  const char* s = piece;
  while (*s == ' ' || *s == '\t') ++s;
  std::size_t n = 0;
  while (s[n] != '\0' && s[n] != ' ' && s[n] != '\t' && s[n] != '\n' && s[n] != '\r') ++n;
  const auto is = [&](const char* word) {
    return std::strlen(word) == n && std::strncmp(s, word, n) == 0;
  };
  if (is("**BND")) return kBndLineBnd;
  if (is("**CLN")) return kBndLineCln;
  if (is("**NEXT")) return kBndLineNext;
  if (is("**END")) return kBndLineEnd;
  return kBndLineOther;
}

int bndTextReadPoint(const char* piece, Point3D* p) {
  if (piece == nullptr || p == nullptr) return 0;
  Point3D q = *p;
  const int found = g2dReadLetterValue('X', piece, &q.x) + g2dReadLetterValue('Y', piece, &q.y) +
                    g2dReadLetterValue('Z', piece, &q.z);
  if (found == 0) return 0;
  // An infinite or undefined coordinate is no usable point: it would poison every box, area and
  // crossing computed from the contour.
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return 0;
  *p = q;
  return 1;
}

int bndTextPointUsable(const Point3D& p) {
  const auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) <= kBndCoordMax; };
  return ok(p.x) && ok(p.y) && ok(p.z) ? 1 : 0;
}

int bndTextNextLine(std::FILE* f, BndTextLine* line) {
  if (f == nullptr || line == nullptr) return 0;
  static MsgReadPoll polls;
  if (msgReadPollOf(&polls, f)) return 0;
  line->text.clear();
  line->nul = line->tooLong = false;
  int c = std::getc(f);
  if (c == EOF) return 0;
  ++line->number;
  try {
    for (; c != EOF; c = std::getc(f)) {
      if (textTakeLineEnd(f, c)) break;
      if (c == '\0') {
        line->nul = true;
        continue;
      }
      if (line->text.size() >= kBndLineMost) {
        line->tooLong = true;
        continue;
      }
      line->text.push_back(static_cast<char>(c));
    }
  } catch (...) {
    line->tooLong = true;  // no memory for the line: refused as too long a line
  }
  // A UTF-8 byte-order mark is no part of the text.
  if (line->number == 1) line->text.erase(0, textByteOrderMarkLength(line->text.c_str()));
  return 1;
}

int bndTextBlank(const char* text) {
  if (text == nullptr) return 1;
  for (const char* s = text; *s != '\0'; ++s) {
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\f' && *s != '\v') return 0;
  }
  return 1;
}

namespace {

int readLettersStrict(const char* text, const char letters[3], bool all, Point3D* p,
                      std::string* why) {
  if (text == nullptr || p == nullptr || letters == nullptr) return 0;
  double v[3] = {p->x, p->y, p->z};
  const locale_t c = platCLocale();
  int found = 0;
  const auto fail = [&](const std::string& what) {
    if (why != nullptr) *why = what;
    return 0;
  };
  for (int k = 0; k < 3; ++k) {
    const char* at = std::strchr(text, letters[k]);
    if (at == nullptr) {
      if (all)
        return fail(std::string("no ") + letters[k] + " (a point needs " + letters[0] + ", " +
                    letters[1] + " and " + letters[2] + ")");
      continue;
    }
    const char* start = at + 1;
    char* end = nullptr;
    const double value = c != nullptr ? strtod_l(start, &end, c) : std::strtod(start, &end);
    // The word as written, for the message: up to the next blank.
    std::size_t n = 0;
    while (at[n] != '\0' && at[n] != ' ' && at[n] != '\t' && at[n] != '\r' && n < 40) ++n;
    const std::string word(at, n);
    if (end == start) return fail(word + ": not a number");
    if (!std::isfinite(value)) return fail(word + ": not a finite number");
    if (*end == ',' && std::isdigit(static_cast<unsigned char>(end[1]))) {
      return fail(word + ": a number with a decimal comma (write a decimal point)");
    }
    if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' &&
        !std::isalpha(static_cast<unsigned char>(*end))) {
      return fail(word + ": not a number");
    }
    v[k] = value;
    ++found;
  }
  if (found == 0) {
    return fail(std::string("not a point line (no ") + letters[0] + ", " + letters[1] + " or " +
                letters[2] + ")");
  }
  *p = Point3D{v[0], v[1], v[2]};
  return 1;
}

}  // namespace

int bndTextReadLettersStrict(const char* text, const char letters[3], bool all, Point3D* p,
                             std::string* why) noexcept {
  try {
    return readLettersStrict(text, letters, all, p, why);
  } catch (...) {  // no memory for the text that says what is wrong
    return -1;
  }
}

int bndTextReadPointStrict(const char* text, Point3D* p, std::string* why) {
  static constexpr char kLetters[3] = {'X', 'Y', 'Z'};
  return bndTextReadLettersStrict(text, kLetters, true, p, why);
}

namespace {
// A boundary file written from another file, and where each of its lines came from.
struct BndOrigin {
  std::string file;
  std::string key;
  std::string source;
  std::vector<long> lines;
};
// The newest first; a run converts one geometry source, so a few suffice.
constexpr std::size_t kBndOriginsKept = 4;
struct BndTextState {
  std::deque<BndOrigin> origins;
};
BndTextState bndTextState;

const BndOrigin* bndOriginOf(const char* file) {
  if (file == nullptr) return nullptr;
  for (const BndOrigin& o : bndTextState.origins) {
    if (o.file == file) return &o;
  }
  return nullptr;
}
}  // namespace

void bndTextSetOrigin(const char* file, const char* key, const char* source,
                      const std::vector<long>& lines) {
  if (file == nullptr || source == nullptr) return;
  auto& origins = bndTextState.origins;
  try {
    std::erase_if(origins, [&](const BndOrigin& o) { return o.file == file; });
    origins.push_front(BndOrigin{file, key != nullptr ? key : "", source, lines});
    if (origins.size() > kBndOriginsKept) origins.pop_back();
  } catch (...) {
    // no memory for the origin: a refusal names the file itself
  }
}

long bndTextOriginLine(const char* file, long line) {
  const BndOrigin* o = bndOriginOf(file);
  if (o == nullptr) return line;
  // A line past those noted (none should be) names the source without a line.
  return line > 0 && static_cast<std::size_t>(line) <= o->lines.size()
             ? o->lines[static_cast<std::size_t>(line - 1)]
             : 0;
}

std::string bndTextWhere(const char* key, const char* file, long line) noexcept {
  try {
    const BndOrigin* o = bndOriginOf(file);
    const std::string k = o != nullptr ? o->key : (key != nullptr ? key : "");
    const std::string f = o != nullptr ? o->source : (file != nullptr ? file : "");
    line = bndTextOriginLine(file, line);
    std::string text = k.empty() ? f : k + " " + f;
    // (appended in two steps: ":" + a temporary string warns of an overlapping copy under
    // g++ 12 at -O3, a known false alarm of its inlined insert)
    if (line > 0) text.append(":").append(std::to_string(line));
    return text;
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

void bndTextOriginResetState() { bndTextState = BndTextState{}; }
