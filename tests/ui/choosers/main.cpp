// Runs the chooser and conversion tests:
//   vorlen_chooser_tests [gtest options] <Vorlen.exe> <stand-in plot.exe> [<plot.exe> <DXF corpus folder>]
// Paths may be given the Unix way; they are reached through Wine's Z: drive.
#include "RealConverter.h"
#include "tests/windows/VorlenDriver.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3 && argc != 5) {
        fprintf(stderr, "usage: %s [gtest options] <Vorlen.exe> <stand-in plot.exe> [<plot.exe> <corpus>]\n",
                argv[0]);
        return 2;
    }
    vorlen_test::Programs() = {vorlen_test::WindowsPath(argv[1]), vorlen_test::WindowsPath(argv[2])};
    if (argc == 5) {
        vorlen_test::RealConversion() = {vorlen_test::WindowsPath(argv[3]),
                                         vorlen_test::WindowsPath(argv[4])};
    }
    return RUN_ALL_TESTS();
}
