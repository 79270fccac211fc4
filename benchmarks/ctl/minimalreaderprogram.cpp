// The minimal reader as a program of its own: prints how many record lines of FILE have a
// checksum that holds, so that it can be timed as a whole process beside klv640ctl check.
#include "benchmarks/minimalreader.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int good = minimalreader::countGoodRecordLines(argv[1]);
    if (good < 0) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("%d\n", good);
    return 0;
}
