/*
 * Joins fixed words and the two paths in order, keeping the runs of spaces even around an empty
 * path.
 */
#include "convert/ConverterCommand.h"

CString BuildConverterCommand(const CString& dxfPath, const CString& pltPath) {
    CString command = L"plot.exe    PDMS    ";
    command += dxfPath;
    command += L"     ";
    command += pltPath;
    command += L"    autosize";
    return command;
}
