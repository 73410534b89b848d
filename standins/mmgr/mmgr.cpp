#include "mmgr.h"

namespace {

// Trivially destructible on purpose: the stops run while the process or the
// library that calls them is being torn down, possibly after this library's
// own objects would have been destroyed.
constexpr std::int32_t kEventCapacity = 4096;
char events[kEventCapacity];
std::int32_t eventCount = 0;

void Record(char event) {
  if (eventCount < kEventCapacity) {
    events[eventCount++] = event;
  }
}

}  // namespace

void initialize_mmgr_system() { Record('S'); }

void terminate_mmgr_system() { Record('T'); }

std::int32_t mmgr_standin_event_count() { return eventCount; }

char mmgr_standin_event(std::int32_t index) { return index >= 0 && index < eventCount ? events[index] : '\0'; }

void mmgr_standin_reset() { eventCount = 0; }
