// The game binary built without the desktop backend: there is no window to open.
#include <cstdio>

#include "DesktopArgs.h"

int runWindowed(const DesktopArgs&) {
    std::fprintf(stderr, "velmorati: built without the desktop backend; run with --headless\n");
    return 2;
}
