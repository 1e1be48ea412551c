// The bytes the C allocator holds for the program, counted as they are
// allocated and freed, for the memory figures that must stay flat in the
// size of the work.
//
// The resident size does not say what a piece of work holds: it counts the
// pages the allocator touched, and which those are depends on what the
// program did before (the free memory each thread's arena kept, the
// thresholds the allocator raised as earlier work freed large blocks) and
// on which thread ran a block's allocation, which the machine's load picks;
// the first run of a path also faults in the code of the libraries it
// calls. The bytes held move with none of that: a program that links this
// file replaces the C allocator's entry points with ones that hand on to
// the C library's own, and count, while a count runs, every block by its
// usable size, on whichever thread and in whichever library it is taken
// or given back.
//
// What the count cannot see:
//  - a block taken before a count and freed during it takes its bytes off
//    the count's zero, and hides as much growth of the work: a piece of
//    work that frees what earlier work left (a cache it empties, a buffer
//    it swaps for a larger one) reads that much lower;
//  - a block must not cross between a left-out thread and a counted one:
//    one taken on a left-out thread and freed on a counted one is taken off
//    the count without ever being in it, and one taken on a counted thread
//    and freed on a left-out one stays in the count for good.
#pragma once

#include <cstdint>

// Starts a count: the bytes held now are its zero.
void StartHeapCount();

// Leaves the calling thread's allocations and frees out of every count
// from now on: a thread of a stand-in server calls it, whose buffers hold
// each request while the client goes on with the next as the schedule
// has it, and are not the client's.
void LeaveThreadOutOfHeapCount();

// The bytes held now over the count's zero: below 0 when the work has
// freed more than it took since the start.
int64_t HeapCountHeld();

// Ends the count and returns the most bytes held at once since it
// started, over its zero (0 when nothing more was held).
int64_t StopHeapCount();
