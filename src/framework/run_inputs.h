// run_inputs.h - the files a run reads by the names its job gives (the job source, the cycle's
// definition file, and the file of every key that names one to read), each kept with the words
// that name it, so that no file the run writes by a name (the POF file, the exchange file, the
// report) is one of them. An output named like an input, or reaching the same file by another
// path, a hard link or a symbolic link, would replace the part with the exchange file or append
// the toolpath to the job source, with exit 0; the file's identity (its device and number) is
// what is compared, so every name of a file counts.
//
// Run state: noted by the run that reads its sources first (runInputsNote), added to by runs
// inside it, forgotten when that run ends (runInputsEnd) or at a run's start (runInputsResetState).
//
// Beside these notes the platform keeps its own list of the run's inputs (platform.h,
// platOpenInput: the descriptors the readers read, one open per file for the run). The two answer
// different questions and are filled at different times: this one, of the files the job names for
// reading with the words that name them (the key and its line), is noted from the parameter
// sources before the run opens any output, also for files no reader has opened yet, so that an
// output can be refused in the user's words; the platform's holds only what a reader opened, by
// path, so that every reader reads one version, and knows no key.
#pragma once

#include <cstddef>
#include <span>

#include "framework/cycle.h"

struct PlatPlace;

// Notes the files cycle's run reads by name, as its sources gave them; called before the run
// opens its outputs (the cycle's init, before the "cycle" record). They are: the job source (-S,
// as it was opened), the cycle's definition file ("<id>.def", for a parameter source), and the file
// of every entry of the parameter list that a file gave (the definition file or the source, not
// the program) whose key is one of keys (the cycle's own) or of the framework's own that name a
// file to read ("POFbypass", "toolContour", the language files "parameters", "algorithm" and
// "layers", and the message file the entry that "SystemLanguage" names gives), and of every ".CFG"
// entry (the last line of a key; in the parameter list too) whose keyword the keyword notes call
// a file, but "*APT" and "*REPORT", which name what the run writes. A path is taken as written (and
// under the home folder too where it begins with '~', as the exchange-file reader takes it); one
// that names nothing that can be examined is left out: no output can write over it. A run inside
// another adds its files to those of the run that noted first. Nothing throws: a note that finds
// no memory is left out.
void runInputsNote(const CycleRecord* cycle, std::span<const char* const> keys);
// cycle's run ended: when it noted first, its notes are forgotten (another record's end changes
// nothing).
void runInputsEnd(const CycleRecord* cycle);

// Whether the file now at place (a named output, its way judged by platPlaceOpen) is one of the
// noted inputs, the same file by any name (a symbolic link at the output's name is followed).
// Returns 1 with the reason in why (whySize bytes, why may be null): "one of the run's inputs,
// the file polySource names (job.pcf:2: polySource := box.stl); name another output file" (the
// job source: "the job source job.pcf"; the definition file: "the cycle's definition file
// qdRpx5.def"); 0 when it is none, or no file is at the name. A noted input is the file noted,
// or the one its path leads to now. The writer then refuses the output (message 1108 naming its
// key) and writes nothing to it. Departure: the outputs were written whatever they named.
int runInputsWrittenOver(const PlatPlace* place, char* why, std::size_t whySize);
// platPlaceOpen of a named output's path, and the question above: returns what platPlaceOpen
// returns, but kPlatPlaceRefused (*place closed and null, errno EACCES, the reason in why) where
// the file at path is one of the noted inputs. Every named output opens its way so. A place so
// opened asks the question again, by the file's identity, wherever its writers open the file, each
// time (platPlaceSetJudge): an input linked at the output's name while the run computes (ln -f
// part.stl out.pof) is refused then, kPlatPlaceRefused with the same words (platPlaceForeignWhy),
// nothing written. Departure: the output was judged once, when its place was opened, and such a
// link got the toolpath appended to the part, exit 0.
int runInputsPlaceOpen(const char* path, PlatPlace** place, char* why, std::size_t whySize);
// Nothing noted, as at load.
void runInputsResetState();
