// qdmill_run.cpp - the library as the host loads it, and the host's callback: every record of a
// run passes here on its way to the messages, the summary and the information texts.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cfg_keys.h"
#include "qdmill_host.h"

namespace {

// Types whose record carries a name (text form).
bool hostHasName(int type) {
  return (type >= 100 && type <= 112) || type == QDMILL_INFO_TEXT || (type >= 201 && type <= 204) ||
         type == 301 || type == 3001 || type == 3131;
}

bool hostIsMove(int type) { return type >= 3101 && type <= 3122; }

}  // namespace

bool hostLoad(const std::string& path, Library* lib) {
  lib->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib->handle == nullptr) {
    std::fprintf(stderr, "qdmill: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  lib->getCycle = reinterpret_cast<CycleRecord* (*)()>(dlsym(lib->handle, "qdCSgetCycle"));
  lib->execCycle = reinterpret_cast<int (*)(CycleRecord*, int, char**, HostCallbacks*)>(
      dlsym(lib->handle, "qdCSexecCycle"));
  lib->setSignal =
      reinterpret_cast<int (*)(CycleRecord*, int)>(dlsym(lib->handle, "qdCSsetSignal"));
  lib->getSignal = reinterpret_cast<int (*)(CycleRecord*)>(dlsym(lib->handle, "qdCSgetSignal"));
  if (lib->getCycle == nullptr || lib->execCycle == nullptr || lib->setSignal == nullptr ||
      lib->getSignal == nullptr) {
    std::fprintf(stderr, "qdmill: %s does not offer the qdCS functions\n", path.c_str());
    return false;
  }
  // The keys of a configuration source (-P cfg, the defaults of the summary's tool): a library
  // without them still runs its cycle.
  hostUseCfgKeys(reinterpret_cast<HostCfgKeyFn>(dlsym(lib->handle, "qdCSgetCfgKey")));
  // The clean-up of a second stop signal: a library without it leaves its run's folder.
  lib->removeRunFiles = reinterpret_cast<int (*)()>(dlsym(lib->handle, "qdCSremoveRunFiles"));
  return true;
}

int hostReceive(CycleRecord* cycle, int layer, OutputRecord* record, void* user) {
  auto* pu = static_cast<PairUser*>(user);
  HostRun* run = pu->run;
  if (record == nullptr) return 1;
  if (run->records) {
    hostClearProgress(*run);
    if (hostHasName(record->type)) {
      std::fprintf(stderr, "qdmill: record pair %d layer %d type %d name %.255s text %.519s\n",
                   pu->pair, layer, static_cast<int>(record->type), record->text.name,
                   record->text.text);
    } else {
      std::fprintf(stderr, "qdmill: record pair %d layer %d type %d name -\n", pu->pair, layer,
                   static_cast<int>(record->type));
    }
  }
  // Layer 0 reaches pair 0 and then pair 1: take its texts once.
  if (layer == 0 && pu->pair == 0 && record->type == QDMILL_INFO_TEXT) {
    std::printf("%.519s\n", record->text.text);
    run->infoNames.emplace_back(record->text.name);
  }
  if (layer == 0 && pu->pair == 0 && (record->type == kErrorType || record->type == kFatalType) &&
      std::strcmp(record->text.name, "error") == 0) {
    hostTakeMessage(*run, *record);
  }
  // The echo reaches the pair that registered layer 1, whichever it is.
  if (layer == kEchoLayer && hostHasName(record->type)) {
    hostTakeUnit(*run, record->text.text);
    try {
      hostTakeTool(run->tool, record->text.name, record->text.text);
      hostTakePofFile(*run, record->text.name, record->text.text);
    } catch (...) {
      // no memory for a name: the summary and the clean-up do without it
    }
    run->tipLengthKnown = false;
  }
  // The header reaches pair 0: the reference its tool description gives the moves.
  if (layer == kHeaderLayer && record->type == kHeaderValueType) {
    try {
      hostTakeReference(*run, record->text.name, record->text.text);
    } catch (...) {
      // no memory for the name: the levels are told as written
    }
  }
  // What reached a named POF file: "0" when none of the run's text did.
  if (layer == 0 && pu->pair == 0 && record->type == QDMILL_POF_WRITTEN &&
      std::strcmp(record->text.text, "0") == 0) {
    try {
      run->pofLost = record->text.name;
    } catch (...) {
      // no memory for the name: the summary names what the run wrote
    }
  }
  if (layer == 0 && pu->pair == 0 && record->type == kFrameAxisType) {
    hostTakeFrameAxis(*run, record->text.name, record->text.text);
  }
  if (layer == kMoveLayer && hostIsMove(record->type)) {
    ++run->moves;
    hostTakeMove(*run, *record);
    if (run->breakAfter >= 0 && !run->signalled && run->moves >= run->breakAfter) {
      run->lib->setSignal(cycle, kSignalStopNow);
      run->signalled = true;
      hostClearProgress(*run);
      std::fprintf(stderr, "qdmill: stop signal set after %ld move records\n", run->moves);
    }
  }
  hostProgressTick(*run);
  return 1;
}
