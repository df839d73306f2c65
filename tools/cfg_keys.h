// cfg_keys.h - `qdmill -P cfg`: every key a configuration source (".CFG") can hold, with its unit,
// its default and its meaning, made from the tables the library reads such a source with.
#pragma once

#include <cstdio>
#include <string>

// Whether the cycle arguments are "-P cfg" (the letter in either case, "/P" too; "cfg" in any
// case): a listing the host makes itself, without loading the library.
bool hostAsksForCfgKeys(int argc, char* const* argv);

// Writes the listing to out: a few lines of introduction, a header line naming the columns
// (key, unit, default, meaning, each column starting where its name starts), then one line per
// key, in sections opened by "-- <title> --". Returns false when the tables disagree (a key of
// the notes is not the table's) or the text cannot be written.
bool hostPrintCfgKeys(std::FILE* out);

// The default of a key of the global parameter block as -P cfg lists it ("4", "0 0 1",
// "(empty)"); empty for a key that is not the block's.
std::string hostCfgDefault(const char* key);
