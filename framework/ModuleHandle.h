#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// A loaded library, freed when its owner goes.
struct ModuleDeleter {
    void operator()(HMODULE module) const { ::FreeLibrary(module); }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;
