// Debug lines and debug text.
#include "d3d9TestDevice.h"
#include "d3dx9.h"

using namespace d3d9;
using namespace d3dx;
using d3d9::testing::createTestDevice;
using d3d9::testing::readBackBuffer;

namespace {

// Width and height of the square back buffer; a pixel (x, y) is read at index y * kSize + x.
constexpr UINT kSize = 64;

class LineFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = createTestDevice(kSize, kSize);
        ASSERT_NE(device, nullptr);
        // Clearing to opaque black lets any pixel with nonzero RGB count as drawn by the test.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    }
    void TearDown() override
    {
        if (device) device->Release();
    }
    // Counts pixels in the half-open box [left, right) x [top, bottom) whose RGB bits are nonzero,
    // ignoring alpha so opaque black reads as unlit; the box must lie inside kSize.
    int litPixels(const std::vector<D3DCOLOR>& pixels, LONG left, LONG top, LONG right, LONG bottom)
    {
        int lit = 0;
        for (LONG y = top; y < bottom; ++y)
            for (LONG x = left; x < right; ++x) lit += (pixels[y * kSize + x] & 0xFFFFFF) != 0;
        return lit;
    }
    IDirect3DDevice9* device = nullptr;
};

TEST_F(LineFontTest, LinesDrawInScreenSpaceAndThroughATransform)
{
    ID3DXLine* line = nullptr;
    ASSERT_EQ(D3DXCreateLine(device, &line), D3D_OK);
    // A full-width horizontal line on row 10, so pixel (32, 10) turns red while row 20 stays
    // black.
    const D3DXVECTOR2 across[2] = {D3DXVECTOR2(0, 10), D3DXVECTOR2(64, 10)};
    ASSERT_EQ(line->Begin(), D3D_OK);
    EXPECT_EQ(line->Draw(across, 2, 0xFFFF0000), D3D_OK);
    EXPECT_EQ(line->End(), D3D_OK);
    std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    EXPECT_EQ(pixels[10 * kSize + 32], 0xFFFF0000u);
    EXPECT_EQ(pixels[20 * kSize + 32], 0xFF000000u);

    // Identity transform: clip space x from -1 to 1 at y = -0.5 (row 48).
    const D3DXVECTOR3 clip[2] = {D3DXVECTOR3(-1, -0.5f, 0.5f), D3DXVECTOR3(1, -0.5f, 0.5f)};
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    line->SetWidth(3.0f);
    EXPECT_EQ(line->DrawTransform(clip, 2, &identity, 0xFF00FF00), D3D_OK);
    pixels = readBackBuffer(device);
    // Row 48 comes from (1 - (-0.5)) / 2 * 64 = 48.
    EXPECT_EQ(pixels[48 * kSize + 32], 0xFF00FF00u);
    EXPECT_EQ(pixels[47 * kSize + 32], 0xFF00FF00u);  // three pixels wide
    // A zero width and a one-point draw are both refused with D3DERR_INVALIDCALL.
    EXPECT_EQ(line->SetWidth(0.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(line->Draw(across, 1, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    // The line's own states did not stay on the device.
    DWORD blend = 1;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, DWORD(FALSE));
    line->Release();
}

TEST_F(LineFontTest, FontMeasuresAndDrawsTextInItsRectangle)
{
    ID3DXFont* font = nullptr;
    ASSERT_EQ(D3DXCreateFont(device, 16, 0, FW_NORMAL, 1, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, "ＭＳ ゴシック", &font),
              D3D_OK);
    // With DT_CALCRECT, DrawText keeps left and top, sets right and bottom to the text's extent
    // and returns its height.
    RECT measured = {4, 4, 0, 0};
    const INT height = font->DrawText(nullptr, "Ab描画", -1, &measured, DT_CALCRECT, 0xFFFFFFFF);
    EXPECT_GE(height, 16);
    EXPECT_EQ(measured.bottom - measured.top, height);
    EXPECT_GT(measured.right - measured.left, 30);  // two Latin and two full-width glyphs
    EXPECT_EQ(readBackBuffer(device)[8 * kSize + 8], 0xFF000000u);  // measuring draws nothing

    RECT rect = {4, 4, 60, 30};
    // Drawing returns the same height as measuring, and the lit pixels must fall inside the
    // measured box, not in rows 40 and below.
    EXPECT_EQ(font->DrawText(nullptr, "Ab描画", -1, &rect, DT_LEFT | DT_TOP | DT_NOCLIP, 0xFFFFFFFF), height);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    EXPECT_GT(litPixels(pixels, measured.left, measured.top, measured.right, measured.bottom), 40);
    EXPECT_EQ(litPixels(pixels, 0, 40, kSize, kSize), 0);
    font->Release();

    // A height of zero is refused.
    EXPECT_EQ(D3DXCreateFont(device, 0, 0, FW_NORMAL, 1, FALSE, 0, 0, 0, 0, "x", &font), D3DERR_INVALIDCALL);
}

}  // namespace
