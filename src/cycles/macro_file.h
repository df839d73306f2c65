// macro_file.h - what the run tells of the user macro files a job names (their reader,
// macroLoadFile, is declared with the approach macros it builds).
#pragma once

#include "framework/global_params.h"

// A macro file named by "*MACRO_SNAME" or "*MACRO_ENAME" that the run will not read (its kind,
// "*MACRO_START" or "*MACRO_END", is not 100) gets a warning (message 1100) saying so, naming the
// key, the file and the kind the job gives: a job once named a macro that the run never used
// without a word.
void macroNoteUnusedFiles(const GlobalParams& g);
