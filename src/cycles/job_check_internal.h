// job_check_internal.h - the texts and lookups the job checks share: a key with its value as its
// source writes it, numbers as a message gives them, the range fault, and the name under which a
// ".CFG" source wrote a key. Only the job check's own files include it.
#pragma once

#include <string>

#include "framework/cycle.h"

// A value as the source wrote it (the shortest text that reads back to it): "2", "1e+308".
std::string jobNumberText(double v);
// A computed value, to six significant digits ("6e-05", not "6.000000000000001e-05").
std::string jobRoundText(double v);
// A key with its value as its source writes it, after the place of the line that set it where a
// file line did (parEntryWhere): "[<file>:<line>: ]*KEY value" in a ".CFG" source, else
// "[<file>:<line>: ]key := value". A key the job left out (its default) has no place.
std::string jobKeyValue(const char* key, const std::string& value);

// The same text (the name the frame checks know it by).
std::string jobWhereKeyValue(const char* key, const std::string& value);
// "<key> <value>: must be <range>" (message 1001).
void jobRangeFault(const char* key, double value, const std::string& range);
// The largest tool, shank or holder size for a cutter of diameter d: never below the defaults of
// the keys a job leaves out (a tool length of 100, a shank of 50).
double jobToolSizeMost(double d);
// The name under which the ".CFG" source wrote key or its second name (its last line of either),
// or key when it wrote neither.
const char* jobCfgName(const CycleRecord* cycle, const char* key);
// Whether the ".CFG" source wrote key or its second name.
bool jobCfgGiven(const CycleRecord* cycle, const char* key);
// Takes key as refused without a message: a key that took another key's value (a tool frame key
// the source completed from the NC frame's) is not refused under its own name once that key's
// fault is said.
void jobKeyCovered(const char* key);
