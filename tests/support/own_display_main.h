// main() for a window suite that needs a real X server (owners of windows, the desktop's opener):
// the suite runs on an Xvfb display of its own.
#pragma once

#include "virtual_display.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

namespace tarnwell::testing {

template <class Suite> int runOnOwnDisplay(int argc, char **argv)
{
    VirtualDisplay display;
    if (!display.startForThisProcess()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    Suite suite;
    return QTest::qExec(&suite, argc, argv);
}

} // namespace tarnwell::testing
