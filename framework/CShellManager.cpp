/*
 * Takes a reference to the shell's allocator on construction and releases it on destruction,
 * holding null if it was refused.
 */
#include "CShellManager.h"

#include <shlobj.h>

CShellManager::CShellManager() {
    if (FAILED(::SHGetMalloc(&shellMalloc_))) {
        shellMalloc_ = nullptr;
    }
}

CShellManager::~CShellManager() {
    if (shellMalloc_) {
        shellMalloc_->Release();
    }
}
