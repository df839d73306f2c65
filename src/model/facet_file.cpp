// facet_file.cpp - reading binary facet files of versions 1 and 2 field by field, little-endian,
// with the header's record count trusted only as far as the file size can hold it.
#include "model/facet_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/bnd_text.h"
#include "model/facet_repeat.h"
#include "model/le_decode.h"

namespace {

// One open file per version: the file routines hand out the handle 1 and refuse a second file.
struct FacetFileState {
  // The version-1 file's slot: facetOpenSlot fills it and facetCloseSlot empties it; while it is
  // set, another version-1 open is refused with -3.
  std::FILE* v1 = nullptr;
  // The version-2 slot, kept apart so that one file of each version can be open at once.
  std::FILE* v2 = nullptr;
  char why[128] = {};  // the last reason that names a record
};
// The one state every routine below shares: the handle 1 always means the file in the slot of the
// version the routine serves.
FacetFileState facetState;

// The checks run in this order: an occupied slot (-3) before a wrong mode (-1) before a null path
// (-2). On any failure the slot stays null. platOpenInput's kind turns a non-regular path into
// kFacetNotRegular; every other failed open gives -2.
int facetOpenSlot(std::FILE** slot, const char* path, int mode) {
  if (*slot != nullptr) return -3;
  if (mode != 1) return -1;
  if (path == nullptr) return -2;
  int kind = kPlatNoFile;
  *slot = platOpenInput(path, &kind);
  if (*slot != nullptr) return 1;
  return kind == kPlatOtherFile ? kFacetNotRegular : -2;
}

// shortRead is the code for a short read, because the callers differ: the version-2 header gives
// -1 and each record read gives -2. For example, a 1300-byte header request on a 1000-byte file
// returns -1.
int facetReadSlot(std::FILE* slot, int handle, unsigned char* buffer, std::size_t n,
                  int shortRead) {
  if (handle != 1) return -3;
  if (slot == nullptr || buffer == nullptr) return -1;
  return std::fread(buffer, 1, n, slot) == n ? 0 : shortRead;
}

// With nothing open this returns -1 and touches nothing, so facetFileResetState can close both
// slots without checking them first.
int facetCloseSlot(std::FILE** slot, int handle) {
  if (handle != 1 || *slot == nullptr) return -1;
  std::fclose(*slot);
  *slot = nullptr;
  return 0;
}

// Size of an open file in bytes; -1 when it cannot be told (the position is put back to 0).
long long facetFileSize(std::FILE* f) {
  std::int64_t size = 0;
  return platFileSize(f, &size) == 1 ? static_cast<long long>(size) : -1;
}

// Sets the reason and passes the code through, so each failure in facetFileBegin takes a single
// return.
int facetBeginFail(FacetFileInfo* info, int code, const char* why) {
  info->why = why;
  return code;
}

}  // namespace

// Opens the file on its own, outside the slots, and closes it before returning, so it works even
// while a facet file of either version is open.
int facetFileVersion(const char* path, double* version) {
  if (path == nullptr || version == nullptr) return -1;
  int kind = kPlatNoFile;
  std::FILE* f = platOpenInput(path, &kind);
  if (f == nullptr) return kind == kPlatOtherFile ? kFacetNotRegular : -1;
  unsigned char word[4];
  const std::size_t n = std::fread(word, 1, sizeof word, f);
  std::fclose(f);
  if (n != sizeof word) return -2;
  *version = static_cast<double>(leF32(word));
  return 1;
}

int facetFileOpen(const char* path, int mode) { return facetOpenSlot(&facetState.v1, path, mode); }

int facetFileReadHeader(int handle, unsigned char* buffer) {
  return facetReadSlot(facetState.v1, handle, buffer, kFacetHeaderBytes, -2);
}

int facetFileReadRecord(int handle, unsigned char* buffer) {
  return facetReadSlot(facetState.v1, handle, buffer, kFacetRecordBytes, -2);
}

int facetFileClose(int handle) { return facetCloseSlot(&facetState.v1, handle); }

int facetFile2Open(const char* path, int mode) { return facetOpenSlot(&facetState.v2, path, mode); }

int facetFile2ReadHeader(int handle, unsigned char* buffer) {
  return facetReadSlot(facetState.v2, handle, buffer, kFacet2HeaderBytes, -1);
}

int facetFile2ReadRecord(int handle, unsigned char* buffer) {
  return facetReadSlot(facetState.v2, handle, buffer, kFacetRecordBytes, -2);
}

int facetFile2Close(int handle) { return facetCloseSlot(&facetState.v2, handle); }

// For example, flags 0x0A gives group 2 and flags 0x0F gives 7, so -1. Bits above the lowest three
// are ignored.
int facetFile2Group(int flags) {
  const int group = flags & 7;
  return group == 7 ? -1 : group;
}

// Corner k starts at 2 + 24k and holds x, y and z as 8 bytes each, so the last corner ends at 2 +
// 96 = 98, kFacetRecordBytes.
void facetDecodeRecord(const unsigned char* bytes, QuadFacet* facet) {
  facet->flags = leI16(bytes);
  for (int k = 0; k < 4; ++k) {
    const unsigned char* c = bytes + 2 + 24 * k;
    // -0.0 is stored as 0.0: one corner with its neighbours' 0 (facetCornerCoord).
    modelSetQuadCorner(facet, k,
                       Point3D{facetCornerCoord(leF64(c)), facetCornerCoord(leF64(c + 8)),
                               facetCornerCoord(leF64(c + 16))});
  }
}

int facetFileBegin(const char* path, FacetFileInfo* info) {
  if (info == nullptr) return -2;
  // Zeroed first, so a failure before the header is read leaves every field except why at zero.
  std::memset(info, 0, sizeof *info);
  if (path == nullptr || path[0] == '\0') return facetBeginFail(info, -2, "no file name");
  double word = 0.0;
  const int read = facetFileVersion(path, &word);
  if (read == kFacetNotRegular) return facetBeginFail(info, -2, kPlatNotRegularWhy);
  if (read != 1) return facetBeginFail(info, -2, "cannot read the version word");
  // The version is the word truncated toward zero; a word that is not a number is no version.
  if (!(word >= 1.0 && word < 3.0)) return facetBeginFail(info, -4, "unknown version");
  info->version = static_cast<int>(word);
  const bool v2 = info->version == 2;
  // The truncated version picks the slot: 1 goes to the version-1 routines and 2 to the version-2
  // twins.
  const int opened = v2 ? facetFile2Open(path, 1) : facetFileOpen(path, 1);
  if (opened != 1) {
    info->version = 0;  // nothing of ours is open: facetFileEnd must not close another's file
    if (opened == -3) return facetBeginFail(info, -4, "another facet file is open");
    if (opened == kFacetNotRegular) return facetBeginFail(info, -2, kPlatNotRegularWhy);
    return facetBeginFail(info, -2, "cannot open the file");
  }
  std::FILE* f = v2 ? facetState.v2 : facetState.v1;
  // The size is taken before the header is read.
  const long long size = facetFileSize(f);
  // Sized for the larger header; a version-1 read fills only its first 256 bytes.
  unsigned char header[kFacet2HeaderBytes];
  const int got = v2 ? facetFile2ReadHeader(1, header) : facetFileReadHeader(1, header);
  const int headerBytes = v2 ? kFacet2HeaderBytes : kFacetHeaderBytes;
  const char* why = nullptr;
  if (got != 0 || size < headerBytes) {
    why = "header cut short";
  } else {
    info->count = leI32(header + kFacetCountOffset);
    // Integer division drops a partial last record. For example, a version-1 file of 256 + 980 +
    // 50 bytes gives room 10: a count of 10 passes and 11 fails.
    const long long room = (size - headerBytes) / kFacetRecordBytes;
    if (info->count <= 0 || info->count > room) why = "record count does not match the file";
  }
  if (why != nullptr) {
    // The slot is open here, so it is closed while version still names it. Version is then zeroed
    // so that a later facetFileEnd by the caller closes nothing.
    facetFileEnd(info);
    info->version = 0;
    return facetBeginFail(info, -4, why);
  }
  if (v2) {
    // Each block holds the i32 count at offset 0, the name from offset 4 and the f64 allowance at
    // offset 140. The name's last byte is forced to NUL.
    for (int k = 0; k < kFacetGroupCount; ++k) {
      const unsigned char* g = header + kFacetGroupOffset + kFacetGroupBytes * k;
      FacetGroup& group = info->groups[k];
      group.count = leI32(g);
      std::memcpy(group.name, g + 4, sizeof group.name);
      group.name[sizeof group.name - 1] = '\0';
      group.allowance = leF64(g + 140);
    }
  }
  return 0;
}

int facetFileNext(FacetFileInfo* info, QuadFacet* facet) {
  // Static, so the poll state carries from one record to the next across calls.
  static MsgReadPoll polls;
  if (msgReadPollOf(&polls, info)) {
    info->why = "read stopped by a stop request";
    return -4;
  }
  unsigned char record[kFacetRecordBytes];
  const int got =
      info->version == 2 ? facetFile2ReadRecord(1, record) : facetFileReadRecord(1, record);
  if (got != 0) {
    info->why = "record cut short";
    return -4;
  }
  facetDecodeRecord(record, facet);
  // Counted before the checks, so a rejected record's reason carries its own number, from 1.
  ++info->read;
  for (int k = 0; k < 4; ++k) {
    const Point3D c = modelQuadCorner(*facet, k);
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) {
      info->why = "coordinate is not a finite number";
      return -4;
    }
    // A corner beyond any machine's travel is no part a machine can hold.
    if (std::fabs(c.x) > kBndCoordMax || std::fabs(c.y) > kBndCoordMax ||
        std::fabs(c.z) > kBndCoordMax) {
      // info->why only points, so the text lives in facetState.why; the next such failure
      // overwrites it.
      std::snprintf(facetState.why, sizeof facetState.why,
                    "corner beyond any machine's travel (a coordinate above 1e8 in magnitude) at "
                    "record %d",
                    static_cast<int>(info->read));
      info->why = facetState.why;
      return -4;
    }
  }
  return 1;
}

void facetFileEnd(const FacetFileInfo* info) {
  if (info == nullptr) return;
  // Only the slot of the recorded version is closed; a version of 0, left by a failed
  // facetFileBegin, closes nothing.
  if (info->version == 2) facetFile2Close(1);
  if (info->version == 1) facetFileClose(1);
}

void facetFileResetState() {
  // An empty slot just returns -1, so both are closed whatever is open.
  facetFileClose(1);
  facetFile2Close(1);
}
