// param_list.h - the parameter list of a cycle run: name and value texts with the kind that says
// where each came from. Filled from parameter files, ".CFG" sources and by the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One entry of a singly linked list. Name and value are owned copies, never empty.
// kind: 13 definition file, 21 parameter source (".pcf" or ".CFG"), 31 set by the program.
struct ParamNode {
  char* name;
  char* value;
  std::int16_t kind;
  ParamNode* next;
};

// Two owned texts handed from the file lexer to parListTake.
struct ParamPair {
  char* name;
  char* value;
};

// Sets name to value. Ignored (list returned unchanged) when name or value is null or empty. An
// existing entry of that name (exact comparison) gets a copy of value and the kind; otherwise a
// new entry with copies of both goes to the front. Returns the new head; unchanged list when
// memory runs out.
ParamNode* parListSet(ParamNode* list, const char* name, const char* value, int kind);

// As parListSet, but takes ownership of entry->name and entry->value (both are freed when they
// are not stored). The entry's pointers are cleared. Returns the new head.
ParamNode* parListTake(ParamNode* list, ParamPair* entry, int kind);

// A copy of the value of the first entry of that name (caller frees with memFree), and its kind
// in *kind when kind is not null; null when there is none (kind untouched) or memory runs out.
char* parListGet(const ParamNode* list, const char* name, std::int16_t* kind);

// The last entry of that name (exact, case-sensitive) in list order, or null: in a parameter or
// ".CFG" entry list the last one wins.
const ParamNode* parListLast(const ParamNode* list, const char* name);
// The value of parListLast, or null. Not a copy: valid while the list is.
const char* parListLastValue(const ParamNode* list, const char* name);

// How parListLastEntries compares names.
enum class ParNameCase : int {
  kStarredAnyCase,  // a ".CFG" key ('*' first) without regard to case, a parameter name exactly
  kAnyCase,         // every name without regard to case, as cfgListLast compares them
};
// Puts into *last the entries of list that are the last of their name in list order (parListLast,
// cfgListLast), in list order; entries without a name are left out. One pass with a table of the
// names: a check of many entries for their key's last line walks no list per entry (the walk per
// entry made a job of many lines quadratic). Returns 1; -1 when memory runs out (*last empty).
int parListLastEntries(const ParamNode* list, ParNameCase nameCase,
                       std::vector<const ParamNode*>* last);

// The last entry of that name in list order, names compared without regard to case (ASCII
// letters, as strcasecmp in the "C" locale), or null (cfgListLast).
const ParamNode* parListLastAnyCase(const ParamNode* list, const char* name);

// Hashing and comparing of names without regard to case (ASCII letters, as strcasecmp in the "C"
// locale), for tables keyed by texts that outlive them (no copy of a name is made).
struct ParAnyCaseHash {
  std::size_t operator()(const char* name) const;
};
struct ParAnyCaseSame {
  bool operator()(const char* a, const char* b) const;
};

// Indexes of the names of a run's parameter list and ".CFG" entry list for its lookups
// (parListGet and parListLast of the parameters, parListLastAnyCase of the entries) while they
// last: the runner begins them for a run's phases, whose readers look up some hundred keys each
// by a walk of a list (a job of millions of lines spent most of its reading there). Only a list
// of kParLookupLeast entries or more is indexed. An index follows the entries this module puts in
// front of its list (parListSet, parListTake); freeing an entry it holds, or an entry appended at
// the list's end (parListLookupAppended), ends it, and the lookups walk the list again; a lookup
// of another list walks it. Begin replaces indexes begun before; end drops them (both accept
// null lists).
inline constexpr std::size_t kParLookupLeast = 4096;
void parListLookupBegin(const ParamNode* params, const ParamNode* cfgEntries);
void parListLookupEnd();
// An entry was appended at the end of list (cfgListAppend, a ".CFG" load): its index ends.
void parListLookupAppended(const ParamNode* list);

// Test seam: the entries that the lookups of this module have stepped over since the process
// started (parListGet, parListLast, parListLastAnyCase, parListLastEntries, a load's search of a
// name without its index). A job's reading that looks a key up once per line steps over n^2
// entries: a test compares the count at n and 4n lines.
std::uint64_t parListStepsForTest();

// Frees every entry with its texts; accepts null.
void parListFree(ParamNode* list);

// An index of the names of a list, kept beside it while many entries are added (a file load), so
// that finding an existing name costs constant time instead of a walk of the list. The list
// stays what it is: the index only points at its entries and never changes their order.
struct ParamIndex;

// A new index of the names of list (newest entry of a name wins). Null when memory runs out;
// parListTakeIndexed then searches the list as parListTake does.
ParamIndex* parIndexNew(ParamNode* list);
// Frees the index (never the list); accepts null.
void parIndexFree(ParamIndex* index);

// parListTake with the index of list: the same result, entry for entry, and the index follows
// the new entries. Returns the new head.
ParamNode* parListTakeIndexed(ParamNode* list, ParamPair* entry, int kind, ParamIndex* index);
