// A render device on the surfaceless GL context, created as the renderer does.
#pragma once

#include "d3d9Limits.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeRenderDevice.h"

#include <gtest/gtest.h>

// Derived tests call createDevice themselves in their own SetUp. TearDown releases the device and
// resets the d3d9 limits after each test, so the next test starts fresh.
class RenderDeviceFixture : public ::testing::Test {
protected:
    static constexpr qe::u32 kWidth = 64;
    static constexpr qe::u32 kHeight = 32;

    void SetUp() override
    {
        // These are set before any device exists, so the back buffer created later matches kWidth
        // by kHeight.
        qe::engineInitParams().renderWindow = 0;
        qe::engineInitParams().backBufferWidth = kWidth;
        qe::engineInitParams().backBufferHeight = kHeight;
    }
    void TearDown() override
    {
        qe::render::RenderDevice::release();
        d3d9::limits::reset();
    }
    bool createDevice(bool verticalSync = true)
    {
        return qe::render::RenderDevice::create(0, false, true, verticalSync, 0, kWidth, kHeight);
    }
    // Derived tests clear it and query it for failed checks and messages.
    qe::diag::Capture capture;
};
