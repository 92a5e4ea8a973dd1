// Shared by the model and motion file fuzz targets: the input becomes the
// body of a resource file with a valid header, in a folder of its own beside
// a valid texture, and is loaded through the resource system on a render
// device.
#pragma once

#include "modelgenDevice.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeRenderDevice.h"
#include "qeResource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzzmodel {

inline const std::string& folder()
{
    static const std::string path = "/tmp/qe-fuzz-model-" + std::to_string(::getpid()) + "/";
    return path;
}

inline void removeFolder()
{
    for (const char* name : {"x.mdl", "x.mot", "t.dds"}) std::remove((folder() + name).c_str());
    ::rmdir(folder().c_str());
}

inline void writeTexture()
{
    d3d9::IDirect3DTexture9* texture = nullptr;
    if (d3d9::FAILED(qe::render::RenderDevice::device->CreateTexture(4, 4, 1, 0, d3d9::D3DFMT_A8R8G8B8,
                                                                    d3d9::D3DPOOL_MANAGED, &texture, nullptr))) {
        return;
    }
    d3dx::D3DXSaveTextureToFile((folder() + "t.dds").c_str(), d3dx::D3DXIFF_DDS, texture, nullptr);
    texture->Release();
}

inline qe::system::Resource* start()
{
    ::mkdir(folder().c_str(), 0700);
    std::atexit(removeFolder);
    if (!modelgen::startDevice()) std::abort();
    writeTexture();
    auto* resources = new qe::system::Resource();
    resources->initWithRoot(folder().c_str());
    return resources;
}

// header + body as the file `name`; false when it cannot be written.
template <class Resource>
bool writeResourceFile(const std::string& name, qe::u32 version, const std::uint8_t* body, size_t size)
{
    Resource prototype;
    qe::u8 header[qe::resource::kHeaderSize];
    prototype.fillHeader(header);
    std::memcpy(header + qe::resource::kHeaderVersionOffset, &version, 4);
    std::FILE* file = std::fopen((folder() + name).c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    ok = (size == 0 || std::fwrite(body, 1, size, file) == size) && ok;
    return std::fclose(file) == 0 && ok;
}

}  // namespace fuzzmodel
