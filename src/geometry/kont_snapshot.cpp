// kont_snapshot.cpp - text snapshots of region lists, the holder that copies a list through one,
// and the contour module's exception class.
#include "geometry/kont_snapshot.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <source_location>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "geometry/kont_files.h"
#include "geometry/plane_geo.h"
#include "geometry/tri_mesh.h"

namespace {
constexpr double kGapTol = 1e-6;  // a segment starting farther from the last end opens a block

// "X%lf Y%lf Z%lg" in the "C" locale.
std::string kontSnapPoint(double x, double y, double z) {
  // The buffer takes the three values with room to spare; each value starts right after its letter
  // and a separating space, the first without a leading space.
  char line[1100];
  char* p = line;
  char* const end = line + sizeof line;
  const auto put = [&](char letter, double v, bool general) {
    if (p != line) *p++ = ' ';
    *p++ = letter;
    // X and Y get six fixed decimals and Z six significant digits in shortest form, so x 1.5, y 2,
    // z 2 give "X1.500000 Y2.000000 Z2".
    const auto res = general ? std::to_chars(p, end, v, std::chars_format::general, 6)
                             : std::to_chars(p, end, v, std::chars_format::fixed, 6);
    // A failed conversion leaves p where the value would start, so only the letter stays on the
    // line.
    p = res.ec == std::errc{} ? res.ptr : p;
  };
  put('X', x, false);
  put('Y', y, false);
  put('Z', z, true);
  return std::string(line, p);
}

std::string kontSnapHeader(const Kont2D* k) {
  char line[64];
  // The address only marks the start of a block; kontSnapToRegions looks for "**BND" alone and
  // never reads it back.
  std::snprintf(line, sizeof line, "**BND %p **WZ", static_cast<const void*>(k));
  return line;
}

// The blocks of one contour; a gap between segments closes a block and opens the next.
void kontSnapContour(KontSnapshot* snap, const Kont2D* k) {
  const Seg2D* s = k->segments;
  auto& out = snap->lines;
  out.push_back(kontSnapHeader(k));
  // The precondition is at least one segment (kontHasSegs). Segments (0,0)-(1,0) and (1,0)-(1,1)
  // give the header, points (0,0), (1,0), (1,1) and "**END": one point more than the segments of
  // an unbroken block.
  out.push_back(kontSnapPoint(s[0].x1, s[0].y1, k->z));
  for (int i = 1; i < k->count; ++i) {
    // A start farther than 1e-6 from the previous end closes the block with that end and opens
    // another under the same header.
    if (geoDist2D(g2dSegStart(s[i]), g2dSegEnd(s[i - 1])) > kGapTol) {
      out.push_back(kontSnapPoint(s[i - 1].x2, s[i - 1].y2, k->z));
      out.push_back("**END");
      out.push_back(kontSnapHeader(k));
    }
    out.push_back(kontSnapPoint(s[i].x1, s[i].y1, k->z));
  }
  out.push_back(kontSnapPoint(s[k->count - 1].x2, s[k->count - 1].y2, k->z));
  out.push_back("**END");
}

bool kontHasSegs(const Kont2D* k) { return k != nullptr && k->count > 0 && k->segments != nullptr; }

// Builds the holder's copy; throws Kont2DError when a line cannot be stored or parsing fails.
Kont2D* kontHolderCopy(const Kont2D* list) {
  KontSnapshot snap;
  try {
    for (const Kont2D* r = list; r != nullptr; r = r->next)
      for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k))
        if (kontHasSegs(k)) kontSnapContour(&snap, k);
  } catch (const std::bad_alloc&) {
    throw Kont2DError(-1, "Standardkonstruktor gescheitert",
                      static_cast<int>(std::source_location::current().line()));
  }
  geoErrReset();
  // The copy is rebuilt from the text, so its coordinates keep only the printed precision. A list
  // without segments yields no block, hence a null copy with no error.
  Kont2D* copy = kontSnapToRegions(&snap, 1, 1);
  // The record is read rather than the result, because a null copy alone is no failure.
  if (geoErrCode() < 0) {
    kontFree(copy);
    throw Kont2DError(-1, "Copykonstruktor gescheitert",
                      static_cast<int>(std::source_location::current().line()));
  }
  return copy;
}
}  // namespace

Kont2DError::Kont2DError(int code, const char* message, int line)
    : code_(code), message_(message != nullptr ? message : ""), line_(line) {
  char text[300];
  // Each error is logged when it is made, whether or not it is caught later.
  std::snprintf(text, sizeof text, "%d %s %d", code_, message_.c_str(), line_);
  geoErrLog(text);
}

KontSnapshot* kontSnapInit(const Kont2D* list) {
  KontSnapshot* snap = new (std::nothrow) KontSnapshot;
  if (snap == nullptr) {
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  // The add has set the error record already; the half-filled snapshot is dropped.
  if (list != nullptr && kontSnapAddRegions(snap, list) < 0) {
    delete snap;
    return nullptr;
  }
  return snap;
}

void kontSnapFree(KontSnapshot* snap) { delete snap; }

int kontSnapAddRegions(KontSnapshot* snap, const Kont2D* list) {
  if (snap == nullptr) return geoFail(kGeoFailed, "kont2d");
  bool any = false;
  for (const Kont2D* r = list; r != nullptr; r = r->next) {
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) {
      const int res = kontSnapAddContour(snap, k);
      // Stops at the first failure; lines of earlier contours stay, and only the failing contour's
      // lines are removed.
      if (res < 0) return res;
      any = any || res == 1;
    }
  }
  // 0 when no contour of the list had segments.
  return any ? 1 : 0;
}

int kontSnapAddContour(KontSnapshot* snap, const Kont2D* contour) {
  if (snap == nullptr) return geoFail(kGeoFailed, "kont2d");
  if (!kontHasSegs(contour)) return 0;
  const std::size_t before = snap->lines.size();
  try {
    kontSnapContour(snap, contour);
  } catch (...) {  // a line that cannot be stored: the snapshot stays as it was
    // shrinks: no allocation
    snap->lines.erase(snap->lines.begin() + static_cast<std::ptrdiff_t>(before), snap->lines.end());
    return geoFail(kGeoFailed, "kont2d");
  }
  return 1;
}

Kont2D* kontSnapToRegions(const KontSnapshot* snap, int orientation, int constZ) {
  geoErrReset();
  if (snap == nullptr) return nullptr;
  std::vector<KontBlock> blocks;
  try {
    bool inBlock = false;
    for (const std::string& line : snap->lines) {
      const char* s = line.c_str();
      // Any line containing "**BND" opens a block, even inside one. Points outside a block, and
      // lines lacking any of X, Y or Z, are skipped.
      if (std::strstr(s, "**BND") != nullptr) {
        blocks.emplace_back();
        inBlock = true;
        continue;
      }
      if (!inBlock) continue;
      if (std::strstr(s, "**END") != nullptr) {
        inBlock = false;
        continue;
      }
      Point3D p{0.0, 0.0, 0.0};
      if (g2dReadLetterValue('X', s, &p.x) == 1 && g2dReadLetterValue('Y', s, &p.y) == 1 &&
          g2dReadLetterValue('Z', s, &p.z) == 1)
        blocks.back().push_back(p);
    }
  } catch (const std::bad_alloc&) {
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  // No header at all gives null with the error record still clear.
  if (blocks.empty()) return nullptr;
  return kontRegionsFromBlocks(blocks, orientation, constZ, false);
}

KontHolder* kontHolderInit(const Kont2D* list) {
  // The zeroed memory leaves list null, so a null input yields an empty holder.
  auto* holder = static_cast<KontHolder*>(memAllocZero(sizeof(KontHolder)));
  if (holder == nullptr) {
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  if (list == nullptr) return holder;
  try {
    holder->list = kontHolderCopy(list);
  } catch (...) {  // Kont2DError or anything else: the copy failed
    memFree(holder);
    geoFail(kGeoFailed, "kont2d");
    return nullptr;
  }
  return holder;
}

void kontHolderFree(KontHolder* holder) {
  if (holder == nullptr) return;
  // Only the region heads by next are visited here, so meshes hung on islands are not touched.
  for (Kont2D* r = holder->list; r != nullptr; r = r->next) {
    triMeshFree(r->mesh);
    r->mesh = nullptr;
  }
  kontFree(holder->list);
  memFree(holder);
}
