// The Direct3D device source on the real graphics layer: a device is made,
// its pixel-shader version reads as 3, and the adapter lists its modes.
#include "D3d9DisplaySource.h"
#include "cfgRenderDevice.h"

#include <gtest/gtest.h>

TEST(D3d9DisplaySource, DeviceReportsPixelShaderThree)
{
    qe::RenderDevice device(std::make_unique<D3d9DisplaySource>());
    ASSERT_TRUE(device.create(nullptr, true));
    EXPECT_TRUE(device.hasDirect3D());
    EXPECT_EQ(device.pixelShaderMajor(), 3);
    for (const qe::DisplayMode& mode : device.adapterModes()) {
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.height, 0);
    }
}
