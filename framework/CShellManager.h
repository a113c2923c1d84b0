#pragma once

#include <objidl.h>

// Holds the shell's memory allocator for the shell services the application's dialogs use.
class CShellManager {
  public:
    CShellManager();
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;
    ~CShellManager();

  private:
    IMalloc* shellMalloc_ = nullptr;
};
