#pragma once

#include "framework/CString.h"

// The converter's command line for the two path texts, exactly as the fields hold them:
// "plot.exe    PDMS    <dxf>     <plt>    autosize". Paths are neither quoted nor trimmed.
CString BuildConverterCommand(const CString& dxfPath, const CString& pltPath);
