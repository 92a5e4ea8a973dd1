// The shader system's default textures and scene values.
#include "qeShaderSystem.h"

#include "qeCommandBuffer.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRenderTag.h"

#include <cstring>

namespace qe::system {

namespace {

struct DefaultEntry {
    const char* path;
    s32 kind;
};

// One path and texture kind per Default value, in enum order; Env and EnvWater are the cube maps.
constexpr DefaultEntry kDefaultEntries[Shader::DefaultCount] = {
    {"system/texture/default_white.dds", module::Texture::Kind2D},
    {"system/texture/default_normal.dds", module::Texture::Kind2D},
    {"system/texture/default_env.dds", module::Texture::KindCube},
    {"system/texture/default_env_water.dds", module::Texture::KindCube},
    {"system/texture/default_reflection.dds", module::Texture::Kind2D},
    {"system/texture/default_grid.dds", module::Texture::Kind2D},
    {"system/texture/default_black.dds", module::Texture::Kind2D},
};

}  // namespace

const char* defaultTexturePath(Shader::Default which) { return kDefaultEntries[which].path; }

Shader::~Shader() { term(); }

b32 Shader::init(const EngineInitParams*)
{
    // Only empty slots are loaded, so calling init again keeps the textures already there and
    // retries the ones that failed.
    for (int i = 0; i < DefaultCount; ++i) {
        if (!defaults_[i]) {
            defaults_[i] = resource::Texture::createFromFileRelative(kDefaultEntries[i].path, kDefaultEntries[i].kind);
        }
    }
    for (resource::Texture* texture : defaults_) {
        // Each failure is reported but init still returns true; getDefault falls back for the
        // missing ones.
        if (!texture) QE_FAIL("デフォルトテクスチャのロードに失敗");
    }
    initialized = 1;
    return true;
}

void Shader::term()
{
    // The environment map is detached before its release, then the defaults are released in
    // reverse table order.
    if (module::Texture* map = environmentMap_) {
        environmentMap_ = nullptr;
        map->release();
    }
    for (int i = DefaultCount - 1; i >= 0; --i) {
        if (defaults_[i]) {
            defaults_[i]->release();
            defaults_[i] = nullptr;
        }
    }
    initialized = 0;
}

module::Texture* Shader::getDefault(Default which) const
{
    resource::Texture* texture = defaults_[which];
    if (texture && texture->getTexture()) return texture->getTexture();
    // A default that did not load falls back to one of the same kind, so a
    // binding never goes to null while that one exists.
    const bool cube = which == Env || which == EnvWater;
    // A missing Env falls back to EnvWater, a missing Normal to White; if the fallback failed too
    // the result is null.
    texture = defaults_[cube ? (which == Env ? EnvWater : Env) : White];
    return texture ? texture->getTexture() : nullptr;
}

void Shader::setEnvironmentMap(module::Texture* cube)
{
    // A non-cube texture is ignored and the map stays. The new map is referenced before the old
    // one is released, so passing the current map again keeps its count above zero.
    if (cube && cube->getKind() != module::Texture::KindCube) return;
    if (cube) cube->addRef();
    module::Texture* old = environmentMap_;
    environmentMap_ = cube;
    if (old) old->release();
}

void Shader::applySceneValues(render::TagMesh& request) const
{
    constexpr u32 kFlagStageEnvironmentMap = 1u << 16;
    constexpr u32 kShaderKindGrass = 2;
    // The last texture slot is the cube slot; a cube the material already brings is never
    // replaced.
    module::Texture*& cube = request.textures[render::TagMesh::TextureCount - 1];
    if ((request.material.flags & kFlagStageEnvironmentMap) && !cube && environmentMap_) {
        cube = environmentMap_;
        render::holdTexture(cube);
    }
    if (request.shader.kind == kShaderKindGrass) {
        // The grass block starts with its displacement vector.
        const f32 displacement[3] = {wind.x, wind.y, wind.z};
        // Only the first three floats of the block are written, so the scene wind overwrites
        // whatever displacement the material held.
        std::memcpy(request.shader.params, displacement, sizeof displacement);
    }
}

}  // namespace qe::system

namespace qe::render {

module::Texture* getDefaultTexture(system::Shader::Default which)
{
    const system::Shader* shader = system::Shader::getInstance();
    // Without a shader system instance the result is null.
    return shader ? shader->getDefault(which) : nullptr;
}

}  // namespace qe::render
