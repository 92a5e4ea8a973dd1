// aatexgen: the anti-aliasing lookup textures, computed from their
// definitions (qeAntiAliasTables.h) and written as DDS through the Direct3D
// layer's texture saving.
//
//   aatexgen <area.dds> <search.dds>
#include "d3d9.h"
#include "d3dx9.h"
#include "modelgenDevice.h"
#include "qeAntiAliasTables.h"
#include "qeRenderDevice.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace d3d9;
namespace aa = qe::render::post::aa;

DWORD argb(std::uint8_t r, std::uint8_t g) { return DWORD(0xFF) << 24 | DWORD(r) << 16 | DWORD(g) << 8; }

// Fills an A8R8G8B8 texture texel by texel and saves it.
bool writeTexture(const std::string& path, UINT width, UINT height, const std::function<DWORD(int, int)>& texel)
{
    IDirect3DDevice9* device = qe::render::RenderDevice::device;
    IDirect3DTexture9* texture = nullptr;
    if (!device || FAILED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                                nullptr))) {
        return false;
    }
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return false;
    }
    for (UINT y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < width; ++x) row[x] = texel(int(x), int(y));
    }
    texture->UnlockRect(0);
    const bool written = SUCCEEDED(d3dx::D3DXSaveTextureToFile(path.c_str(), d3dx::D3DXIFF_DDS, texture, nullptr));
    texture->Release();
    return written;
}

DWORD areaTexel(int x, int y)
{
    const auto leftEnd = aa::Crossing(x / aa::kAreaDistances), rightEnd = aa::Crossing(y / aa::kAreaDistances);
    const aa::AreaWeights weights =
        aa::areaWeights(leftEnd, rightEnd, x % aa::kAreaDistances, y % aa::kAreaDistances);
    return argb(aa::toByte(weights.above), aa::toByte(weights.below));
}

DWORD searchTexel(int x, int y)
{
    const auto direction = x < aa::kCodeCount ? aa::SearchDirection::Backward : aa::SearchDirection::Forward;
    const aa::SearchStep step = aa::searchStep(direction, x % aa::kCodeCount, y);
    return argb(aa::toByte(step.pixels * 0.5f), step.goOn ? 255 : 0);
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc != 3) {
        std::fprintf(stderr, "usage: aatexgen <area.dds> <search.dds>\n");
        return 2;
    }
    if (!modelgen::startDevice()) {
        std::fprintf(stderr, "aatexgen: no render device\n");
        return 1;
    }
    const bool area = writeTexture(argv[1], aa::kAreaWidth, aa::kAreaHeight, areaTexel);
    const bool search = area && writeTexture(argv[2], aa::kSearchWidth, aa::kSearchHeight, searchTexel);
    modelgen::stopDevice();
    if (!area || !search) {
        std::fprintf(stderr, "aatexgen: cannot write %s\n", area ? argv[2] : argv[1]);
        return 1;
    }
    return 0;
}
