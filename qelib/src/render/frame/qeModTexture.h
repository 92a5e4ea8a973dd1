// qe::module::Texture: the engine's reference-counted holder of one Direct3D 9
// texture (2D, volume or cube) with its description.
#pragma once

#include "d3d9Types.h"
#include "qeObject.h"
#include "qeTypes.h"

#include <string>

namespace qe::module {

class Texture : public Object {
public:
    enum Kind : s32 { Kind2D = 0, KindVolume = 1, KindCube = 2 };

    // Takes over the caller's reference of the texture.
    explicit Texture(d3d9::IDirect3DBaseTexture9* texture);
    ~Texture() override;
    void onFinalRelease() override;

    static Texture* create(u32 width, u32 height, u32 levels, u32 usage, d3d9::D3DFORMAT format, b32 systemMemory);
    static Texture* createCube(u32 edge, u32 levels, u32 usage, d3d9::D3DFORMAT format);

    // The held texture; without one a failed check and null.
    d3d9::IDirect3DBaseTexture9* getTexture() const;
    // Appends the extension of the D3DX image format (0..8) and saves.
    b32 saveToFile(const std::string& path, s32 imageFormat) const;

    s32 getKind() const { return kind_; }
    s32 getWidth() const { return width_; }
    s32 getHeight() const { return height_; }
    s32 getDepth() const { return depth_; }
    d3d9::D3DFORMAT getFormat() const { return format_; }
    u32 getUsage() const { return usage_; }
    s32 getLevelCount() const { return levelCount_; }
    d3d9::D3DPOOL getPool() const { return pool_; }
    bool isRenderTarget() const { return (usage_ & d3d9::D3DUSAGE_RENDERTARGET) != 0; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    f32 mipLodBias = 0.0f;  // mip-map level-of-detail bias
    f32 lightMap = 0.0f;    // texture resources set -2.0

private:
    d3d9::IDirect3DBaseTexture9* texture_;
    s32 width_ = 0;
    s32 height_ = 0;
    s32 depth_ = 0;
    s32 kind_ = 0;
    d3d9::D3DFORMAT format_ = d3d9::D3DFMT_A8R8G8B8;
    u32 usage_ = 0;
    s32 levelCount_ = 0;
    std::string name_ = "NoSet";
    d3d9::D3DPOOL pool_ = d3d9::D3DPOOL_DEFAULT;
};

}  // namespace qe::module
