// The memory manager's start and stop (stand-in of the closed library).
#ifndef MMGR_MMGR_H
#define MMGR_MMGR_H

#include <cstdint>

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
MMGR_API std::int32_t mmgr_standin_event_count();
/// 'S' for a start, 'T' for a stop, 0 for no such event.
MMGR_API char mmgr_standin_event(std::int32_t index);
MMGR_API void mmgr_standin_reset();
}

#endif
