// One QApplication for every widget test of the program, on the offscreen
// platform, with the fonts mapped as the program maps them.
#pragma once

#include "ConfigUi.h"

#include <QApplication>

namespace tolvik::test {

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "tolvik_config_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        installFontSubstitutes();
        return created;
    }();
    return *app;
}

}  // namespace tolvik::test
