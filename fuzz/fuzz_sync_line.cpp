// fuzz_sync_line.cpp - libFuzzer target of the sync-line file readers: the first byte chooses the
// room; the count read stays within it, the slots beyond it are untouched, every line is usable
// in the tool system, and the run's set keeps what the reader gives (nothing of a refused file).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fiveaxis/sync_line_file.h"
#include "fuzz_input_file.h"
#include "geometry/bnd_text.h"

namespace {
constexpr double kUntouched = -12345.0;

void checkLines(const std::vector<SyncLine>& lines, int n, int room) {
  if (n == kSyncFileDamaged) {
    // Refused: the slots hold lines read before the damage or nothing.
    for (const SyncLine& l : lines) {
      const bool untouched = l.start.x == kUntouched && l.end.z == kUntouched;
      if (!untouched && (bndTextPointUsable(l.start) != 1 || bndTextPointUsable(l.end) != 1)) {
        std::abort();
      }
    }
    return;
  }
  if (n < 0 || n > room) std::abort();
  for (int i = 0; i < room; ++i) {
    const SyncLine& l = lines[i];
    if (i < n) {
      if (bndTextPointUsable(l.start) != 1 || bndTextPointUsable(l.end) != 1) std::abort();
    } else if (l.start.x != kUntouched || l.end.z != kUntouched) {
      std::abort();
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int room = 1 + data[0] % 8;
  const char* name = fuzzInputFile("syn", data + 1, size - 1);
  const SyncLine fill{{kUntouched, kUntouched, kUntouched}, {kUntouched, kUntouched, kUntouched}};
  std::vector<SyncLine> lines(room, fill);
  const int n = syncLineRead(name, lines.data(), room);
  checkLines(lines, n, room);
  std::vector<SyncLine> blocks(room, fill);
  checkLines(blocks, syncLineReadBnd(name, blocks.data(), room), room);
  if (syncLineFileIsTable(name) == 0) {
    for (int i = 0; i < n; ++i) {
      if (blocks[i].start.x != lines[i].start.x || blocks[i].end.y != lines[i].end.y) std::abort();
    }
  }
  const int kept = syncLinesKeep(name, room);
  int count = -1;
  const SyncLine* set = syncLinesKept(&count);
  const int whole = n < 0 ? 0 : n;  // a refused file keeps nothing
  if (kept != whole || count != whole || (whole > 0) != (set != nullptr)) std::abort();
  syncLinesDrop();
  return 0;
}
