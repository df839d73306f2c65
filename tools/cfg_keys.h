// cfg_keys.h - `qdmill -P cfg`: every key a configuration source (".CFG") can hold, with its unit,
// its default and its meaning, as the loaded library hands them out (qdCSgetCfgKey).
#pragma once

#include <cstdio>
#include <string>

#include "qdmill/qdmill.h"

// The library's getter of the keys; null when the library loaded offers none.
using HostCfgKeyFn = const QdmillCfgKey* (*)(int index);

// Takes the keys from getter from now on (null: no keys are known).
void hostUseCfgKeys(HostCfgKeyFn getter);

// Whether the cycle arguments are "-P cfg" (the letter in either case, "/P" too; "cfg" in any
// case): a listing the host makes itself from the library's keys, without running the cycle.
bool hostAsksForCfgKeys(int argc, char* const* argv);

// Writes the listing to out: a few lines of introduction, a header line naming the columns
// (key, unit, default, meaning, each column starting where its name starts), then one line per
// key, in sections opened by "-- <title> --". Returns false when no keys are known (said on
// standard error) or the text cannot be written.
bool hostPrintCfgKeys(std::FILE* out);

// The default of a key of the global parameter block as -P cfg lists it ("4", "0 0 1",
// "(empty)"); empty for a key that is not the block's, or when no keys are known.
std::string hostCfgDefault(const char* key);
