// qdmill_messages.h - what the host knows of the library's messages: the installed table of
// texts and severities (qdmill/qdmill_messages.h), seen through the host's own severity type. A
// message arrives as "<number>,<arguments>"; the host prints its severity and the text with the
// arguments in place of "%s" (the arguments alone where the number has no text). Progress and
// information are printed only when asked (--verbose).
#pragma once

#include "qdmill/qdmill_messages.h"

enum class HostSeverity : int {
  kError = QDMILL_MSG_ERROR,
  kWarning = QDMILL_MSG_WARNING,
  kNote = QDMILL_MSG_NOTE,
  kProgress = QDMILL_MSG_PROGRESS,
  kInformation = QDMILL_MSG_INFORMATION,
};

// The severity of a row of the table.
inline HostSeverity hostSeverityOf(const QdmillMessageText& row) {
  return static_cast<HostSeverity>(row.severity);
}
