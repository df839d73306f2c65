// cfg_reader.h - ".CFG" sources: lines of a key and a value with '#' comments, read into the
// entry list of a run (ParamNode, kind 21 for a configuration source).
#pragma once

#include <cstdio>

#include "framework/global_params.h"
#include "framework/param_list.h"

// Longest key and value cfgReadLine hands out: a value holds a path as long as the system takes
// (the text fields of the global parameter block, kParTextSize with its zero). Departure: a value
// of more than 519 characters was cut.
constexpr int kCfgKeyMax = 259;
constexpr int kCfgValueMax = kParTextSize - 1;

// Reads the next entry: the key is the first run of characters other than blank and tab, the
// value the rest of the line with each blank or tab made one blank and trailing blanks removed;
// '#' starts a comment up to the line end; lines without key are skipped; CR or LF end a line and
// the end of the file (or byte 26) ends the last one. A key or value longer than kCfgKeyMax or
// kCfgValueMax is cut there and the rest of its line is discarded (never read as an entry of its
// own). A NUL byte ends the key or value being read; the rest of its line is discarded. Returns 1
// with *key and *value pointing into buffers of this module that the next call overwrites (the
// value may be empty); 0 at the end of the file or when an argument is null, and 0 when the
// installed interrupt check, polled every kReadPollEvery bytes, asks to stop (the line it cut is
// dropped; msgReadStopped tells the caller).
int cfgReadLine(std::FILE* stream, const char** key, const char** value);

// Appends an entry at the end of the list with copies of key and value (an empty text when the
// value is null or empty) and the kind. Returns the list's head; the list as it was when the key
// is null or empty or memory fails.
ParamNode* cfgListAppend(ParamNode* list, const char* key, const char* value, int kind);

// The last entry of a ".CFG" entry list whose key is key without regard to case, or null. The run
// reads a source's keys into the block in any case (parSetFromList), so every other reader of the
// entries (the header, the tool description, the frames) finds a key as the run does: "*ncko_z"
// is "*NCKO_Z" everywhere.
const ParamNode* cfgListLast(const ParamNode* list, const char* key);
// The value of cfgListLast, or null. Not a copy: valid while the list is.
const char* cfgListLastValue(const ParamNode* list, const char* key);

// Whether text is one whole number in the "C" locale (blanks around it allowed, a sign, decimals
// and an exponent; no unit, no decimal comma, no hexadecimal form, nothing after it) with a finite
// value; stores it in *out when out is not null.
bool cfgWholeNumber(const char* text, double* out);

// The keyword of the global parameter block named key, without regard to case (as the run reads a
// source's keys), or null.
const ParamKeyword* cfgKeyword(const char* key);

// The unit of a ".CFG" key that the framework reads beyond the keyword table (the output header,
// the tool reference, the tool description: param_cfg_keys.inc) and whose value is one number:
// "length", "angle", "1/min" or "flag" (0 or 1); null for any other key (a text, a key of the
// table). Such a value is refused at the load as a keyword's is ("not a number") and checked
// against the range of its unit with the job.
const char* cfgFrameworkKeyUnit(const char* key);

// What is wrong with value as the value of a keyword of the global parameter block whose field
// is of type (kParTypeShort, kParTypeLong, kParTypeDouble, kParTypePoint): "not a whole number",
// "not a number", "not three numbers" (separated by blanks); null when it is right or the field
// holds text. A number that is not finite ("nan", "inf", "1e999") is no number.
const char* cfgValueProblem(int type, const char* value);

// Appends every entry of the ".CFG" file at path, in file order, with the kind. Returns the list's
// head; the list as it was when the path is null, the file cannot be opened, or it is no regular
// file (skipped with msgWarnSkippedSource). An entry whose memory fails is left out. A UTF-8
// byte-order mark at the start is passed over.
// The run's own source (kind kParKindSource) must mean what it says: a line whose key does not
// begin with '*', a key or value that was cut, a byte that no text holds (which ends the reading),
// a source that cannot be opened, is no regular file or holds no entry are faults of the load
// (parLoadFaultAdd, "<path>:<line>: ..."), and so is a keyword of numbers whose value is none
// (cfgValueProblem: "<path>:<line>: <key> <value>: not a number"); a faulty line is not
// appended, so no reader before the run's checks (the tool description of the run's start) takes
// it. The source's path
// is kept (parSetLoadedSource), and the line of each entry (parEntryWhereSet: the job's messages
// about a key name its file and line). A stop (cfgReadLine) ends the reading: the source gives
// no fault and no entry, the list stays as it was (msgReadStopped tells the caller why).
ParamNode* cfgLoadFile(ParamNode* list, const char* path, int kind);

// Tests: clears the line buffers.
void cfgResetState();
