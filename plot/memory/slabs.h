// Between the slab store (bulk.cpp) and the arena (arena.cpp): an arena slab that nothing holds any
// more joins the slabs kept, and a kept slab of the arena's goes back to the arena, never unmapped.
#pragma once

namespace plot::memory::detail {

// Keeps a slab (kSlabBytes, aligned) for the next array of one slab.
void keepSlab(void* slab) noexcept;

// Gives an arena's slab back to the system and to the arena, for a later slab: false when `slab` is not
// one of the arena's (the caller unmaps it).
bool returnArenaSlab(void* slab) noexcept;

}  // namespace plot::memory::detail
