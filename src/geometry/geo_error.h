// geo_error.h - the one error record of the geometry code with its debug switch, log and dump
// places, the work directory (of the temporary files of geo_files.h) and in-place array functions.
#pragma once

#include <cstddef>
#include <cstdio>
#include <source_location>

#include "framework/path_join.h"

// Result codes shared by the geometry code and the subsystems above it (codes of one module are
// declared beside the functions that return them).
inline constexpr int kGeoFailed = -1;         // memory ran out, or a general failure
inline constexpr int kGeoBadArgument = -20;   // a null or unusable argument
inline constexpr int kGeoInconsistent = -46;  // a point walk or a triangulation is inconsistent
inline constexpr int kGeoNoBoundary =
    -202;  // no such boundary, or an inconsistent monotone polygon

// The last report of the geometry code. Initial and reset text "EMPTY", code 0, line 0.
// Negative codes are failures; 0 and positive codes only mark where an operation ended.
struct GeoErrorRecord {
  char file[264];  // reporting source file, or a logged message text (at most 263 characters)
  int code;
  int line;  // 0 after a reset and for geoErrLog
};

// Sets code 0, line 0 and the text "EMPTY". Returns 0.
int geoErrReset();
// The record's code.
int geoErrCode();
// Read access to the whole record.
const GeoErrorRecord* geoErrRecord();
// Stores code, line and a copy of the text (cut to 263 characters; null counts as empty). When
// code is negative and the debug switch is on, appends the record to the log "wogerrno.txt" of
// the run's folder (geoDumpPath; outside a run, or an unopenable log, nothing is written).
// Returns 0 in every case.
int geoErrSet(int code, const char* file, int line);
// Records a failure of the named module at the caller's line and returns the code, so a failure
// is reported in one statement: `if (k == nullptr) return geoFail(-20, "kont2d");`.
int geoFail(int code, const char* module,
            std::source_location at = std::source_location::current());
// Logs a text line: geoErrSet(-1, text, 0), then puts the previous code back. Returns 0.
int geoErrLog(const char* text);
// Writes "code = %d, line = %d, file = %s\n" of the record to f and flushes it. Returns 0
// (nothing written for a null file).
int geoErrWriteLine(std::FILE* f);

// The debug switch. The first call in a process decides it: it is 1 when the file
// "wogdebug.info" in the user's home folder ($HOME) holds, within one piece of at most 49
// characters, both "DEBUG" and "1" (case-sensitive), and the user alone controls it: the file and
// every folder on the way are the user's (or root's) and no one else may write them (a sticky
// folder such as /tmp excepted, where the file must have one name only: no hard link another user
// made; platOpenOwnRead). Later calls return the stored value, whatever
// happens to the file; a run's start leaves it as it is. Departure: the switch was the file of
// that name in the current folder, whoever owned it: a file another user planted in a shared
// folder switched the user's runs to write their dumps there, into files of his.
int geoDebugOn();
inline constexpr char kGeoDebugSwitchFile[] = "wogdebug.info";
// The switch file's path (empty while undecided or when $HOME is unset), and why a switch file
// that exists was not taken (null when none was refused): for the run's word about the switch.
const char* geoDebugSwitchPath();
const char* geoDebugRefused();
// Test seam: the switch undecided again (the next geoDebugOn reads the file anew).
void geoDebugResetState();

// The path of the debug dump file name: inside the run's own folder (runFolderPath), where the
// run's other files are made, through the folder's descriptor and never through a link of the
// name, and whence they are removed at the run's end (the folder is kept while the debug switch
// is on). Every debug dump and the log go there, none by a bare name into the current folder.
// Returns 1 with the path in out (size bytes); 0 when no run folder is open (outside a run
// nothing is dumped) or the path does not fit (out then empty).
int geoDumpPath(char* out, std::size_t size, const char* name);
// Room of a dump's path, its NUL included: a path as long as the system takes (the run folder
// lies in a temporary folder of that length at the most).
inline constexpr std::size_t kGeoDumpPathMax = kPathTextSize;
// geoDumpPath of a numbered dump: counter as at least 8 digits with leading zeros, of which the
// last 8 are used, followed by suffix (counter 12 and ".pko" give "00000012.pko").
int geoDumpNumberedPath(char* out, std::size_t size, int counter, const char* suffix);

// Room of the work directory's name, its NUL included: a path as long as the system takes.
inline constexpr std::size_t kGeoWorkDirMax = kPathTextSize;
// Sets the work directory (initially "./"), where temporary files go. Returns
// 1; -20 (directory unchanged) for a null text or one too long for the path of a file in it
// to fit in kGeoWorkDirMax bytes.
int geoSetWorkDir(const char* dir);
// The current work directory.
const char* geoWorkDir();
// Exchanges two integers; returns a.
int* geoSwapInt(int* a, int* b);
// Exchanges two blocks of n bytes.
void geoSwapBytes(void* a, void* b, std::size_t n);
// Reverses the records of size bytes in [first, end) in place.
void geoReverseArray(void* first, void* end, std::size_t size);
// For the consecutive record ranges [a, b) and [b, c): moves the records of [b, c) in front of
// those of [a, b), each range keeping its order.
void geoRotateArray(void* a, void* b, void* c, std::size_t size);

// Run-start reset: the record reset and the work directory "./" (the debug switch stays as
// decided: geoDebugResetState).
void geoResetState();
