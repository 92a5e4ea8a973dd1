// Input tests run the real input layer on DirectInput's fakes: a window that
// is active until told otherwise, fed keys and mouse, fake controllers.
#pragma once

#include "dinputFake.h"
#include "qeEngine.h"
#include "qeInput.h"

#include <gtest/gtest.h>

#include <cmath>

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dinput::fake::reset();
        dinput::fake::useFakeControllers(true);
        window = dinput::fake::addWindow(1280, 720);
    }
    void TearDown() override
    {
        qe::input::term();
        dinput::fake::reset();
    }

    // Plug a controller first when the test needs one: it is found at init.
    void startInput()
    {
        params = {};
        params.frameWindow = window;
        params.renderWindow = window;
        ASSERT_TRUE(qe::input::init(&params));
    }
    void plugPad(const dinput::fake::ControllerSetup& setup = {}) { pad = dinput::fake::plugController(setup); }
    // An axis value in -1..1 as the engine reads it (-1000..1000 on the device).
    void setAxis(int axis, float value)
    {
        const auto scaled = static_cast<dinput::LONG>(std::lround(value * 1000.0f));
        dinput::fake::setAxis(pad, axis, dinput::fake::rawAxisFor(scaled, -1000, 1000));
    }
    void frame() { qe::input::update(); }

    dinput::HWND window = 0;
    int pad = -1;
    qe::EngineInitParams params = {};
};
