// The shader system: the renderer's default textures, the scene-wide
// environment map and the wind vector.
#pragma once

#include "qeMath.h"
#include "qeSingleton.h"

namespace qe::module { class Texture; }
namespace qe::resource { class Texture; }
namespace qe::render { class TagMesh; }

namespace qe::system {

class Shader : public SystemBase, public Singleton<Shader> {
public:
    enum Default { White, Normal, Env, EnvWater, Reflection, Grid, Black, DefaultCount };

    Shader() = default;
    ~Shader() override;

    // Loads the default textures; each missing one is reported. Always true.
    b32 init(const EngineInitParams* params) override;
    void term() override;

    // The default texture's device texture holder, or null when it did not load.
    module::Texture* getDefault(Default which) const;
    resource::Texture* getDefaultResource(Default which) const { return defaults_[which]; }

    // Takes a cube texture or null; anything else leaves the current map.
    void setEnvironmentMap(module::Texture* cube);
    module::Texture* getEnvironmentMap() const { return environmentMap_; }

    math::Vector3 wind{0.0f, 0.0f, -20.0f};

    // Hands a new mesh request the scene values its material asks for: the
    // environment map when the material wants the stage's map and brings no
    // cube of its own, the wind as a grass material's displacement.
    void applySceneValues(render::TagMesh& request) const;

private:
    resource::Texture* defaults_[DefaultCount] = {};
    module::Texture* environmentMap_ = nullptr;
};

// Resource paths of the default textures, in table order.
const char* defaultTexturePath(Shader::Default which);

}  // namespace qe::system

namespace qe::render {
// The default texture of the shader system, or null without the system.
module::Texture* getDefaultTexture(system::Shader::Default which);
}  // namespace qe::render
