// The small arrays of a drawing's items (a polyline's vertices, a text's lines and runs, the frame of a
// block reference) are made while it is resolved and given back, item after item, while it is flattened.
// From the C library's heap each would cost a search for room, fresh pages a fault every 4 KiB, and in
// flattening the heap's own bookkeeping as they come back. While an ArenaScope lives on a thread, the small
// allocations made there with operator new are instead cut one after another from slabs of their own
// (in huge pages); each slab counts what it holds, and once all of it is given back the slab is kept for
// the next array of a slab's size (see bulk.h): the plotted points fill what the items left.
//
// Where the system has no such slabs (elsewhere than 64-bit Linux, or under a sanitizer, which keeps
// operator new for itself), a scope changes nothing.
#pragma once

#include <cstddef>

namespace plot::memory {

// Allocations larger than this go to the heap, scope or not.
inline constexpr std::size_t kArenaLargest = 4096;

class ArenaScope {
  public:
    // `cut` false: allocations within the scope come from the heap, also inside a scope that cuts.
    explicit ArenaScope(bool cut = true) noexcept;
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

  private:
    bool outer_;
};

// Whether scopes take effect here.
bool arenaAvailable() noexcept;
// Whether `memory` was cut from an arena slab.
bool fromArena(const void* memory) noexcept;

}  // namespace plot::memory
