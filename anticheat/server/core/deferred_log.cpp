#include "server/core/deferred_log.h"

#include <cstdarg>

namespace tovrel::server {

void DeferredLog::Add(const char* format, ...) {
  for (auto& slot : slots_) {
    if (slot[0] != '\0') continue;
    va_list args;
    va_start(args, format);
    FormatTextV(slot, sizeof slot, format, args);
    va_end(args);
    // An empty formatted text would look like a free slot; keep it visible as one blank.
    if (slot[0] == '\0') {
      slot[0] = ' ';
      slot[1] = '\0';
    }
    return;
  }
}

}  // namespace tovrel::server
