// fline_corridor.cpp - the free-line corridor record: its memory, insertion, merging and dumps.
#include "freeline/fline_corridor.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "framework/numtext.h"
#include "framework/platform.h"

namespace {

// Insertion places a new entry before every entry from this distance below its parameter on.
constexpr double kInsertTol = 0.00001;
// A merged point list must meet the record's first and last parameters this closely.
constexpr double kMergeEndTol = 0.001;
// Growth of a full record on insertion, and the least room it grows to.
constexpr double kGrowFactor = 1.5;
constexpr int kGrowMinRoom = 4;

// *p is replaced only when the new block arrives, so a failed call leaves the old pointer in
// place. The byte count is formed in size_t.
template <typename T>
bool reallocArray(T** p, int n) {
  void* q = memRealloc(*p, static_cast<std::size_t>(n) * sizeof(T));
  if (q == nullptr) return false;
  *p = static_cast<T*>(q);
  return true;
}

// Reallocates the five arrays to room n; MaxCount is set only when all succeed.
int corridorRealloc(FreeLineCorridor* c, int n) {
  // The arrays grow in this order and the first failure stops the chain. Those already reallocated
  // keep their new room while MaxCount keeps its old value.
  if (!reallocArray(&c->Para, n) || !reallocArray(&c->Plower, n) || !reallocArray(&c->Pupper, n) ||
      !reallocArray(&c->Pout, n) || !reallocArray(&c->InsertedFlags, n)) {
    return -1;
  }
  c->MaxCount = n;
  return 1;
}

double lerp(double a, double b, double t) { return (1.0 - t) * a + t * b; }

// Fraction of x between a and b; 0 when they coincide.
double fraction(double x, double a, double b) { return b != a ? (x - a) / (b - a) : 0.0; }

// One entry of a merged sequence.
struct MergeEntry {
  // Holds one value of each of the record's five parallel arrays, so a merged sequence is built
  // apart from the record and copied in at the end.
  double para, out, lower, upper;
  std::int32_t flag;
};

std::string fixed(double v, int decimals) {
  char buf[kNumTextSize + 8];
  numFormatFixedWidth(buf, sizeof buf, v, decimals, 0);
  return buf;
}

bool writeText(const std::string& path, const std::string& text) {
  std::FILE* f = platOpenNoLink(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && written;
}

}  // namespace

FreeLineCorridor* flineCorridorNew(int count) {
  // The upper limit keeps room = 4 x count within int.
  if (count < 1 || count > INT32_MAX / 4) return nullptr;
  auto* c = static_cast<FreeLineCorridor*>(memAllocZero(sizeof(FreeLineCorridor)));
  if (c == nullptr) return nullptr;
  const int room = 4 * count;
  const std::size_t dbl = static_cast<std::size_t>(room) * sizeof(double);
  c->Para = static_cast<double*>(memAllocZero(dbl));
  c->Plower = static_cast<double*>(memAllocZero(dbl));
  c->Pupper = static_cast<double*>(memAllocZero(dbl));
  c->Pout = static_cast<double*>(memAllocZero(dbl));
  c->InsertedFlags = static_cast<std::int32_t*>(
      memAllocZero(static_cast<std::size_t>(room) * sizeof(std::int32_t)));
  if (c->Para == nullptr || c->Plower == nullptr || c->Pupper == nullptr || c->Pout == nullptr ||
      c->InsertedFlags == nullptr) {
    // The record was zeroed, so arrays that failed to allocate are null in it when it is released.
    flineCorridorFree(c);
    return nullptr;
  }
  c->MaxCount = room;
  c->Count = count;
  c->Eps = kFlineCorridorEps;
  c->Inserted = 0;
  return c;
}

void flineCorridorFree(FreeLineCorridor* corridor) {
  if (corridor == nullptr) return;
  memFree(corridor->Para);
  memFree(corridor->Plower);
  memFree(corridor->Pupper);
  memFree(corridor->Pout);
  memFree(corridor->InsertedFlags);
  memFree(corridor);
}

int flineCorridorScale(FreeLineCorridor* corridor, double factor) {
  if (corridor == nullptr) return 0;
  for (int i = 0; i < corridor->Count; ++i) {
    corridor->Plower[i] *= factor;
    corridor->Pupper[i] *= factor;
    corridor->Pout[i] *= factor;
  }
  return corridor->Count;
}

int flineCorridorInsert(FreeLineCorridor* corridor, double x, double y) {
  if (corridor == nullptr) return -1;
  FreeLineCorridor* c = corridor;
  if (c->Count >= c->MaxCount) {
    // 1.5 x alone gives no room below 2 entries.
    long room = static_cast<long>(c->MaxCount * kGrowFactor);
    if (room < c->MaxCount + 1L) room = c->MaxCount + 1L;
    if (room < kGrowMinRoom) room = kGrowMinRoom;
    if (room > INT32_MAX || corridorRealloc(c, static_cast<int>(room)) < 0) return -1;
  }
  int pos = 0;
  // pos follows the last entry below x - kInsertTol. For Para {0, 1, 2} and x = 1, Para[1] = 1 is
  // not below 0.99999 but Para[0] is, so pos is 1 and the new entry goes before the existing 1.
  for (int i = c->Count - 1; i >= 0; --i) {
    if (c->Para[i] < x - kInsertTol) {
      pos = i + 1;
      break;
    }
  }
  // The growth above guarantees room for index Count.
  for (int i = c->Count; i > pos; --i) {
    c->Para[i] = c->Para[i - 1];
    c->Plower[i] = c->Plower[i - 1];
    c->Pupper[i] = c->Pupper[i - 1];
    c->Pout[i] = c->Pout[i - 1];
    c->InsertedFlags[i] = c->InsertedFlags[i - 1];
  }
  double lo = 0.0;
  double up = 0.0;
  // After the shift the old neighbours sit at pos - 1 and pos + 1, which is where these branches
  // read them.
  if (c->Count == 0) {
    // nothing to take bounds from
  } else if (pos == 0) {
    lo = c->Plower[1];
    up = c->Pupper[1];
  } else if (pos == c->Count) {
    lo = c->Plower[pos - 1];
    up = c->Pupper[pos - 1];
  } else {
    // For example, neighbours at 0 and 2 with lower bounds 0 and 4, and x = 0.5, give t = 0.25 and
    // lower 1.
    const double t = fraction(x, c->Para[pos - 1], c->Para[pos + 1]);
    lo = lerp(c->Plower[pos - 1], c->Plower[pos + 1], t);
    up = lerp(c->Pupper[pos - 1], c->Pupper[pos + 1], t);
  }
  c->Para[pos] = x;
  c->Pout[pos] = y;
  c->Plower[pos] = lo;
  c->Pupper[pos] = up;
  c->InsertedFlags[pos] = 1;
  ++c->Count;
  ++c->Inserted;
  return 1;
}

int flineCorridorGrow(FreeLineCorridor* corridor, int n) {
  if (corridor == nullptr) return -1;
  // n equal to MaxCount still reallocates, to the same size.
  if (n < corridor->MaxCount) return 1;
  return corridorRealloc(corridor, n);
}

int flineCorridorMergePoints(FreeLineCorridor* corridor, int from, const double* points, int n) {
  if (corridor == nullptr || (points == nullptr && n >= 1)) return -1;
  if (n < 1) return 1;
  FreeLineCorridor* c = corridor;
  const int count = c->Count;
  if (count < 1) return -1;
  auto px = [&](int a) { return points[3 * a]; };
  auto py = [&](int a) { return points[3 * a + 1]; };
  if (std::fabs(px(0) - c->Para[0]) > kMergeEndTol ||
      std::fabs(px(n - 1) - c->Para[count - 1]) > kMergeEndTol) {
    return -1;
  }
  // The sequence is built in its own vector, so a failure below leaves the record unchanged.
  std::vector<MergeEntry> seq;
  try {
    seq.reserve(static_cast<std::size_t>(count) + static_cast<std::size_t>(n));
    // The first entry keeps the first sample, with the first point's value as output.
    seq.push_back({c->Para[0], py(0), c->Plower[0], c->Pupper[0], c->InsertedFlags[0]});
    // The output on the point segment a-1 .. a at parameter t, extended beyond its ends.
    auto onSegment = [&](int a, double t) {
      return lerp(py(a - 1), py(a), fraction(t, px(a - 1), px(a)));
    };
    auto sample = [&](int i, int a) {
      return MergeEntry{c->Para[i], onSegment(a, c->Para[i]), c->Plower[i], c->Pupper[i],
                        c->InsertedFlags[i]};
    };
    int a = 1;
    // With from inside the record, points before Para[from] are skipped. The samples before them
    // then take values from the segment a-1 .. a, extended backwards by the lerp.
    if (from > 0 && from < count) {
      while (a < n && px(a) < c->Para[from]) ++a;
    }
    int i = 1;
    // The loop stops when either list runs out. A last point at or beyond Para[Count-1] leaves
    // every sample taken and the point out; a last point below it comes in while the last sample
    // does not.
    while (a < n && i < count) {
      // Samples up to the current point take their output from the segment that ends at it.
      while (i < count && c->Para[i] <= px(a)) {
        seq.push_back(sample(i, a));
        ++i;
      }
      int appended = 0;
      while (a < n && i < count && px(a) <= c->Para[i]) {
        // A point enters only when it lies more than Eps past the last entry; the last point
        // always enters. Its bounds are interpolated between samples i-1 and i.
        if (px(a) > seq.back().para + c->Eps || a == n - 1) {
          const double t = fraction(px(a), c->Para[i - 1], c->Para[i]);
          seq.push_back({px(a), py(a), lerp(c->Plower[i - 1], c->Plower[i], t),
                         lerp(c->Pupper[i - 1], c->Pupper[i], t), 1});
          ++appended;
        }
        ++a;
      }
      // When the next sample lies within Eps after the point just appended, the sample replaces
      // that point and is consumed. It keeps its own bounds and flag, with its output taken from
      // the points.
      if (appended > 0 && a < n && i < count && c->Para[i] - seq.back().para < c->Eps) {
        seq.back() = sample(i, a);
        ++i;
      }
    }
  } catch (...) {
    return -1;
  }
  const int len = static_cast<int>(seq.size());
  // A failed growth returns before any entry is written.
  if (len > c->MaxCount && flineCorridorGrow(c, len) < 0) return -1;
  int inserted = 0;
  for (int k = 0; k < len; ++k) {
    c->Para[k] = seq[k].para;
    c->Pout[k] = seq[k].out;
    c->Plower[k] = seq[k].lower;
    c->Pupper[k] = seq[k].upper;
    c->InsertedFlags[k] = seq[k].flag;
    // Inserted is recounted from the merged flags rather than added to.
    inserted += seq[k].flag;
  }
  c->Count = len;
  c->Inserted = inserted;
  return 1;
}

int flineCorridorDump(const FreeLineCorridor* corridor, const char* name, double ys, double ye,
                      const double* svec, double eps, double mindist) {
  if (corridor == nullptr || name == nullptr) return -1;
  const std::string dashes(85, '-');
  const double sx = svec != nullptr ? svec[0] : 0.0;
  const double sy = svec != nullptr ? svec[1] : 0.0;
  std::string text;
  std::string bnd;
  try {
    text =
        dashes + "\n" +
        "CALL:: FreeLineFillet2( Para, Plower, Pupper, Pout, Count, Mode, Ys, Svec, Ye, Evec )\n" +
        dashes + "\n" + "Mode = 1\tYs = " + fixed(ys, 6) + "\t Ye = " + fixed(ye, 6) + "\n" +
        "Svec = (" + fixed(sx, 6) + "," + fixed(sy, 6) + ")\t Evec = (0.0,1.000)\n" +
        "Eps  = " + fixed(eps, 3) + "\n" + "Mindist = " + fixed(mindist, 3) + "\n" + dashes + "\n";
    // The lower bound's block comes first, then the upper's.
    for (const double* bound : {corridor->Plower, corridor->Pupper}) {
      bnd += "**BND layer[ BREV_QDXBND ] color[ 3 ]\n";
      for (int i = 0; i < corridor->Count; ++i) {
        // Appended piece by piece: a literal plus a temporary string trips GCC 12's -Wrestrict.
        bnd.append("X").append(fixed(corridor->Para[i], 6)).append(" Y");
        bnd.append(fixed(bound[i], 6)).append(" Z").append(fixed(0.0, 6)).append("\n");
      }
      bnd += "**END\n";
    }
  } catch (...) {
    return -1;
  }
  // Both files are attempted even when the first fails.
  const bool txtOk = writeText(std::string(name) + ".txt", text);
  const bool bndOk = writeText(std::string(name) + ".bnd", bnd);
  return txtOk && bndOk ? 1 : -1;
}

int flineCorridorDumpPoints(const FreeLineCorridor* corridor, const char* fileName,
                            const char* mode, int xOnly, int skipInserted, int header) {
  if (corridor == nullptr || fileName == nullptr || mode == nullptr) return 0;
  std::FILE* f = platOpenNoLink(fileName, mode);
  if (f == nullptr) return -1;
  if (header != 0) {
    std::fprintf(f, "EPS  =%s\n", fixed(corridor->Eps, 6).c_str());
    std::fprintf(f, "COUNT=%ld\n", static_cast<long>(corridor->Count));
    std::fprintf(f, "MAXCOUNT=%ld\n", static_cast<long>(corridor->MaxCount));
    std::fprintf(f, "INSERTED=%ld\n", static_cast<long>(corridor->Inserted));
  }
  for (int i = 0; i < corridor->Count; ++i) {
    // Only a flag of exactly 1 counts as inserted.
    const bool inserted = corridor->InsertedFlags[i] == 1;
    if (inserted && skipInserted != 0) continue;
    if (xOnly != 0) {
      std::fprintf(f, "X%s", fixed(corridor->Para[i], 6).c_str());
    } else {
      std::fprintf(f, "X%s Y%s ,Z 0.0", fixed(corridor->Para[i], 6).c_str(),
                   fixed(corridor->Pout[i], 6).c_str());
    }
    std::fputs(inserted ? " /*inserted*/ \n" : "\n", f);
  }
  std::fclose(f);
  return 1;
}
