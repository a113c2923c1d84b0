#pragma once

#include "framework/CString.h"

#include <windows.h>

#include <string>

// The command text, terminator included, in the given code page; empty when it cannot be converted.
// Characters the code page lacks are replaced the system's way (best fit, else the default character).
std::string NarrowCommand(const CString& command, UINT codePage);

// Starts the command in the calling thread's ANSI code page, showing the converter's window. Neither
// waits for the converter nor reports anything.
void LaunchConverter(const CString& command);
