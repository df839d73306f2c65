// xchg_interp.cpp - the exchange interpreter: element dispatch by kind and name, automatic ids, and
// positioning of the stream around handlers that read long method texts from the file.
#include "framework/xchg_interp.h"

#include <cstdio>
#include <cstring>

#include "framework/memory.h"
#include "framework/platform.h"
#include "framework/xchg_default_variable.h"
#include "framework/xchg_file.h"

namespace {
// The handler in slot 0 of each table: an object type or method name never registered lands here,
// and the run goes on.
int xchgNoopHandler(XchgElement*, XchgScope*, void*) { return 1; }

// Starts with room for 8 entries and one in use: slot 0, whose name stays null from the zeroed
// allocation. tableFind starts at 1, so it never compares that null name.
bool tableInit(XchgHandlerTable* t) {
  t->entries = static_cast<XchgHandlerEntry*>(memAllocZero(8 * sizeof(XchgHandlerEntry)));
  if (t->entries == nullptr) return false;
  t->entries[0].handler = xchgNoopHandler;
  t->count = 1;
  t->capacity = 8;
  return true;
}

// Frees each entry's copied name, then the array, and leaves the table empty with no entries or
// room.
void tableFree(XchgHandlerTable* t) {
  if (t->entries != nullptr) {
    for (std::int32_t i = 0; i < t->count; ++i) memFree(t->entries[i].name);
  }
  memFree(t->entries);
  *t = XchgHandlerTable{nullptr, 0, 0};
}

// Slot of a registered name; 0 (the do-nothing slot) for a name never registered.
std::int32_t tableFind(const XchgHandlerTable* t, const char* name) {
  // A null name finds slot 0, the do-nothing handler.
  if (name == nullptr) return 0;
  for (std::int32_t i = 1; i < t->count; ++i) {
    if (std::strcmp(t->entries[i].name, name) == 0) return i;
  }
  return 0;
}

// A name already present only gets its new handler, so a name is never held twice. Otherwise a
// full table doubles (8 entries grow to 16 at the ninth name) and a copy of the name is kept. A
// growth or copy that fails returns 0 and leaves the earlier entries as they were.
int tableRegister(XchgHandlerTable* t, const char* name, XchgHandler handler) {
  if (handler == nullptr) handler = xchgNoopHandler;
  if (const std::int32_t slot = tableFind(t, name); slot > 0) {
    t->entries[slot].handler = handler;
    return 1;
  }
  if (t->count == t->capacity) {
    const std::int32_t cap = t->capacity * 2;
    auto* grown = static_cast<XchgHandlerEntry*>(
        memRealloc(t->entries, static_cast<std::size_t>(cap) * sizeof(XchgHandlerEntry)));
    if (grown == nullptr) return 0;
    t->entries = grown;
    t->capacity = cap;
  }
  char* copy = memStrDup(name);
  if (copy == nullptr) return 0;
  t->entries[t->count++] = XchgHandlerEntry{copy, handler};
  return 1;
}

int interpDispatch(XchgInterp* in, XchgElement* e) {
  switch (e->kind) {
    case 'o':
      xchgCountObject(in->scope, e);
      // The object is counted in the scope before its handler runs; an unregistered type runs slot
      // 0.
      return in->objects.entries[tableFind(&in->objects, e->name)].handler(e, in->scope, in->user);
    case 'm': {
      // A method with no attributes whose text the lexer left in the file: the stream goes back to
      // where that text begins, so the handler can read it.
      if (e->attrs == nullptr && e->stream != nullptr && e->textStart >= 0) {
        platSeek(e->stream, e->textStart);
      }
      xchgCountMethod(in->scope, e);
      const int result =
          in->methods.entries[tableFind(&in->methods, e->name)].handler(e, in->scope, in->user);
      // Whatever the handler read, the stream is set past the text's end, so the next element is
      // read from the right place.
      if (e->stream != nullptr && e->textEnd >= 0) platSeek(e->stream, e->textEnd);
      return result;
    }
    // Variables and scope marks go to the interpreter's three handlers; any other kind is passed
    // over with 1.
    case 'v': return in->onVariable(e, in->scope, in->user);
    case '{': return in->onOpenScope(e, in->scope, in->user);
    case '}': return in->onCloseScope(e, in->scope, in->user);
    default: return 1;
  }
}
}  // namespace

int xchgDefaultOpenScope(XchgElement*, XchgScope* scope, void*) {
  xchgScopePush(scope);
  return 1;
}

int xchgDefaultCloseScope(XchgElement*, XchgScope* scope, void*) {
  xchgScopePop(scope);
  return 1;
}

XchgInterp* xchgInterpNew(void* user, XchgHandler onVariable, XchgHandler onOpenScope,
                          XchgHandler onCloseScope) {
  auto* in = static_cast<XchgInterp*>(memAllocZero(sizeof(XchgInterp)));
  if (in == nullptr) return nullptr;
  in->scope = xchgScopeNew();
  // Any part that fails is undone by xchgInterpFree; the zeroed struct leaves the parts not yet
  // made null.
  if (in->scope == nullptr || !tableInit(&in->objects) || !tableInit(&in->methods)) {
    xchgInterpFree(in);
    return nullptr;
  }
  in->onVariable = onVariable != nullptr ? onVariable : xchgDefaultVariable;
  in->onOpenScope = onOpenScope != nullptr ? onOpenScope : xchgDefaultOpenScope;
  in->onCloseScope = onCloseScope != nullptr ? onCloseScope : xchgDefaultCloseScope;
  in->user = user;
  return in;
}

int xchgInterpOnObject(XchgInterp* interp, const char* type, XchgHandler handler) {
  if (interp == nullptr || type == nullptr) return 0;
  return tableRegister(&interp->objects, type, handler);
}

int xchgInterpOnMethod(XchgInterp* interp, const char* name, XchgHandler handler) {
  if (interp == nullptr || name == nullptr) return 0;
  return tableRegister(&interp->methods, name, handler);
}

// The header check runs once before any element. Each element is then dispatched while every
// handler returns 1.
int xchgInterpRun(const char* path, XchgInterp* interp, XchgHeaderCheck check) {
  if (interp == nullptr) return 0;
  XchgHeader header{nullptr, 0, 0, nullptr};
  std::FILE* f = xchgOpen(path, &header);
  if (f == nullptr) {
    xchgHeaderFree(&header);
    return 0;
  }
  int result = 1;
  if (check != nullptr) result = check(&header);
  // textStart and textEnd of -1 mean no long text in the file.
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  while (result == 1 && xchgNextElement(f, &e) == 1) result = interpDispatch(interp, &e);
  xchgElementClear(&e);
  xchgHeaderFree(&header);
  // A read that failed ends the file as its end would: what was taken before it is no file's
  // (the file written again in place while it was read: xchgInputChanged tells).
  const bool unread = f != stdin && std::ferror(f) != 0;
  // The read error is taken before xchgClose, which closes the stream or clears its error.
  // Standard input is never checked for one.
  xchgClose(f);
  // Only a run that every handler agreed to turns to 0; a result some handler stopped the run with
  // is kept.
  if (result == 1 && (unread || xchgInputChanged(path))) result = 0;
  return result;
}

// Takes null.
void xchgInterpFree(XchgInterp* interp) {
  if (interp == nullptr) return;
  xchgScopeFree(interp->scope);
  tableFree(&interp->objects);
  tableFree(&interp->methods);
  memFree(interp);
}
