// The memory manager's start and stop (stand-in of the closed library).
#ifndef MMGR_MMGR_H
#define MMGR_MMGR_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(MMGR_BUILDING)
#define MMGR_API __declspec(dllexport)
#else
#define MMGR_API __declspec(dllimport)
#endif
#else
#define MMGR_API __attribute__((visibility("default")))
#endif

extern "C" {
/// Starts the memory manager; a start while it runs is accepted.
MMGR_API void initialize_mmgr_system();
/// Stops it; one call for each start.
MMGR_API void terminate_mmgr_system();

// Observation of the stand-in, for tests and tovhost.
/// Number of events since the last reset (the order is kept for the first 4096).
MMGR_API int32_t mmgr_standin_event_count();
/// 'S' for a start, 'T' for a stop, 0 for no such event or one past the kept order.
MMGR_API char mmgr_standin_event(int32_t index);
/// 1 when more events happened than their order was kept for.
MMGR_API int32_t mmgr_standin_events_dropped();
/// Starts and stops since the last reset, counted without limit.
MMGR_API int64_t mmgr_standin_start_count();
MMGR_API int64_t mmgr_standin_stop_count();
MMGR_API void mmgr_standin_reset();
}

#endif
