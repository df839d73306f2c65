// param_list.cpp - the run's parameter list. New entries go to the front, so a lookup finds the
// newest entry of a name first; names stay unique because setting an existing name replaces it.
#include "framework/param_list.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/memory.h"

// An open-addressing table of the entries by the hash of their name: one flat array, so that a
// lookup touches one slot run instead of chained heap nodes.
struct ParamIndex {
  struct Slot {
    std::size_t hash;
    ParamNode* node;  // null: empty slot
  };
  std::vector<Slot> slots;  // size a power of two, at most half full
  std::size_t used = 0;
  bool usable = true;  // false once memory failed: the list is searched instead
};

namespace {
// The entries the lookups stepped over (parListStepsForTest).
std::uint64_t parListSteps = 0;

// Names compared exactly, or as ParNameCase says, hashed alike, without a copy: a ".CFG" key
// ('*' first), or every name where all are, with ASCII letters in capitals (as strcasecmp in the
// "C" locale).
enum class ParFolding : int { kExact, kStarred, kAll };
char parFold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool parFolds(ParFolding f, const char* name) {
  return f == ParFolding::kAll || (f == ParFolding::kStarred && name[0] == '*');
}
struct ParNameHash {
  ParFolding folding;
  std::size_t operator()(const char* name) const {
    const bool fold = parFolds(folding, name);
    std::size_t h = 14695981039346656037ull;  // FNV-1a
    for (const char* c = name; *c != '\0'; ++c) {
      h = (h ^ static_cast<unsigned char>(fold ? parFold(*c) : *c)) * 1099511628211ull;
    }
    return h;
  }
};
struct ParNameSame {
  ParFolding folding;
  bool operator()(const char* a, const char* b) const {
    return parFolds(folding, a) ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
  }
};

// The names of one long list while a run looks its keys up (parListLookupBegin): the first and
// the last entry of each name, so that each of the run's some hundred lookups of a key costs no
// walk of a job of many lines. It follows entries put in front of the list by this module; an
// indexed entry that is freed ends it (the lookups walk the list again). Two: the parameters by
// their exact names, the ".CFG" entries by their keys in capitals (any case).
// The parameters' names compare exactly, the entries' in any case; a key is the name of an entry
// the index holds.
using ParLookupNames =
    std::unordered_map<const char*, std::pair<const ParamNode*, const ParamNode*>, ParNameHash,
                       ParNameSame>;
struct ParLookup {
  const ParamNode* head = nullptr;  // the list as indexed; null: no index
  ParLookupNames names;
};
ParLookup parLookups[2] = {
    {nullptr, ParLookupNames(0, ParNameHash{ParFolding::kExact}, ParNameSame{ParFolding::kExact})},
    {nullptr, ParLookupNames(0, ParNameHash{ParFolding::kAll}, ParNameSame{ParFolding::kAll})}};

void parLookupDrop(ParLookup& l) {
  l.head = nullptr;
  l.names.clear();
}

// The first and last entry of name in list by the index of its kind, or false when list is not
// indexed (or memory ran out).
bool parLookupFind(bool anyCase, const ParamNode* list, const char* name, const ParamNode** first,
                   const ParamNode** last) {
  ParLookup& l = parLookups[anyCase ? 1 : 0];
  if (list == nullptr || list != l.head) return false;
  try {
    const auto it = l.names.find(name);
    *first = it != l.names.end() ? it->second.first : nullptr;
    *last = it != l.names.end() ? it->second.second : nullptr;
    return true;
  } catch (...) {
    return false;
  }
}

// A new entry node put in front of list: an index of list follows it (a new name only: an
// existing one has its value replaced in place).
void parLookupFront(const ParamNode* list, const ParamNode* node) {
  for (ParLookup& l : parLookups) {
    if (list == nullptr || list != l.head) continue;
    try {
      auto& at = l.names[node->name];
      at.first = node;
      if (at.second == nullptr) at.second = node;
      l.head = node;
    } catch (...) {
      parLookupDrop(l);
    }
  }
}

// A node about to be freed: an index that holds it ends.
void parLookupForget(const ParamNode* node) {
  for (ParLookup& l : parLookups) {
    if (l.head == nullptr) continue;
    if (node == l.head || node->name == nullptr) {
      parLookupDrop(l);
      continue;
    }
    try {
      const auto it = l.names.find(node->name);
      if (it != l.names.end() && (it->second.first == node || it->second.second == node)) {
        parLookupDrop(l);
      }
    } catch (...) {
      parLookupDrop(l);
    }
  }
}

// Indexes list into l when it is long enough.
void parLookupBuild(ParLookup& l, const ParamNode* list) {
  parLookupDrop(l);
  std::size_t length = 0;
  for (const ParamNode* n = list; n != nullptr && length < kParLookupLeast; n = n->next) ++length;
  if (length < kParLookupLeast) return;  // a short list is walked
  try {
    for (const ParamNode* n = list; n != nullptr; n = n->next) {
      if (n->name == nullptr) continue;
      auto& at = l.names[n->name];
      if (at.first == nullptr) at.first = n;
      at.second = n;
    }
    l.head = list;
  } catch (...) {
    parLookupDrop(l);  // no memory: the lookups walk the list
  }
}

ParamNode* parListFind(ParamNode* list, const char* name) {
  for (ParamNode* n = list; n != nullptr; n = n->next) {
    ++parListSteps;
    if (n->name != nullptr && std::strcmp(n->name, name) == 0) return n;
  }
  return nullptr;
}

std::size_t parNameHash(const char* name) { return std::hash<std::string_view>{}(name); }

// The slot of name: the one holding it, or the empty slot where it would go.
ParamIndex::Slot& parIndexSlot(ParamIndex* index, std::size_t hash, const char* name) {
  const std::size_t mask = index->slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    ParamIndex::Slot& s = index->slots[i];
    if (s.node == nullptr || (s.hash == hash && std::strcmp(s.node->name, name) == 0)) return s;
  }
}

// Notes an entry unless its name is there already (the first one noted wins). The table doubles
// before it is half full; one that cannot grow is given up, not left incomplete.
void parIndexAdd(ParamIndex* index, ParamNode* node) {
  if (index == nullptr || !index->usable) return;
  try {
    if (2 * (index->used + 1) > index->slots.size()) {
      std::vector<ParamIndex::Slot> old(std::max<std::size_t>(64, 2 * index->slots.size()));
      old.swap(index->slots);
      for (const ParamIndex::Slot& s : old) {
        if (s.node != nullptr) parIndexSlot(index, s.hash, s.node->name) = s;
      }
    }
  } catch (...) {
    index->usable = false;
    index->slots.clear();
    return;
  }
  const std::size_t hash = parNameHash(node->name);
  ParamIndex::Slot& s = parIndexSlot(index, hash, node->name);
  if (s.node != nullptr) return;
  s = ParamIndex::Slot{hash, node};
  ++index->used;
}

ParamNode* parIndexFind(ParamIndex* index, ParamNode* list, const char* name) {
  if (index == nullptr || !index->usable) return parListFind(list, name);
  if (index->slots.empty()) return nullptr;
  return parIndexSlot(index, parNameHash(name), name).node;
}

bool parTextEmpty(const char* t) { return t == nullptr || t[0] == '\0'; }
}  // namespace

ParamNode* parListSet(ParamNode* list, const char* name, const char* value, int kind) {
  if (parTextEmpty(name) || parTextEmpty(value)) return list;
  ParamPair pair{memStrDup(name), memStrDup(value)};
  if (pair.name == nullptr || pair.value == nullptr) {
    memFree(pair.name);
    memFree(pair.value);
    return list;
  }
  return parListTake(list, &pair, kind);
}

ParamNode* parListTake(ParamNode* list, ParamPair* entry, int kind) {
  return parListTakeIndexed(list, entry, kind, nullptr);
}

ParamNode* parListTakeIndexed(ParamNode* list, ParamPair* entry, int kind, ParamIndex* index) {
  if (entry == nullptr) return list;
  char* name = entry->name;
  char* value = entry->value;
  entry->name = nullptr;
  entry->value = nullptr;
  if (parTextEmpty(name) || parTextEmpty(value)) {
    memFree(name);
    memFree(value);
    return list;
  }
  if (ParamNode* found = parIndexFind(index, list, name)) {
    memFree(found->value);
    found->value = value;
    found->kind = static_cast<std::int16_t>(kind);
    memFree(name);
    return list;
  }
  auto* node = static_cast<ParamNode*>(memAllocZero(sizeof(ParamNode)));
  if (node == nullptr) {
    memFree(name);
    memFree(value);
    return list;
  }
  node->name = name;
  node->value = value;
  node->kind = static_cast<std::int16_t>(kind);
  node->next = list;
  parIndexAdd(index, node);
  parLookupFront(list, node);
  return node;
}

ParamIndex* parIndexNew(ParamNode* list) {
  try {
    auto index = std::make_unique<ParamIndex>();
    // The list runs newest first: the first entry of a name is the one a lookup finds.
    for (ParamNode* n = list; n != nullptr; n = n->next) {
      if (n->name != nullptr) parIndexAdd(index.get(), n);
    }
    if (!index->usable) return nullptr;
    return index.release();
  } catch (...) {
    return nullptr;
  }
}

void parIndexFree(ParamIndex* index) { delete index; }

char* parListGet(const ParamNode* list, const char* name, std::int16_t* kind) {
  if (name == nullptr) return nullptr;
  const ParamNode* first = nullptr;
  const ParamNode* last = nullptr;
  if (parLookupFind(false, list, name, &first, &last)) {
    if (first == nullptr) return nullptr;
    char* copy = memStrDup(first->value);
    if (copy != nullptr && kind != nullptr) *kind = first->kind;
    return copy;
  }
  for (const ParamNode* n = list; n != nullptr; n = n->next) {
    ++parListSteps;
    if (n->name != nullptr && std::strcmp(n->name, name) == 0) {
      char* copy = memStrDup(n->value);
      if (copy != nullptr && kind != nullptr) *kind = n->kind;
      return copy;
    }
  }
  return nullptr;
}

void parListFree(ParamNode* list) {
  while (list != nullptr) {
    parLookupForget(list);
    ParamNode* next = list->next;
    memFree(list->name);
    memFree(list->value);
    memFree(list);
    list = next;
  }
}

const ParamNode* parListLast(const ParamNode* list, const char* name) {
  if (name == nullptr) return nullptr;
  const ParamNode* first = nullptr;
  const ParamNode* last = nullptr;
  if (parLookupFind(false, list, name, &first, &last)) return last;
  const ParamNode* found = nullptr;
  for (const ParamNode* n = list; n != nullptr; n = n->next) {
    ++parListSteps;
    if (n->name != nullptr && std::strcmp(n->name, name) == 0) found = n;
  }
  return found;
}

const ParamNode* parListLastAnyCase(const ParamNode* list, const char* name) {
  if (name == nullptr) return nullptr;
  const ParamNode* first = nullptr;
  const ParamNode* last = nullptr;
  if (parLookupFind(true, list, name, &first, &last)) return last;
  const ParamNode* found = nullptr;
  for (const ParamNode* n = list; n != nullptr; n = n->next) {
    ++parListSteps;
    if (n->name != nullptr && strcasecmp(n->name, name) == 0) found = n;
  }
  return found;
}

std::uint64_t parListStepsForTest() { return parListSteps; }

const char* parListLastValue(const ParamNode* list, const char* name) {
  const ParamNode* n = parListLast(list, name);
  return n != nullptr ? n->value : nullptr;
}

int parListLastEntries(const ParamNode* list, ParNameCase nameCase,
                       std::vector<const ParamNode*>* last) {
  last->clear();
  try {
    std::vector<const ParamNode*> named;
    for (const ParamNode* n = list; n != nullptr; n = n->next) {
      ++parListSteps;
      if (n->name != nullptr) named.push_back(n);
    }
    // From the list's end: the first entry met of a name is its last.
    const ParFolding folding =
        nameCase == ParNameCase::kAnyCase ? ParFolding::kAll : ParFolding::kStarred;
    std::unordered_set<const char*, ParNameHash, ParNameSame> seen(
        named.size(), ParNameHash{folding}, ParNameSame{folding});
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
      if (seen.insert((*it)->name).second) last->push_back(*it);
    }
  } catch (...) {
    last->clear();
    return -1;
  }
  std::reverse(last->begin(), last->end());
  return 1;
}

void parListLookupBegin(const ParamNode* params, const ParamNode* cfgEntries) {
  parLookupBuild(parLookups[0], params);
  parLookupBuild(parLookups[1], cfgEntries);
}

void parListLookupEnd() {
  for (ParLookup& l : parLookups) parLookupDrop(l);
}

void parListLookupAppended(const ParamNode* list) {
  for (ParLookup& l : parLookups) {
    if (list != nullptr && list == l.head) parLookupDrop(l);
  }
}

std::size_t ParAnyCaseHash::operator()(const char* name) const {
  return ParNameHash{ParFolding::kAll}(name);
}
bool ParAnyCaseSame::operator()(const char* a, const char* b) const {
  return ParNameSame{ParFolding::kAll}(a, b);
}
