// stl_file.cpp - reading STL files, text or binary, into triangles of doubles in file
// coordinates. Binary fields are decoded from bytes; text lines are read whole, whatever their
// length, and numbers are parsed as in the "C" locale.
#include "model/stl_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/bnd_text.h"
#include "model/facet_area.h"
#include "model/facet_repeat.h"
#include "model/le_decode.h"

namespace {

constexpr int kStlSniffBytes = 1024;
constexpr int kStlChunkRecords = 4096;

// The reason of the last refusal whose text names figures of the file.
struct StlState {
  char why[160] = {};
};
StlState stlState;

// Closes the file on every path out of the reader.
struct StlFile {
  int kind = kPlatNoFile;  // what the path names: only a regular file is opened
  std::FILE* f;
  int openErr = 0;  // errno of a failed open
  explicit StlFile(const char* path) : f(nullptr) {
    errno = 0;
    f = platOpenInput(path, &kind);
    if (f == nullptr) openErr = errno;
  }
  ~StlFile() {
    if (f != nullptr) std::fclose(f);
  }
  StlFile(const StlFile&) = delete;
  StlFile& operator=(const StlFile&) = delete;
};

// The reason of a failed open with its cause ("cannot open the file: Too many open files"), kept
// until the next failed open; without a cause (errno 0) the reason alone.
const char* stlOpenWhy(int err) {
  static char text[160];
  if (err == 0) return "cannot open the file";
  std::snprintf(text, sizeof text, "cannot open the file: %s", platReadFailWhy(err, kPlatNoFile));
  return text;
}

// Frees a scratch buffer on every path out of the binary reader.
struct StlChunk {
  unsigned char* p;
  explicit StlChunk(unsigned char* block) : p(block) {}
  ~StlChunk() { memFree(p); }
  StlChunk(const StlChunk&) = delete;
  StlChunk& operator=(const StlChunk&) = delete;
};

// The facets without area sorted out so far, forgotten.
void stlDropFlat(StlFlatFacets* flat) {
  if (flat == nullptr) return;
  lstBox3Free(flat->distinct);
  *flat = StlFlatFacets{};
}

int stlFail(Tri3List* list, Tri3List** out, const char** why, int code, const char* text,
            StlFlatFacets* flat = nullptr) {
  lstBox3Free(list);
  stlDropFlat(flat);
  *out = nullptr;
  if (why != nullptr) *why = text;
  return code;
}

// Whether the triangle's three corners differ, bit for bit (as the open-edge count tells corners).
bool stlCornersDistinct(const Tri3D& t) {
  const auto same = [](const Point3D& a, const Point3D& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  return !same(t.v[0], t.v[1]) && !same(t.v[1], t.v[2]) && !same(t.v[0], t.v[2]);
}

// Takes a facet read: into the list, or, where the caller sorts out the facets without area and
// it has none, into flat. false when memory runs out.
bool stlTake(Tri3List* list, StlFlatFacets* flat, const Tri3D& tri) {
  if (flat == nullptr || facetTriHasArea(tri.v[0], tri.v[1], tri.v[2])) {
    return lstTri3Append(list, tri) >= 0;
  }
  ++flat->count;
  if (!stlCornersDistinct(tri)) return true;
  if (flat->distinct == nullptr) flat->distinct = lstTri3New(64);
  return flat->distinct != nullptr && lstTri3Append(flat->distinct, tri) >= 0;
}

long long stlFileSize(std::FILE* f) {
  std::int64_t size = 0;
  return platFileSize(f, &size) == 1 ? static_cast<long long>(size) : -1;
}

static_assert(kBndCoordMax == 1e8, "the reasons below name the limit");

// A corner within any machine's travel: every coordinate at most kBndCoordMax in magnitude. A
// corner beyond it is no part a machine can hold, and the sums and grids over the part lose
// their digits there (a facet at 1e9 was passed over as one without area).
bool stlWithinTravel(const Point3D& p) {
  return std::fabs(p.x) <= kBndCoordMax && std::fabs(p.y) <= kBndCoordMax &&
         std::fabs(p.z) <= kBndCoordMax;
}

bool stlFinite(const Tri3D& t) {
  for (const Point3D& p : t.v) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}

// A new list with room for the capacity hint (bounded by what the file can hold).
Tri3List* stlNewList(long long capacity) {
  if (capacity > INT_MAX / 2) return nullptr;
  return lstTri3New(static_cast<int>(capacity < 2 ? 2 : capacity));
}

std::uint32_t stlSwap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

void stlDecode(const unsigned char* record, bool swap, Tri3D* tri) {
  for (int k = 0; k < 9; ++k) {
    std::uint32_t bits = leU32(record + 12 + 4 * k);
    if (swap) bits = stlSwap32(bits);
    // -0.0 is stored as 0.0: one corner with its neighbours' 0 (facetCornerCoord).
    const double v = facetCornerCoord(static_cast<double>(std::bit_cast<float>(bits)));
    Point3D& p = tri->v[k / 3];
    (k % 3 == 0 ? p.x : (k % 3 == 1 ? p.y : p.z)) = v;
  }
}

// The reason of a corner beyond any machine's travel at the line or facet (where) numbered n.
void stlBeyondWhy(const char* where, long long n) {
  std::snprintf(
      stlState.why, sizeof stlState.why,
      "corner beyond any machine's travel (a coordinate above 1e8 in magnitude) at %s %lld", where,
      n);
}

// The reason of a text facet refused (a stlReadFacet code below 0) at the line given.
void stlFacetWhy(int code, long long line) {
  char* w = stlState.why;
  const std::size_t n = sizeof stlState.why;
  switch (code) {
    case kStlBeyondTravel: stlBeyondWhy("line", line); break;
    case kStlFourthVertex:
      std::snprintf(w, n, "a fourth vertex line in a text facet (a facet has three) at line %lld",
                    line);
      break;
    case kStlNoEndLoop:
      std::snprintf(
          w, n, "a text facet without \"endloop\" after its three vertex lines at line %lld", line);
      break;
    case kStlNoEndFacet:
      std::snprintf(w, n, "a text facet without \"endfacet\" after its \"endloop\" at line %lld",
                    line);
      break;
    default:
      std::snprintf(
          w, n, "bad vertex line in a text facet (not \"vertex\" and three numbers) at line %lld",
          line);
  }
}

bool stlBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The next blank-separated word from *pos on; empty when there is none.
std::string_view stlWord(std::string_view line, std::size_t* pos) {
  std::size_t i = *pos;
  while (i < line.size() && stlBlank(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && !stlBlank(line[i])) ++i;
  *pos = i;
  return line.substr(start, i - start);
}

// A number as "%lf" reads it: blanks, an optional sign, then the longest decimal prefix.
bool stlNumber(std::string_view line, std::size_t* pos, double* value) {
  std::size_t i = *pos;
  while (i < line.size() && stlBlank(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) return false;
  }
  const char* first = line.data() + i;
  const char* last = line.data() + line.size();
  double v = 0.0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec != std::errc() || end == first) return false;
  *value = negative ? -v : v;
  *pos = static_cast<std::size_t>(end - line.data());
  return true;
}

bool stlEqualsNoCase(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
  }
  return true;
}

bool stlStartsNoCase(std::string_view word, std::string_view keyword) {
  return word.size() >= keyword.size() && stlEqualsNoCase(word.substr(0, keyword.size()), keyword);
}

// Binary: the facet count at offset 80 (little- or big-endian) is at most the number of records
// the file has begun: a file of fewer is cut short, one of more has bytes after its facets, which
// the reader refuses by name. A text file has letters there, a count of hundreds of millions,
// which no file of its size can meet.
bool stlLooksBinary(const unsigned char* head, std::size_t n, long long size) {
  if (n < static_cast<std::size_t>(kStlHeaderBytes) || size < kStlHeaderBytes) return false;
  const long long body = size - kStlHeaderBytes;
  const long long whole = body / kStlRecordBytes;
  const long long started = whole + (body % kStlRecordBytes != 0 ? 1 : 0);
  const std::uint32_t le = leU32(head + 80);
  for (const long long count :
       {static_cast<long long>(le), static_cast<long long>(stlSwap32(le))}) {
    if (count == started || (count <= whole && count > 0)) return true;
  }
  return false;
}

// Text: after an optional UTF-8 byte-order mark and blanks or line ends the file begins with the
// keyword "solid" in any case, and no NUL byte occurs in what was read (binary data has them).
bool stlLooksText(const unsigned char* head, std::size_t n) {
  if (std::memchr(head, '\0', n) != nullptr) return false;
  std::size_t i = 0;
  if (n >= 3 && head[0] == 0xef && head[1] == 0xbb && head[2] == 0xbf) i = 3;
  while (i < n && (stlBlank(static_cast<char>(head[i])) || head[i] == '\r' || head[i] == '\n')) ++i;
  if (n - i < 5) return false;
  return stlEqualsNoCase(std::string_view(reinterpret_cast<const char*>(head + i), 5), "solid");
}

// 1 binary, 0 text, -1 neither, from the first n bytes and the size of the file.
int stlKindOf(const unsigned char* head, std::size_t n, long long size) {
  if (stlLooksBinary(head, n, size)) return 1;
  return stlLooksText(head, n) ? 0 : -1;
}

}  // namespace

int stlIsBinary(const char* path) {
  StlFile file(path);
  if (file.f == nullptr) return 0;
  unsigned char head[kStlSniffBytes];
  const std::size_t n = std::fread(head, 1, sizeof head, file.f);
  return stlKindOf(head, n, stlFileSize(file.f));
}

int stlNeedsSwap(const unsigned char* record) {
  const double n[3] = {leF32(record), leF32(record + 4), leF32(record + 8)};
  double squared = 0.0;
  for (double c : n) {
    if (std::fabs(c) > 2.0) return 1;
    squared += c * c;
  }
  return squared > 2.0 ? 1 : 0;
}

void stlReadSwappedRecord(const unsigned char* record, Tri3D* tri) { stlDecode(record, true, tri); }

int stlReadBinary(std::FILE* f, long long size, Tri3List** out, const char** why,
                  StlFlatFacets* flat) {
  *out = nullptr;
  if (size < kStlHeaderBytes || std::fseek(f, kStlHeaderBytes, SEEK_SET) != 0) {
    return stlFail(nullptr, out, why, -2, "binary STL shorter than its 84-byte header");
  }
  const long long whole = (size - kStlHeaderBytes) / kStlRecordBytes;
  // The count says how many records were written: fewer whole records than that is a file cut
  // short (a broken-off copy), whose missing facets would be cut into as air. Bytes after the
  // counted records are refused too: a second file joined on, or a damaged copy, whose facets
  // the count leaves out (a count in either byte order, the larger that the file can hold).
  unsigned char countBytes[4];
  if (std::fseek(f, 80, SEEK_SET) != 0 || std::fread(countBytes, 1, 4, f) != 4) {
    return stlFail(nullptr, out, why, -2, "binary STL shorter than its 84-byte header");
  }
  const std::uint32_t le = leU32(countBytes);
  long long records = -1;
  for (const long long count :
       {static_cast<long long>(le), static_cast<long long>(stlSwap32(le))}) {
    if (count <= whole) records = std::max(records, count);
  }
  if (records < 0) {
    return stlFail(nullptr, out, why, -2,
                   "binary STL cut short: the file holds fewer facets than its count at byte 80");
  }
  const long long extra = size - kStlHeaderBytes - records * kStlRecordBytes;
  if (extra != 0) {
    std::snprintf(stlState.why, sizeof stlState.why,
                  "binary STL with %lld byte%s after the %lld facet%s its count at byte 80 "
                  "declares",
                  extra, extra == 1 ? "" : "s", records, records == 1 ? "" : "s");
    return stlFail(nullptr, out, why, -2, stlState.why);
  }
  if (std::fseek(f, kStlHeaderBytes, SEEK_SET) != 0) {
    return stlFail(nullptr, out, why, -2, "binary STL shorter than its 84-byte header");
  }
  Tri3List* list = stlNewList(records);
  if (list == nullptr) return stlFail(nullptr, out, why, -1, "no memory for the facets");
  // Room for the records the file holds, up to one chunk; not cleared: fread fills what is used.
  const std::size_t chunkBytes =
      static_cast<std::size_t>(std::clamp<long long>(records, 1, kStlChunkRecords)) *
      kStlRecordBytes;
  StlChunk chunk(static_cast<unsigned char*>(memRealloc(nullptr, chunkBytes)));
  if (chunk.p == nullptr) return stlFail(list, out, why, -1, "no memory for the facets");
  int swap = -1;        // decided from the first record
  long long facet = 0;  // records decoded so far
  for (;;) {
    if (msgReadStopped()) return stlFail(list, out, why, -2, kStlStoppedWhy, flat);
    const std::size_t got = std::fread(chunk.p, 1, chunkBytes, f);
    const std::size_t whole = got / kStlRecordBytes;  // a trailing partial record is ignored
    for (std::size_t r = 0; r < whole; ++r) {
      const unsigned char* rec = chunk.p + r * kStlRecordBytes;
      if (swap < 0) swap = stlNeedsSwap(rec);
      Tri3D tri;
      stlDecode(rec, swap == 1, &tri);
      ++facet;
      if (!stlFinite(tri)) {
        return stlFail(list, out, why, -2, "coordinate is not a finite number", flat);
      }
      if (!stlWithinTravel(tri.v[0]) || !stlWithinTravel(tri.v[1]) || !stlWithinTravel(tri.v[2])) {
        stlBeyondWhy("facet", facet);
        return stlFail(list, out, why, -2, stlState.why, flat);
      }
      if (!stlTake(list, flat, tri)) {
        return stlFail(list, out, why, -1, "no memory for the facets", flat);
      }
    }
    if (got < chunkBytes) break;
  }
  *out = list;
  return 1;
}

int stlReadLine(StlLineReader* reader, std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    if (reader->pos == reader->len) {
      // A stop request ends the text as its end would: the reader's caller sees the stop.
      if (msgReadStopped()) return 0;
      reader->len = std::fread(reader->buf, 1, sizeof reader->buf, reader->file);
      reader->pos = 0;
      if (reader->len == 0) {
        if (any) ++reader->line;  // the last line, without its line end
        return any ? 1 : 0;
      }
    }
    if (reader->afterCr) {
      // The LF of a CR LF, in the buffer after the one that ended with its CR.
      reader->afterCr = false;
      if (reader->buf[reader->pos] == '\n') {
        ++reader->pos;
        continue;
      }
    }
    any = true;
    const unsigned char* start = reader->buf + reader->pos;
    const std::size_t avail = reader->len - reader->pos;
    const auto* end = static_cast<const unsigned char*>(std::memchr(start, '\n', avail));
    const std::size_t before = end != nullptr ? static_cast<std::size_t>(end - start) : avail;
    if (const auto* cr = static_cast<const unsigned char*>(std::memchr(start, '\r', before))) {
      end = cr;
    }
    const std::size_t take = end != nullptr ? static_cast<std::size_t>(end - start) : avail;
    line->append(reinterpret_cast<const char*>(start), take);
    reader->pos += take;
    if (end != nullptr) {
      ++reader->pos;
      ++reader->line;
      if (*end == '\r') {
        if (reader->pos < reader->len) {
          if (reader->buf[reader->pos] == '\n') ++reader->pos;
        } else {
          reader->afterCr = true;
        }
      }
      return 1;
    }
  }
}

long long stlCountLines(std::FILE* f) {
  std::rewind(f);
  unsigned char buf[65536];
  long long lines = 0;
  unsigned char last = '\n';
  for (std::size_t got; !msgReadStopped() && (got = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    // An LF ends a line unless a CR before it did; a CR always does.
    for (std::size_t i = 0; i < got; ++i) {
      lines += buf[i] == '\r' || (buf[i] == '\n' && last != '\r') ? 1 : 0;
      last = buf[i];
    }
  }
  std::rewind(f);
  return lines + (last != '\n' && last != '\r' ? 1 : 0);
}

int stlReadFacet(StlLineReader* reader, std::string* line, Tri3D* tri) {
  // The next line that is not blank, with its first word: 0 at the end.
  std::string_view word;
  std::size_t pos = 0;
  const auto next = [reader, line, &word, &pos] {
    for (;;) {
      if (stlReadLine(reader, line) == 0) return 0;
      pos = 0;
      word = stlWord(*line, &pos);
      if (!word.empty()) return 1;
    }
  };
  if (next() == 0) return 0;  // outer loop
  for (Point3D& p : tri->v) {
    if (next() == 0) return 0;
    if (!stlEqualsNoCase(word, "vertex") || !stlNumber(*line, &pos, &p.x) ||
        !stlNumber(*line, &pos, &p.y) || !stlNumber(*line, &pos, &p.z)) {
      return kStlBadVertex;
    }
    // Nothing but blanks after the third number: "0 0 0abc" or a fourth number is no corner.
    while (pos < line->size() && stlBlank((*line)[pos])) ++pos;
    if (pos != line->size()) return kStlBadVertex;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return kStlBadVertex;
    if (!stlWithinTravel(p)) return kStlBeyondTravel;
    // "-0" is stored as 0: one corner with its neighbours' "0" (facetCornerCoord).
    p = Point3D{facetCornerCoord(p.x), facetCornerCoord(p.y), facetCornerCoord(p.z)};
  }
  if (next() == 0) return 0;
  if (stlEqualsNoCase(word, "vertex")) return kStlFourthVertex;
  if (!stlEqualsNoCase(word, "endloop")) return kStlNoEndLoop;
  if (next() == 0) return 0;
  return stlEqualsNoCase(word, "endfacet") ? 1 : kStlNoEndFacet;
}

int stlReadAscii(std::FILE* f, Tri3List** out, const char** why, StlFlatFacets* flat) {
  *out = nullptr;
  Tri3List* list = stlNewList(stlCountLines(f) / 7);
  if (list == nullptr) return stlFail(nullptr, out, why, -1, "no memory for the facets");
  // The 64 KB buffer is filled before it is read: not cleared.
  auto* reader = static_cast<StlLineReader*>(memRealloc(nullptr, sizeof(StlLineReader)));
  if (reader == nullptr) return stlFail(list, out, why, -1, "no memory for the facets");
  reader->file = f;
  reader->pos = 0;
  reader->len = 0;
  reader->afterCr = false;
  reader->line = 0;
  int result = 1;
  const char* text = nullptr;
  // A solid is open from its "solid" line to its "endsolid" (or "end solid", or "end" alone)
  // line. A file that ends inside a solid or a facet was cut short (a broken-off copy ends after
  // any line): its missing facets would be machined as air, so it fails.
  bool open = true;  // the file begins with "solid"
  try {
    std::string line;
    while (stlReadLine(reader, &line) != 0) {
      std::size_t pos = 0;
      const std::string_view word = stlWord(line, &pos);
      // A blank line is passed over: stopping there would drop every facet after it.
      // Keywords in any case: several exporters write "SOLID", "FACET", "VERTEX".
      if (word.empty()) continue;
      if (stlEqualsNoCase(word, "solid")) {
        open = true;
        continue;
      }
      if (stlStartsNoCase(word, "endsolid")) {
        open = false;
        continue;
      }
      if (stlEqualsNoCase(word, "end")) {
        const std::string_view next = stlWord(line, &pos);
        if (next.empty()) {
          open = false;
          break;
        }
        if (stlStartsNoCase(next, "solid")) open = false;
        continue;
      }
      if (!stlEqualsNoCase(word, "facet")) continue;
      Tri3D tri;
      const int r = stlReadFacet(reader, &line, &tri);
      if (r == 0) {
        result = -2;
        text = kStlCutInFacetWhy;
        break;
      }
      if (r < 0) {
        result = -2;
        stlFacetWhy(r, reader->line);
        text = stlState.why;
        break;
      }
      if (!stlTake(list, flat, tri)) {
        result = -1;
        text = "no memory for the facets";
        break;
      }
    }
  } catch (...) {
    result = -1;
    text = "no memory for a text line";
  }
  memFree(reader);
  // A read ended by a stop request is incomplete, whatever it looked like where it ended.
  if (msgReadStopped()) {
    result = -2;
    text = kStlStoppedWhy;
  }
  if (result == 1 && open) {
    result = -2;
    text = kStlCutWhy;
  }
  if (result != 1) return stlFail(list, out, why, result, text, flat);
  *out = list;
  return 1;
}

int stlReadFile(const char* path, Tri3List** out, const char** why, StlFlatFacets* flat) {
  stlDropFlat(flat);
  if (out == nullptr) return -2;
  *out = nullptr;
  if (path == nullptr || path[0] == '\0') return stlFail(nullptr, out, why, -2, "no file name");
  StlFile file(path);
  if (file.f == nullptr) {
    return stlFail(nullptr, out, why, -2,
                   file.kind == kPlatOtherFile ? kPlatNotRegularWhy : stlOpenWhy(file.openErr));
  }
  unsigned char head[kStlSniffBytes];
  const std::size_t n = std::fread(head, 1, sizeof head, file.f);
  const long long size = stlFileSize(file.f);
  if (size < 0) return stlFail(nullptr, out, why, -2, "cannot tell the file size");
  const int kind = stlKindOf(head, n, size);
  int r = -2;
  if (kind == 1) {
    r = stlReadBinary(file.f, size, out, why, flat);
  } else if (kind == 0) {
    r = stlReadAscii(file.f, out, why, flat);
  } else {
    r = stlFail(nullptr, out, why, -2,
                "neither binary STL (the size does not fit the facet count at byte 80) nor text "
                "STL (no \"solid\" at the start)");
  }
  // A read that failed ends the file for the readers above as its end would: the facets before
  // it are no file. A file written again in place while it was read is told so, whatever the
  // reading made of it where it stopped.
  const bool changed = platInputChanged(path);
  if (!changed && std::ferror(file.f) == 0) return r;
  return stlFail(r == 1 ? *out : nullptr, out, why, -2,
                 changed ? kPlatChangedWhy : kPlatReadFailedWhy, flat);
}

Tri3List* stlRead(const char* path) {
  Tri3List* list = nullptr;
  return stlReadFile(path, &list, nullptr) == 1 ? list : nullptr;
}
