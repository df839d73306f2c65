// path_join.h - the one rule by which the library joins a folder and a file name: temporary
// files, work files and output names all go through it, so every module writes the same paths.
#pragma once

#include <cstddef>

// The room of a path as long as the system takes, its terminating zero included (PATH_MAX): a file
// or folder a job names, and every path the run joins from one (its temporary files, work files
// and output names), is built in buffers of this room.
inline constexpr std::size_t kPathTextSize = 4096;

// out = dir, a '/' unless dir is empty or already ends in '/' or '\', then name.
// Returns 1 written; 0 for a null argument, size 0, or a result that does not fit in size bytes
// (out is then empty when it has room for the NUL).
int pathJoinDirName(char* out, std::size_t size, const char* dir, const char* name);

// A path as a message shows it within room characters (at least kPathExcerptMin): whole when it
// fits, else its start and its end (the file's own name) joined by "...", so that what the
// message says after the path stays within its record. Written into out (size bytes, cut there);
// a null path is empty.
inline constexpr std::size_t kPathExcerptMin = 24;
void pathExcerpt(char* out, std::size_t size, const char* path, std::size_t room);
