// The mesh renderer: the static mesh shaders, the shader choice per tag and
// pass, render states from material flags, per-instance and instanced mesh
// draws, and the depth keys and instance order of tags.
#pragma once

#include "qeRenderParts.h"
#include "qeRenderTag.h"
#include "qeShader.h"

namespace qe {
struct EngineInitParams;

namespace render {

struct PassView;

// The static mesh shaders, in loading order.
enum MeshShaderId : s32 {
    MeshShader20,
    MeshShader30,
    MeshShader20Multi,
    MeshShader30Multi,
    MeshShaderWater20,
    MeshShaderWater30,
    MeshShaderShadowCaster,
    MeshShaderFixed,
    MeshShaderCount,
};
ShaderMesh* getMeshShader(MeshShaderId id);

// Shaders another renderer adds to the choice (deferred, grass); null until
// that renderer registers them.
struct MeshShaderExtensions {
    ShaderMesh* deferred = nullptr;
    ShaderMesh* deferredMulti = nullptr;
    ShaderMesh* deferredGrass = nullptr;
    ShaderMesh* grass20 = nullptr;
    ShaderMesh* grass30 = nullptr;
    ShaderMesh* shadowCasterGrass = nullptr;
    b32 (*isDeferredBegun)() = nullptr;
};
void setMeshShaderExtensions(const MeshShaderExtensions& extensions);

// The smaller of the device's pixel-shader version and the requested model.
u32 getEffectiveShaderModel();

b32 initMeshRenderer(const EngineInitParams& params);
void termMeshRenderer();
b32 loadMeshShaders();
void releaseMeshShaders();
b32 createInstanceBuffers();
void releaseInstanceBuffers();

ShaderMesh* chooseMeshShader(const TagMesh& tag, const PassView& view);
void applyMaterialStates(u32 flags);
void drawMeshTag(TagMesh& tag, const PassView& view);
b32 shouldInstance(const ShaderMesh* shader, const TagMesh& tag);
void drawMeshInstanced(ShaderMesh& shader, TagMesh& tag, const PassView& view);
void drawMeshPerInstance(ShaderMesh& shader, TagMesh& tag, const PassView& view);

void computeTagDepth(TagBase& tag, const math::Matrix& viewProjection);
void sortTagInstances(s32 passKind, TagBase& tag, bool frontToBack);

// The mesh renderer and the debug primitives as the frame's mesh piece.
MeshRenderer& meshRenderer();
// The installed frame renderers with the pieces this renderer brings in place:
// meshes and materials, the mesh renderer, captures, shadows, deferred shading.
FrameRenderers meshRendererPieces();

}  // namespace render
}  // namespace qe
