// The real engine start for tests of the game's systems: the program's
// start-up table, the renderer on the surfaceless device, no sound, a fake
// input window. Tests make their game systems first, as the boot does.
#pragma once

#include "dinputFake.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeEngineSystems.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qetest {

class EngineStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        qe::engine::registerEngineSystems();
        win::setCommandLine({"test", "-NoSound"});
        dinput::fake::reset();
        params_ = qe::defaultEngineInitParams();
        params_.frameWindow = dinput::fake::addWindow(640, 480);
    }
    void TearDown() override
    {
        qe::termEngine();
        qe::engineInitParams() = qe::defaultEngineInitParams();
        win::setCommandLine({"test"});
    }
    bool startEngine(const std::string& root)
    {
        root_ = root;
        params_.resourceRoot = root_.c_str();
        return qe::initEngine(params_) != 0;
    }

    // Failed checks of a capture, less the renderer's note that the
    // surfaceless device has no window.
    static std::vector<std::string> failedChecks(const qe::diag::Capture& capture)
    {
        std::vector<std::string> lines = capture.failedChecks();
        std::erase_if(lines, [](const std::string& line) {
            return line.find("ウィンドウハンドルの指定が必須です") != std::string::npos;
        });
        return lines;
    }

    std::string root_;
    qe::EngineInitParams params_{};
};

}  // namespace qetest
