/*
 * Keeps the mesh-release hooks and a tag's instance list: appendInstance links instances in call
 * order, the tag's position comes from the first one, and releaseReferences drops a mesh tag's
 * mesh and textures.
 */
#include "qeRenderTag.h"

#include "qeCommandBuffer.h"

namespace qe::render {
namespace {
MeshRequestHooks g_meshHooks;
}

void setMeshRequestHooks(const MeshRequestHooks& hooks) { g_meshHooks = hooks; }
const MeshRequestHooks& getMeshRequestHooks() { return g_meshHooks; }

math::Vector3 TagBase::getPosition() const
{
    // The sphere center wins over the instance's own position; no instances gives the origin.
    if (!firstInstance) {
        return math::VECTOR3_ZERO;
    }
    if (firstInstance->sphere) {
        return firstInstance->sphere->center;
    }
    return firstInstance->getPosition();
}

void TagBase::appendInstance(InstanceNodeBase* node)
{
    node->next = nullptr;
    if (lastInstance) {
        lastInstance->next = node;
    } else {
        firstInstance = node;
    }
    lastInstance = node;
    ++instanceCount;
}

math::Vector3 TagMesh::InstanceNodeMesh::getPosition() const
{
    return math::Vector3(world._41, world._42, world._43);
}

void TagMesh::releaseReferences()
{
    // The mesh pointer is cleared even when no release hook is set.
    if (mesh && g_meshHooks.releaseMesh) {
        g_meshHooks.releaseMesh(mesh);
    }
    mesh = nullptr;
    for (module::Texture*& texture : textures) {
        releaseTexture(texture);
    }
}

}  // namespace qe::render
