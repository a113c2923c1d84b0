#!/usr/bin/python3
"""Checks a built plot.exe without running it: the processor, a console program, only system DLLs
imported, and for the 32-bit build the large-address-aware flag (4 GB of address space on 64-bit Windows).

    check_converter.py <plot.exe> <x86|amd64>
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_executable import MACHINES, SYSTEM_DLLS, ExecutableTestCase  # noqa: E402

IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020
WINDOWS_CONSOLE = 3


class ConverterExecutable(ExecutableTestCase):
    def test_is_a_console_program_for_the_intended_processor(self):
        machine, magic = MACHINES[self.arch]
        self.assertEqual((self.pe.machine, self.pe.magic), (machine, magic))
        self.assertEqual(self.pe.subsystem, WINDOWS_CONSOLE)

    def test_imports_only_system_libraries(self):
        for name in self.pe.imports():
            self.assertIn(name.lower(), SYSTEM_DLLS)

    def test_large_address_aware(self):
        # 64-bit programs have the whole address space anyway; the flag matters for the 32-bit build.
        if self.arch == 'x86':
            self.assertTrue(self.pe.characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE,
                            f'characteristics {self.pe.characteristics:#06x}')


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[2] not in MACHINES:
        sys.exit(__doc__)
    ConverterExecutable.path, ConverterExecutable.arch = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
