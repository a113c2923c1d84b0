// Runs the dialog tests:  vorlen_ui_tests [gtest options] <Vorlen.exe> <stand-in plot.exe>
// Paths may be given the Unix way; they are reached through Wine's Z: drive.
#include "VorlenDriver.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s [gtest options] <Vorlen.exe> <stand-in plot.exe>\n", argv[0]);
        return 2;
    }
    vorlen_test::Programs() = {vorlen_test::WindowsPath(argv[1]), vorlen_test::WindowsPath(argv[2])};
    return RUN_ALL_TESTS();
}
