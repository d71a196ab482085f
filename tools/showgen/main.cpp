// showgen OUTDIR: writes the show's data set into OUTDIR/data.
#include <cstdio>

#include "DataSet.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: showgen OUTDIR\n");
        return 2;
    }
    return zel::showgen::writeDataSet(argv[1]) ? 0 : 1;
}
