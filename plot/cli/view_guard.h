// A mapped view of a file reads what the file holds only while the file can give it. Cut short by another
// program while it is read (or on a drive or network that fails: Windows), reading a page it no longer
// backs ends the program: SIGBUS, or an in-page error on Windows. A guarded view reads zeros from that page
// on instead, and is marked lost, so that the reader fails on what it then reads and the caller can say
// what happened.
#pragma once

#include <cstddef>

namespace plot::cli {

// Guards the view [start, start + size). False when no more views can be guarded: the caller then reads
// the file instead of mapping it.
bool guardView(void* start, std::size_t size) noexcept;

// Whether the guarded view at `start` lost its file while it was read.
bool viewLost(const void* start) noexcept;

// Stops guarding the view at `start` and unmaps it (zeros and all); whether it had been lost.
bool unmapGuardedView(void* start, std::size_t size) noexcept;

}  // namespace plot::cli
