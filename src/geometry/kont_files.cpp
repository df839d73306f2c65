// kont_files.cpp - regions read from boundary text files, plain segment dumps, and the building
// of nested, oriented, validated regions from point blocks that reading and snapshots share.
#include "geometry/kont_files.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/bnd_text.h"
#include "geometry/bucket_grid.h"
#include "geometry/csys.h"
#include "geometry/geo_error.h"
#include "geometry/kont_nest.h"
#include "geometry/kont_region.h"
#include "geometry/seg_cross.h"
#include "geometry/vec.h"

namespace {
constexpr double kSamePoint = 1e-6;   // a point this near the previous one of a block is dropped
constexpr double kNewRefZ = 0.001;    // a block starting this far from the reference z sets it
constexpr double kConstZTol = 0.01;   // constant-z mode: the farthest a point may lie off
constexpr double kGridStep = 1000.0;  // truncation grid of world coordinates: 0.001

struct KontFilesState {
  int dumpCounter = 0;
  bool refused = false;  // the last named read sent a job fault naming its file
  // The point of the last read farthest from the tool axis (kontReadFarthestLine): its distance
  // (-1: no point kept) and its line.
  double farthest = -1.0;
  long farthestLine = 0;
};
KontFilesState kontFilesState;

double kontTruncGrid(double v) { return std::trunc(v * kGridStep) / kGridStep; }

// Frees an array of unlinked contours.
void kontFreeArray(std::vector<Kont2D*>& ks) {
  for (Kont2D* k : ks) kontFree(k);
  ks.clear();
}

// Reverses one contour alone: an outer contour's islands are unhooked for the call.
void kontReverseOneContour(Kont2D* k) {
  Kont2D* child = k->child;
  k->child = nullptr;
  kontReverse(k);
  k->child = child;
}

// Kept points of one block: the closing repeat of the first point, if any, removed. Returns the
// number of distinct points to join into a closed contour.
int kontDistinctPoints(const KontBlock& b) {
  int n = static_cast<int>(b.size());
  if (n > 1 && std::hypot(b[n - 1].x - b[0].x, b[n - 1].y - b[0].y) <= kSamePoint) --n;
  return n;
}

// Whether the block's closed contour runs back over itself (segContourRunsBack), its closing
// segment over its first among them. Points that all lie on one line are left to the refusal of
// a block that encloses no area.
bool kontBlockRunsBack(const KontBlock& b) {
  const int n = kontDistinctPoints(b);
  std::size_t far = 0;
  for (std::size_t i = 1; i < static_cast<std::size_t>(n); ++i) {
    if (vecDistance(b[i], b[0]) > vecDistance(b[far], b[0])) far = i;
  }
  const Seg2D axis{b[0].x, b[0].y, b[far].x, b[far].y};
  const double reach = std::hypot(axis.x2 - axis.x1, axis.y2 - axis.y1);
  bool oneLine = true;
  for (int i = 0; i < n && oneLine && reach > 0.0; ++i) {
    const double across =
        (axis.x2 - axis.x1) * (b[i].y - axis.y1) - (axis.y2 - axis.y1) * (b[i].x - axis.x1);
    oneLine = std::fabs(across) / reach <= kSegRunBackWidth;
  }
  if (oneLine) return false;
  std::vector<Seg2D> segs;
  segs.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const Point3D& q = b[static_cast<std::size_t>(i - 1)];
    const Point3D& p = b[static_cast<std::size_t>(i % n)];
    segs.push_back(Seg2D{q.x, q.y, p.x, p.y});
  }
  return segContourRunsBack(segs.data(), n) >= 0;
}

// One block as a closed contour; 0 made, 1 skipped (too few points), negative code.
int kontContourOfBlock(const KontBlock& b, int constZ, double* refZ, bool firstBlock,
                       Kont2D** out) {
  *out = nullptr;
  const int n = kontDistinctPoints(b);
  if (n < 3) return 1;
  if (firstBlock || std::fabs(b[0].z - *refZ) > kNewRefZ) *refZ = b[0].z;
  Kont2D* k = kontNew(nullptr, n);
  if (k == nullptr) return -1;
  k->zmin = k->zmax = b[0].z;
  for (int i = 1; i <= n; ++i) {
    const Point3D& p = b[i % n];  // the last segment runs back to the first point
    if (i < n) {
      if (constZ != 0 && std::fabs(p.z - *refZ) > kConstZTol) {
        kontFree(k);
        return geoFail(kGeoBadArgument, "kont2d");
      }
      // With constZ the point lies at the reference z, so the z range follows that height.
      const double z = constZ != 0 ? *refZ : p.z;
      k->zmin = std::fmin(k->zmin, z);
      k->zmax = std::fmax(k->zmax, z);
    }
    const Point3D& q = b[i - 1];
    const Seg2D s{q.x, q.y, p.x, p.y};
    if (kontAppendSeg(k, &s) != 1) {
      kontFree(k);
      return -1;
    }
  }
  k->closed = 1;
  k->z = constZ != 0 ? *refZ : 0.0;
  *out = k;
  return 0;
}

// Reads the lines of a boundary text file into blocks. A block runs from its "**BND" line to its
// "**END" line; inside it every line is a point, a blank line or a further marker (a first word
// beginning with '*'); lines outside blocks are passed over. The line of each block's "**BND"
// goes to headers; written goes beside blocks with each kept point as the file wrote it (in the
// tool system, before the truncation to the grid). Returns 1; 0 for a damaged file, with
// *faultLine and *fault saying where and what; a negative code.
int kontReadBlocks(std::FILE* f, std::vector<KontBlock>& blocks, std::vector<KontBlock>& written,
                   std::vector<long>& headers, long* faultLine, std::string* fault) {
  BndTextLine line;
  bool inBlock = false, wz = false;
  long openedAt = 0;
  kontFilesState.farthest = -1.0;
  kontFilesState.farthestLine = 0;
  const auto bad = [&](long at, const std::string& what) {
    *faultLine = at;
    *fault = what;
    return 0;
  };
  while (bndTextNextLine(f, &line) == 1) {
    if (line.nul) return bad(line.number, "a NUL byte inside the line");
    if (line.tooLong) {
      return bad(line.number, "a line longer than " + std::to_string(kBndLineMost) + " characters");
    }
    const char* text = line.text.c_str();
    if (std::strstr(text, "**BND") != nullptr) {
      if (inBlock) {
        return bad(line.number,
                   "**BND while the block of line " + std::to_string(openedAt) + " has no **END");
      }
      blocks.emplace_back();
      written.emplace_back();
      headers.push_back(line.number);
      inBlock = true;
      openedAt = line.number;
      wz = std::strstr(text, "**WZ") != nullptr;
      continue;
    }
    if (!inBlock) continue;
    if (std::strstr(text, "**END") != nullptr) {
      inBlock = false;
      continue;
    }
    const char* first = text + std::strspn(text, " \t");
    if (bndTextBlank(first) == 1 || *first == '*') continue;
    Point3D p{0.0, 0.0, 0.0};
    std::string why;
    if (bndTextReadPointStrict(text, &p, &why) != 1) return bad(line.number, why);
    if (!wz) csysWorldToTool(&p);
    const Point3D asWritten = p;
    if (!wz && kontGetNoRound() == 0) {
      p.x = kontTruncGrid(p.x);
      p.y = kontTruncGrid(p.y);
      p.z = kontTruncGrid(p.z);
    }
    if (bndTextPointUsable(p) != 1) {
      return bad(line.number, "a point beyond any machine's travel");
    }
    KontBlock& b = blocks.back();
    if (!b.empty() && vecDistance(b.back(), p) < kSamePoint) continue;
    b.push_back(p);
    written.back().push_back(asWritten);
    if (const double across = std::hypot(p.x, p.y); across > kontFilesState.farthest) {
      kontFilesState.farthest = across;
      kontFilesState.farthestLine = line.number;
    }
  }
  if (inBlock && !msgReadStopped()) {
    return bad(line.number, "the block of line " + std::to_string(openedAt) +
                                " has no **END (the file ends inside it)");
  }
  return 1;
}

// Refuses the file by name: "[<key> ]<file>[:<line>]: <what>" (line 0: none), a job fault of
// the run's cycle. A file written from a geometry source is named by that source and its line.
void kontReadRefuse(const char* key, const char* fileName, long line, const std::string& what) {
  kontFilesState.refused = true;
  try {
    msgSendJobFault(out3dCycle(), (bndTextWhere(key, fileName, line) + ": " + what).c_str());
  } catch (...) {
    // no memory for the text: refused all the same
  }
}

// The refusal of contours whose segments overlap in too many pairs to be checked for crossings
// (kSegCrossTooDense); whose names what is checked ("the block's", "its").
std::string kontTooDenseWhy(const std::string& whose, std::size_t points) {
  return whose + " " + std::to_string(points) + " segments overlap one another in more than " +
         std::to_string(static_cast<long long>(kSegCrossPairsMost)) +
         " pairs: too many to check for crossings; thin the points";
}

// Why the blocks give no usable region, and the line of the block to blame (0 when none can be
// named), for a read whose kontRegionsFromBlocks failed with code or gave nothing. Each block is
// tried alone (too few points, points on one line, a contour that crosses itself, one too dense
// to check), then each pair of blocks (contours that cross one another) while there are few
// enough blocks for the pairs.
constexpr std::size_t kKontPairsUpTo = 64;
std::string kontBlocksWhy(const std::vector<KontBlock>& blocks, const std::vector<long>& headers,
                          const char* fileName, int orientation, int constZ, int code, long* line) {
  const auto regionOf = [&](std::vector<KontBlock> some) {
    Kont2D* k = kontRegionsFromBlocks(some, orientation, constZ, true);
    const int code = k == nullptr ? geoErrCode() : 0;
    kontFree(k);
    geoErrReset();
    return k == nullptr ? (code < 0 ? code : 1) : 0;  // 0 usable, 1 encloses nothing, or a code
  };
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    *line = headers[i];
    const int n = kontDistinctPoints(blocks[i]);
    if (n < 3) {
      return "the block has " +
             std::string(n == 0   ? "no point"
                         : n == 1 ? "1 point"
                                  : "2 points") +
             ": a boundary needs 3 points that enclose an area";
    }
    const int r = regionOf({blocks[i]});
    if (r == 1) return "the block's points lie on one line: it encloses no area";
    if (r == kKontSelfCrossing || r == kKontBadIslands) return "the block's contour crosses itself";
    if (r == kSegCrossTooDense) return kontTooDenseWhy("the block's", blocks[i].size());
    if (r == kGeoBadArgument)
      return "a point lies more than 0.01 off the height of its block's first point";
  }
  *line = 0;
  if (code == kSegCrossTooDense) {
    std::size_t points = 0;
    for (const KontBlock& b : blocks) points += b.size();
    return kontTooDenseWhy("its", points);
  }
  if (blocks.size() > kKontPairsUpTo) return "its contours cross one another";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t j = i + 1; j < blocks.size(); ++j) {
      const int r = regionOf({blocks[i], blocks[j]});
      if (r != kKontSelfCrossing && r != kKontBadIslands) continue;
      *line = headers[i];
      return "the block's contour crosses that of the block of line " +
             std::to_string(bndTextOriginLine(fileName, headers[j]));
    }
  }
  return "its contours cross one another";
}
}  // namespace

Kont2D* kontRegionsFromBlocks(const std::vector<KontBlock>& blocks, int orientation, int constZ,
                              bool merge) {
  if (orientation != 1 && orientation != -1) {
    geoFail(kGeoBadArgument, "kont2d");
    return nullptr;
  }
  std::vector<Kont2D*> ks;
  try {
    double refZ = 0.0;
    bool first = true;
    for (const KontBlock& b : blocks) {
      Kont2D* k = nullptr;
      const int r = kontContourOfBlock(b, constZ, &refZ, first, &k);
      if (r < 0) {
        kontFreeArray(ks);
        if (r == -1) geoFail(kGeoFailed, "kont2d");
        return nullptr;
      }
      if (r == 0) {
        first = false;
        ks.push_back(k);
      }
    }
  } catch (const std::bad_alloc&) {
    kontFreeArray(ks);
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  if (merge) {
    // A block whose points all lie on one line merges into fewer than 3 segments and encloses
    // nothing: it is skipped like a block of too few points.
    std::size_t kept = 0;
    for (Kont2D* k : ks) {
      kontMergeCollinear(k);
      if (k->count >= 3)
        ks[kept++] = k;
      else
        kontFree(k);
    }
    ks.erase(ks.begin() + static_cast<std::ptrdiff_t>(kept), ks.end());  // shrinks: no allocation
  }
  if (ks.empty()) return nullptr;
  if (kontNestArray(ks.data(), static_cast<int>(ks.size())) != 1) {
    kontFreeArray(ks);
    return nullptr;
  }
  for (Kont2D* k : ks) {
    const int want = k->depth % 2 == 0 ? orientation : -orientation;
    if (kontOrientation(k) != want) kontReverseOneContour(k);
  }
  Kont2D* head = ks[0];
  // A contour that runs the wrong way both ways round encloses no area of its own: it overlaps
  // itself, which the crossing check does not see.
  for (Kont2D* k : ks) {
    if (kontOrientation(k) != (k->depth % 2 == 0 ? orientation : -orientation)) {
      kontFree(head);
      geoFail(kKontSelfCrossing, "kont2d");
      return nullptr;
    }
  }
  for (Kont2D* r = head; r != nullptr; r = r->next) {
    const int v = kontValidate(r, kKontCheckIslands | kKontCheckCrossing);
    if (v != 1) {
      kontFree(head);
      geoFail(v < 0 ? v : -34, "kont2d");
      return nullptr;
    }
  }
  return head;
}

Kont2D* kontReadBnd(const char* fileName, int orientation, int constZ) {
  return kontReadBndNamed(nullptr, fileName, orientation, constZ);
}

Kont2D* kontReadBndNamed(const char* key, const char* fileName, int orientation, int constZ) {
  geoErrReset();
  kontFilesState.refused = false;
  if (fileName == nullptr || fileName[0] == '\0') {
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  // A file the job names (a key given) is one of the run's inputs, read as the run's other
  // readers of it read it; the run's own files are read as they are now.
  int kind = kPlatNoFile;
  std::FILE* f =
      key != nullptr ? platOpenInput(fileName, &kind) : platOpenRegularRead(fileName, &kind);
  if (f == nullptr) {
    // A FIFO would block the open for ever and a device never ends: refused at once, by name;
    // so is a file the run found written again in place (a reader before this one met it).
    if (kind == kPlatOtherFile || (key != nullptr && errno == ESTALE)) {
      kontReadRefuse(key, fileName, 0, platReadFailWhy(errno, kind));
    }
    geoFail(-29, "kont2d");
    return nullptr;
  }
  std::vector<KontBlock> blocks, written;
  std::vector<long> headers;
  std::string fault;
  long faultLine = 0;
  int r = 1;
  try {
    r = kontReadBlocks(f, blocks, written, headers, &faultLine, &fault);
  } catch (const std::bad_alloc&) {
    r = -1;
  }
  const bool unread = std::ferror(f) != 0;
  std::fclose(f);
  // A read ended by a stop request gives no regions: a part of the boundary is no boundary.
  if (msgReadStopped()) {
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  // A file written again in place while it was read is told so, whatever its blocks looked like
  // where the reading stopped; a read that failed otherwise ends no boundary either.
  const bool changed = r >= 0 && key != nullptr && platInputChanged(fileName);
  if (r >= 0 && (unread || changed)) {
    if (key != nullptr) {
      kontReadRefuse(key, fileName, 0, changed ? kPlatChangedWhy : kPlatReadFailedWhy);
    }
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  if (r == 0) {
    kontReadRefuse(key, fileName, faultLine, fault);
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  if (r < 0 || blocks.empty()) {  // no memory, or no header line (also an empty file)
    if (r >= 0 && key != nullptr) kontReadRefuse(key, fileName, 0, "no **BND block");
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  if (key == nullptr) return kontRegionsFromBlocks(blocks, orientation, constZ, true);
  // The run's boundary is used whole: a block that encloses nothing (once skipped without a word,
  // an island lost) or contours that cross are refused naming the block.
  try {
    long line = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (kontDistinctPoints(blocks[i]) >= 3) continue;
      kontReadRefuse(
          key, fileName, headers[i],
          kontBlocksWhy({blocks[i]}, {headers[i]}, fileName, orientation, constZ, 0, &line));
      geoFail(kGeoFailed, "kont2d");
      return nullptr;
    }
    // judged on the points as written: teeth narrower than the grid that the truncation folds
    // into spikes were drawn with a width, and are left to the pocket's limits
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (!kontBlockRunsBack(written[i])) continue;
      kontReadRefuse(key, fileName, headers[i],
                     "the block's contour runs back over itself: a spike of no width");
      geoFail(kGeoFailed, "kont2d");
      return nullptr;
    }
    Kont2D* regions = kontRegionsFromBlocks(blocks, orientation, constZ, true);
    const int code = geoErrCode();
    if (regions != nullptr || code == kGeoFailed) return regions;  // or no memory
    // A crossing check ended by a stop request judged nothing: no regions, and no refusal.
    if (code == kSegCrossStopped || msgReadStopped()) return nullptr;
    const std::string why =
        kontBlocksWhy(blocks, headers, fileName, orientation, constZ, code, &line);
    kontReadRefuse(key, fileName, line, why);
    geoFail(code < 0 ? code : kGeoFailed, "kont2d");
  } catch (const std::bad_alloc&) {
    geoFail(kGeoFailed, "kont2d");
  }
  return nullptr;
}

Kont2D* kontReadBndFlat(const char* fileName) { return kontReadBnd(fileName, 1, 0); }

int kontWriteSegs(const Kont2D* region, const char* fileName) {
  if (region == nullptr || region->segments == nullptr || fileName == nullptr)
    return geoFail(kGeoFailed, "kont2d");
  std::FILE* f = platOpenNoLink(fileName, "w");
  if (f == nullptr) return geoFail(kGeoFailed, "kont2d");
  char line[4 * 360];
  for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) {
    for (int i = 0; i < k->count && k->segments != nullptr; ++i) {
      const Seg2D& s = k->segments[i];
      char* p = line;
      char* const end = line + sizeof line - 2;
      for (double v : {s.x1, s.y1, s.x2, s.y2}) {
        if (p != line) *p++ = ' ';
        const auto res = std::to_chars(p, end, v, std::chars_format::fixed, 6);
        p = res.ec == std::errc{} ? res.ptr : p;
      }
      *p++ = '\n';
      std::fwrite(line, 1, static_cast<std::size_t>(p - line), f);
    }
  }
  return std::fclose(f) == 0 ? 1 : geoFail(kGeoFailed, "kont2d");
}

int kontDumpNumbered(const Kont2D* region) {
  char name[kGeoDumpPathMax];
  if (geoDumpNumberedPath(name, sizeof name, kontFilesState.dumpCounter, ".kf") != 1) return 1;
  const int r = kontWriteSegs(region, name);
  if (r == 1 && kontFilesState.dumpCounter < 99999999) ++kontFilesState.dumpCounter;
  return r;
}

int kontReadRefused() { return kontFilesState.refused ? 1 : 0; }

long kontReadFarthestLine(double* distance) {
  if (distance != nullptr) *distance = kontFilesState.farthest;
  return kontFilesState.farthestLine;
}

void kontFilesResetState() { kontFilesState = KontFilesState{}; }
