#include "mmgr.h"

namespace {

// Trivially destructible on purpose: the stops run while the process or the
// library that calls them is being torn down, possibly after this library's
// own objects would have been destroyed. The order of the first kEventCapacity
// events is kept; starts and stops are counted without limit.
constexpr int32_t kEventCapacity = 4096;
char events[kEventCapacity];
int32_t eventCount = 0;
int64_t startCount = 0;
int64_t stopCount = 0;

void Record(char event) {
  if (eventCount < kEventCapacity) {
    events[eventCount] = event;
  }
  if (eventCount < INT32_MAX) {
    ++eventCount;
  }
}

}  // namespace

void initialize_mmgr_system() {
  ++startCount;
  Record('S');
}

void terminate_mmgr_system() {
  ++stopCount;
  Record('T');
}

int32_t mmgr_standin_event_count() { return eventCount; }

char mmgr_standin_event(int32_t index) {
  return index >= 0 && index < eventCount && index < kEventCapacity ? events[index] : '\0';
}

int32_t mmgr_standin_events_dropped() { return eventCount > kEventCapacity ? 1 : 0; }

int64_t mmgr_standin_start_count() { return startCount; }

int64_t mmgr_standin_stop_count() { return stopCount; }

void mmgr_standin_reset() {
  eventCount = 0;
  startCount = 0;
  stopCount = 0;
}
