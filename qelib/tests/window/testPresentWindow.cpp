// Presenting into a real X11 window (on an Xvfb server of the test's own) and
// reading the window's own pixels back.
#include "d3d9.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeRenderDevice.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace d3d9;

namespace {

// Opens the X display, skipping the test when there is none, and maps a 96x64 window. It then
// waits for MapNotify so the window exists on the server before anything is drawn or read.
class PresentWindowTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "no X display";
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        // StructureNotifyMask is needed for MapNotify to arrive, or the loop below would never
        // end.
        XSelectInput(display, window, StructureNotifyMask | ExposureMask);
        XMapWindow(display, window);
        XEvent event;
        do {
            XNextEvent(display, &event);
        } while (event.type != MapNotify);
    }
    void TearDown() override
    {
        // Releases the device before the Direct3D object, then destroys the window before closing
        // the display. display stays null when SetUp skipped.
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    // XSync sends pending requests first, so the image shows the last Present. The whole window is
    // fetched on each call and masked to 24-bit RGB. A failed XGetImage returns 0xDEAD, which no
    // assertion expects.
    unsigned long pixelAt(int x, int y)
    {
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image) return 0xDEAD;
        const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    Display* display = nullptr;
    Window window = 0;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(PresentWindowTest, PresentCopiesTheBackBufferIntoTheWindowUpright)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // The X window id is passed as the HWND.
    const HWND handle = reinterpret_cast<HWND>(window);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, handle, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    // A windowed device takes the client area's size.
    EXPECT_EQ(pp.BackBufferWidth, UINT(kWidth));
    EXPECT_EQ(pp.BackBufferHeight, UINT(kHeight));

    // The whole target is cleared to blue, then a 16x8 red rectangle is cleared at the top-left.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0),
              D3D_OK);
    const RECT topLeft = {0, 0, 16, 8};
    device->Clear(1, &topLeft, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    EXPECT_EQ(pixelAt(4, 2), 0xFF0000ul);                 // the top-left corner stays at the top
    // Bottom-left and top-right stay blue, so the red block was neither flipped nor spread.
    EXPECT_EQ(pixelAt(4, kHeight - 3), 0x0000FFul);
    EXPECT_EQ(pixelAt(kWidth - 3, 2), 0x0000FFul);

    // A second frame replaces the first.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(pixelAt(4, 2), 0x00FF00ul);
}

}  // namespace

namespace {

TEST_F(PresentWindowTest, RenderDeviceClearsAndPresentsIntoTheGameWindow)
{
    // The engine's render window is set before the device is created.
    qe::engineInitParams().renderWindow = win::HWND(window);
    qe::diag::Capture capture;
    ASSERT_TRUE(qe::render::RenderDevice::create(win::HWND(window), false, true, false, 0, 0, 0));
    EXPECT_TRUE(capture.failedChecks().empty());
    EXPECT_EQ(qe::render::RenderDevice::presentParams.BackBufferWidth, 0u);  // the window decides
    // Orange (255, 128, 0) must read back as 0xFF8000 at the centre.
    ASSERT_TRUE(qe::render::RenderDevice::clear(D3DCLEAR_TARGET, qe::Color(255, 128, 0, 255), 1.0f));
    ASSERT_TRUE(qe::render::RenderDevice::present());
    EXPECT_EQ(pixelAt(kWidth / 2, kHeight / 2), 0xFF8000ul);

    // Screen positions follow the window's client area.
    qe::s32 x = 0, y = 0;
    // (1, -1) maps to the bottom-right corner (96, 64), with y growing downward.
    ASSERT_TRUE(qe::render::toPixelScreenPos(1.0f, -1.0f, x, y));
    EXPECT_EQ(x, kWidth);
    EXPECT_EQ(y, kHeight);
    // Releases the device and clears renderWindow so that the next test starts without them.
    qe::render::RenderDevice::release();
    qe::engineInitParams().renderWindow = 0;
}

}  // namespace

namespace {

TEST_F(PresentWindowTest, DisplayModesComeFromTheDisplay)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE current = {};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &current), D3D_OK);
    const int screen = DefaultScreen(display);
    // The current mode matches the X screen's size.
    EXPECT_EQ(current.Width, UINT(DisplayWidth(display, screen)));
    EXPECT_EQ(current.Height, UINT(DisplayHeight(display, screen)));
    const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_GT(count, 0u);
    bool listed = false;
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode = {};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        // The current size must be among the enumerated modes.
        listed |= mode.Width == current.Width && mode.Height == current.Height;
    }
    EXPECT_TRUE(listed);
    D3DDISPLAYMODE beyond = {};
    // Index count is one past the last mode and is refused with D3DERR_INVALIDCALL.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &beyond), D3DERR_INVALIDCALL);
}

}  // namespace
