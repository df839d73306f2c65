// xchg_writers.h - the exchange-mode twins of the POF text writers: with -PCF a cycle writes its
// header and cycle records, NC values, tool lines, contours and moves into one exchange file
// (named by the parameter "geoOut") instead of POF text. The layer-0 lines of the run are kept in
// memory as well and written to the bypass file "qdByPass.pof" when the cycle ends fatally.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/output.h"

// The bypass file in the working directory.
inline constexpr char kPofBypassFile[] = "qdByPass.pof";

// The exchange writers, one per layer (writer signature of the output layers). Each returns 1;
// the layer-0 writer returns 0 for a fatal-error record (type 102). Every writer writes only while
// an exchange file is open; records of a type a writer does not know are ignored.
// The "cycle" record opens an unnamed file in the folder of "geoOut"; the "cycleEnd" record puts
// it in the place of "geoOut" in one step when every write and the flush succeeded and the run
// has neither failed nor been stopped; otherwise it is dropped, "geoOut" stays as it was and
// nothing is left beside it. A "geoOut" that names no regular file (a folder, FIFO or device) is
// refused and left alone. Its folder is judged when the file opens and held open until the
// replacement (platPlaceOpen): a way another user could turn, or a file of his in a folder others
// may write, is refused. A failed create, write or replacement is a failure of the run: message
// kCycMsgWriteFailed "geoOut <path>: <reason>", status word 1 (the message reaches the host's
// callbacks: cycHostAttach).
int pofXchgLayer0(CycleRecord* cycle, OutputRecord* record);   // opens, heads and closes the file
int pofXchgLayer2(CycleRecord* cycle, OutputRecord* record);   // comments (1001), escaped
int pofXchgLayer10(CycleRecord* cycle, OutputRecord* record);  // NC control values (301)
int pofXchgLayer11(CycleRecord* cycle, OutputRecord* record);  // tool description (3131, 3199)
int pofXchgLayer30(CycleRecord* cycle, OutputRecord* record);  // points with a value (3104)
int pofXchgLayer31(CycleRecord* cycle, OutputRecord* record);  // contours and moves
int pofXchgLayer32(CycleRecord* cycle, OutputRecord* record);  // G-code lines
// Writes nothing (layers the exchange file does not carry). Returns 1.
int pofXchgNone(CycleRecord* cycle, OutputRecord* record);

// The exchange writer of a layer (0 to 6, 10, 11, 12, 30 to 33, 35, 36, 41, 42); null for any
// other. A cycle's init registers it together with pofTextWriterFor(layer).
OutputWriterFn pofXchgWriterFor(std::uint16_t layer);

// The open exchange file, or null.
std::FILE* pofXchgFile();

// Puts a copy of the line at the front of the bypass list (dropped when memory fails).
void pofBypassAddLine(const char* text);
// Deletes the bypass file; when the list is not empty, writes its lines oldest first, each with
// LF, to a new bypass file, reached as every named output is (platPlaceOpen, platPlaceAppendText:
// never through a link of that name, nor into a file another user put or linked there); a bypass
// file that is one of the run's inputs (runInputsWrittenOver) is neither deleted nor written; then
// closes the exchange file when it is open, dropping it: the file "geoOut" names keeps its
// previous content after a fatal end.
void pofBypassFlush();
// Frees the bypass list.
void pofBypassFree();

// Test seam: closes an open exchange file (as the "cycleEnd" record does) and frees the bypass
// list.
void pofXchgResetState();
