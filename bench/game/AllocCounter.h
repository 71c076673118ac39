// Counts the allocations made through the global operator new, so that a benchmark can report
// how many allocations one frame step makes. Linking AllocCounter.cpp replaces the global
// operator new and delete of the whole executable: it goes into the benchmark executables only,
// never into the game or its tests.
//
//     const uint64_t before = allocs::count();
//     allocs::arm(true);
//     platform.frame();
//     allocs::arm(false);
//     const uint64_t made = allocs::count() - before;
//
// To find where a frame allocates, break on allocs::armedAllocation in gdb: it is called for
// every allocation made while armed, so its backtraces are those of the measured frames only.
#pragma once

#include <cstdint>

namespace allocs {

// Allocations made so far (every form of operator new, arrays and aligned ones included).
uint64_t count();
// While armed, every allocation also calls armedAllocation().
void arm(bool on);
// Does nothing; a place for a debugger's breakpoint.
void armedAllocation();

}  // namespace allocs
