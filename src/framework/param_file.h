// param_file.h - parameter files (name ":=" value lines, read into a ParamNode list) and the
// language-sectioned text files that the information phases consult.
#pragma once

#include <cstdio>
#include <string>

#include "framework/param_list.h"

// Kinds of parameter entries (ParamNode::kind).
inline constexpr int kParKindDefinition = 13;  // the cycle's ".def" file
inline constexpr int kParKindSource = 21;      // the run's ".pcf" or ".CFG" source
inline constexpr int kParKindProgram = 31;     // set by the program

// Longest path the framework opens; a longer one (after '~' expansion) fails to open, it is
// never cut.
inline constexpr std::size_t kParPathMax = 4095;

// The path parFileOpen opens for a name: a leading '~' stands for the value of HOME (the name as
// given where HOME is not set). May throw std::bad_alloc.
std::string parHomePath(const char* path);

// Opens a parameter or language file for reading ("rb"). "| stdin" (exactly) is the standard
// input; a leading '~' stands for the value of HOME. A UTF-8 byte-order mark at the start is
// passed over. Returns the stream, or null when the file
// cannot be opened, HOME is not set for a '~' path, the path is longer than kParPathMax, or it
// names no regular file (a FIFO, a folder, a device: skipped with msgWarnSkippedSource).
// Close it with parFileClose, which leaves the standard input open.
std::FILE* parFileOpen(const char* path);
// Closes a stream of parFileOpen; the standard input is never closed. Accepts null.
void parFileClose(std::FILE* stream);

// Reads the next entry of a parameter file. Returns 1 with owned name and value in entry (free
// them, or hand them to parListTake); 0 when the next line yields no entry (end of input, a
// malformed line, no memory), with entry's texts null. Blank lines and ';' comment lines are
// skipped; a line whose quoted value is empty ("name := \"\"") is skipped as well.
int parReadPair(std::FILE* stream, ParamPair* entry);

// Longest name or value an entry of a parameter file may hold (as long as the longest path).
inline constexpr std::size_t kParValueMax = 4095;

// Loads the entries of a file into list with the given kind. A job means what it says, so every
// line must be blank, a comment or a whole "name := value" line: each other line is a fault of the
// load (parLoadFaultAdd: "<path>:<line>: not a name := value line: <its start>", "... text after
// the value of <name>", "... <name> := <its start>...: a value longer than 4095 characters", "... a
// name longer than 4095 characters"; at most kParFaultsKept lines, then reading stops), is not
// loaded, and reading goes on with the next line. A byte that no text holds (a control character
// other than tab, CR and LF) makes the fault "<path>: not a text file (byte 0x..)" and ends the
// reading. A source (kind kParKindSource) that cannot be opened, names no regular file or holds no
// entry at all is a fault too; a definition file may be missing or empty. Returns the new head; the
// list unchanged when the file cannot be opened. The reading polls the installed interrupt check
// (msgReadPoll, every kReadPollEvery bytes): a stop ends it where it is, and the file gives no
// fault and no new entry (an entry of the list it replaced keeps the value read: kind says so);
// msgReadStopped tells the caller why.
// A file's entries are loaded in time linear in its lines (parListTakeIndexed).
ParamNode* parLoadFile(ParamNode* list, const char* path, int kind);

// The faults of the sources that the current run loaded, kept from the load until the run reports
// them (the phase runner does, before the parameters are read, and fails the run). Each text
// names the file and, where there is one, the line. The ".CFG" reader adds its faults here too.
// At most kParFaultsKept texts are kept; parLoadFaultCount counts all.
inline constexpr int kParFaultsKept = 10;
void parLoadFaultAdd(const char* text);
// A source's "cannot be opened" fault text, with the system's cause of errno err (0: none known):
// "cannot be opened: No such file or directory". May throw std::bad_alloc.
std::string parOpenFailedWhy(int err);
int parLoadFaultCount();
// A source whose reading is refused as a whole (the file was written again in place while it was
// read) takes back the faults its lines gave: the faults back to the first count (a count above
// the faults changes nothing), then its one fault "<path>: <why>" (kPlatChangedWhy, or a read that
// failed). For the readers of the sources after they read one: true when it was so refused.
bool parLoadRefuseUnread(std::FILE* f, const char* path, int count);
// Takes back the faults after the first count (a count at or above the faults, or below 0,
// changes nothing): a reading that a stop ended reports none of its own.
void parLoadFaultsTakeBack(int count);
// The i-th kept fault text, or null.
const char* parLoadFaultText(int i);
// Forgets them (each run's option parse does, before it loads its sources).
void parLoadFaultsClear();

// Where the files the current run loaded set an entry: "<path>:<line>" of the line that gave name
// its value, the latest load winning as in the list; null when no file line set it (an entry of
// the program). A parameter name is compared exactly; a ".CFG" key ('*' first) without regard to
// case, as its source is read, so "*vertzustel" finds the line of "*VERTZUSTEL". Kept from the
// load until the next run's option parse, which forgets them (parEntryWhereClear).
const char* parEntryWhere(const char* name);
void parEntryWhereClear();
// Notes where a file line set name (parLoadFile does, for each entry it loads).
void parEntryWhereSet(const char* name, const char* path, long line);

// The path of the run's own source as it was opened (a ".pcf" source of parLoadFile with kind
// kParKindSource, or a ".CFG" source), or null: the readers compare the files a job names with it.
// parSetLoadedSource keeps a copy (null forgets it; each run's option parse does).
const char* parLoadedSource();
void parSetLoadedSource(const char* path);

// Receives the text of one entry of a language file section (after the ':', at most 259
// characters).
using LangEntryFn = void (*)(const char* text, void* user);

// Looks in a language file for the section of language (see the file format in param_file.cpp)
// and reads its entries, handing each entry's text to each (when set) in file order. Returns 1
// when the section exists and holds at least one entry; 0 when it does not, when the file cannot
// be opened, or when 4 language files are already open.
int langFileReadSection(const char* fileName, const char* language, LangEntryFn each = nullptr,
                        void* user = nullptr);

// Run start: closes any language file left open and empties the table. The run's source and its
// load faults stay: the sources are loaded before the run's first phase.
void parFileRunReset();
// Test seam: parFileRunReset, and no load fault and no loaded source, as at load.
void parFileResetState();
