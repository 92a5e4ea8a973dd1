// Render targets lent to passes and filters for the length of a pass and
// given back: a free list (in the order of return, reused first-in
// first-out) and a lent list; the pool holds one reference of each.
#pragma once

#include "qeMath.h"
#include "qeView.h"

#include <algorithm>
#include <vector>

namespace qe::module { class Texture; }

namespace qe::render {

class DepthStencil;
struct DirLightParam;
struct LightParam;
struct RenderToTexture2D;

// The two lists of a pool over reference-counted objects.
template <class T>
class PoolLists {
public:
    // The first free item (oldest return first) that matches, moved to the
    // lent list; null when none matches.
    template <class Match>
    T* lendFree(Match match)
    {
        const auto found = std::find_if(free_.begin(), free_.end(), match);
        if (found == free_.end()) return nullptr;
        T* item = *found;
        free_.erase(found);
        lent_.push_back(item);
        return item;
    }
    // A new item enters the lent list (the pool keeps its reference).
    void lendNew(T* item) { lent_.push_back(item); }
    // False when the item is not lent.
    bool giveBack(T* item)
    {
        const auto found = std::find(lent_.begin(), lent_.end(), item);
        if (found == lent_.end()) return false;
        lent_.erase(found);
        free_.push_back(item);
        return true;
    }
    // Drops the pool's reference of every free item; the former free count.
    u32 releaseFree()
    {
        const u32 count = static_cast<u32>(free_.size());
        for (T* item : free_) {
            item->release();
        }
        free_.clear();
        return count;
    }

    u32 freeCount() const { return static_cast<u32>(free_.size()); }
    u32 lentCount() const { return static_cast<u32>(lent_.size()); }
    const std::vector<T*>& freeItems() const { return free_; }
    const std::vector<T*>& lentItems() const { return lent_; }

private:
    std::vector<T*> free_;
    std::vector<T*> lent_;
};

// What every pool has: a name and its two lists.
template <class T>
class NamedPool {
public:
    u32 releaseFree() { return lists_.releaseFree(); }

    const char* getName() const { return name_; }
    u32 freeCount() const { return lists_.freeCount(); }
    u32 lentCount() const { return lists_.lentCount(); }
    const std::vector<T*>& freeItems() const { return lists_.freeItems(); }

protected:
    explicit NamedPool(const char* name) : name_(name) {}
    ~NamedPool() = default;  // frees the list nodes only

    PoolLists<T> lists_;

private:
    const char* name_;
};

class TexturePool : public NamedPool<module::Texture> {
public:
    enum Kind : s32 { Kind2D = 0, KindCube = 2 };

    explicit TexturePool(const char* name) : NamedPool(name) {}

    module::Texture* acquire(u32 usage, s32 kind, u32 format, u32 width, u32 height);
    bool release(module::Texture* texture);
    // Reports textures still lent (they stay lent), then releases the free ones.
    u32 clear();
};

class DepthStencilPool : public NamedPool<DepthStencil> {
public:
    explicit DepthStencilPool(const char* name) : NamedPool(name) {}

    DepthStencil* acquire(u32 width, u32 height);
    bool release(DepthStencil* surface);
    u32 clear();
};

extern TexturePool genericTargetPool;
extern DepthStencilPool depthStencilPool;
extern TexturePool pointShadowPool;
extern TexturePool pointShadowCubePool;

// The drawing context of one pass.
struct PassView {
    enum Mode : s32 { ModeCamera = 0, ModeDirectional = 1, ModeParaboloid = 2, ModeCubeFace = 3 };

    PassView();

    // Camera mode with the view's matrices, distances and frustum.
    void setFromView(const View& view);
    // Eye and look point from the inverse of the view matrix.
    void updateEye();
    // The shadow and capture contexts (shadow maps, captures).
    void setForDirectionalShadow(const DirLightParam& light);
    void setForParaboloid(const LightParam& light, s32 side);
    void setForCubeFace(const View& faceView);
    void setForReflection(const RenderToTexture2D& request, const View& camera);
    // Visibility of one bounding sphere in this pass.
    b32 testInstance(const mathUtil::Sphere& sphere) const;

    math::Matrix view;
    math::Matrix projection;
    math::Matrix viewProjection;
    Frustum frustum;
    s32 _mode = ModeCamera;
    math::Vector3 eye{0.0f, 0.0f, 0.0f};
    math::Vector3 look{0.0f, 0.0f, -1.0f};
    f32 range = 1.0f;
    f32 nearZ = 1.0f;
    f32 farZ = 100000.0f;
    s32 paraboloidFace = 0;
    s32 clipEnable = 0;
    d3dx::D3DXPLANE clipPlane;
};

}  // namespace qe::render
