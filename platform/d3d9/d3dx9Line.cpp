// ID3DXLine: screen-space lines (and lines through a transform) drawn with
// the fixed-function path.
#include "d3d9Internal.h"
#include "d3d9Trace.h"
#include "d3dx9.h"
#include "d3dx9ScreenStates.h"

#include <cmath>
#include <vector>

namespace d3dx {

using namespace d3d9;

namespace {

// A pre-transformed vertex matching the XYZRHW | DIFFUSE FVF set by setLineStates. z 0 and rhw 1
// place it directly in screen pixels.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Unbinds stage 0's texture, so only the vertex colour feeds the lines.
void setLineStates(IDirect3DDevice9* device)
{
    detail::setScreenDrawStates(device);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
}

}  // namespace

ID3DXLine::ID3DXLine(IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }

// A state block still held from a Begin without an End is released here without being applied.
ID3DXLine::~ID3DXLine()
{
    if (saved_) saved_->Release();
    device_->Release();
}

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line)
{
    if (!device || !line) return D3DERR_INVALIDCALL;
    *line = new ID3DXLine(device);
    return D3D_OK;
}

HRESULT ID3DXLine::SetWidth(float width)
{
    // Written as !(width > 0) so that NaN is refused along with zero and negatives.
    if (!(width > 0.0f)) return D3DERR_INVALIDCALL;
    width_ = width;
    return D3D_OK;
}

HRESULT ID3DXLine::Begin()
{
    // A non-null saved_ means a Begin/End pair is open, so a second Begin before End is refused.
    if (saved_) return D3DERR_INVALIDCALL;
    device_->CreateStateBlock(D3DSBT_ALL, &saved_);
    setLineStates(device_);
    return D3D_OK;
}

HRESULT ID3DXLine::End()
{
    if (!saved_) return D3DERR_INVALIDCALL;
    saved_->Apply();
    saved_->Release();
    saved_ = nullptr;
    return D3D_OK;
}

HRESULT ID3DXLine::Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR color)
{
    trace::record("Line::Draw(%u, 0x%08x)", count, color);
    if (!vertices || count < 2) return D3DERR_INVALIDCALL;
    // Outside a Begin/End pair, each call saves and restores state around itself. Inside one, the
    // pair's state block covers it.
    const bool implicit = saved_ == nullptr;
    if (implicit) Begin();
    HRESULT result;
    // Widths up to 1 use the hardware line strip, which draws count - 1 segments.
    if (width_ <= 1.0f) {
        std::vector<ScreenVertex> strip;
        for (DWORD i = 0; i < count; ++i) strip.push_back({vertices[i].x, vertices[i].y, 0.0f, 1.0f, color});
        result = device_->DrawPrimitiveUP(D3DPT_LINESTRIP, count - 1, strip.data(), sizeof(ScreenVertex));
    } else {
        // Wide lines: one quad per segment, half the width to each side.
        std::vector<ScreenVertex> quads;
        const float half = width_ * 0.5f;
        // Example: segment (0,0) to (10,0) with width 4 gives half = 2 and offset (0,2), so the
        // corners are (0,2), (10,2), (10,-2) and (0,-2). Each segment is its own quad with no
        // joins, and zero-length segments are skipped.
        for (DWORD i = 0; i + 1 < count; ++i) {
            const float dx = vertices[i + 1].x - vertices[i].x;
            const float dy = vertices[i + 1].y - vertices[i].y;
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length == 0.0f) continue;
            const float nx = -dy / length * half, ny = dx / length * half;
            const ScreenVertex a = {vertices[i].x + nx, vertices[i].y + ny, 0, 1, color};
            const ScreenVertex b = {vertices[i + 1].x + nx, vertices[i + 1].y + ny, 0, 1, color};
            const ScreenVertex c = {vertices[i + 1].x - nx, vertices[i + 1].y - ny, 0, 1, color};
            const ScreenVertex d = {vertices[i].x - nx, vertices[i].y - ny, 0, 1, color};
            quads.insert(quads.end(), {a, b, c, a, c, d});
        }
        // If every segment had zero length, nothing is drawn and the call still succeeds.
        result = quads.empty() ? D3D_OK
                               : device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(quads.size() / 3), quads.data(),
                                                          sizeof(ScreenVertex));
    }
    if (implicit) End();
    return result;
}

HRESULT ID3DXLine::DrawTransform(const D3DXVECTOR3* vertices, DWORD count, const D3DXMATRIX* transform,
                                 D3DCOLOR color)
{
    // Each point is multiplied as a row vector by the matrix. Only x, y and w are computed; z is
    // not used.
    if (!vertices || !transform || count < 2) return D3DERR_INVALIDCALL;
    D3DVIEWPORT9 viewport;
    device_->GetViewport(&viewport);
    // Runs of points in front of the camera are drawn; a point behind breaks the line.
    std::vector<D3DXVECTOR2> run;
    HRESULT result = D3D_OK;
    // Draws the points gathered so far as one line, then starts a new run. A run of one point
    // draws nothing. The last failing Draw becomes the result.
    const auto flush = [&] {
        if (run.size() >= 2) {
            const HRESULT drawn = Draw(run.data(), DWORD(run.size()), color);
            if (FAILED(drawn)) result = drawn;
        }
        run.clear();
    };
    for (DWORD i = 0; i < count; ++i) {
        const D3DXVECTOR3& p = vertices[i];
        const D3DXMATRIX& m = *transform;
        const float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
        const float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
        const float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
        // A w that is negative, zero or nearly zero counts as behind the camera.
        if (w <= 1e-6f) {
            flush();
            continue;
        }
        // Maps x/w and y/w from -1..1 to viewport pixels, with y flipped. In an 800x600 viewport
        // at the origin, (0,0) lands at (400,300) and (-1,1) at (0,0).
        run.push_back(D3DXVECTOR2(viewport.X + (x / w + 1.0f) * 0.5f * viewport.Width,
                                  viewport.Y + (1.0f - y / w) * 0.5f * viewport.Height));
    }
    flush();
    return result;
}

}  // namespace d3dx
