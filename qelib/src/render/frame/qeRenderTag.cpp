/*
 * Keeps a tag's instances in append order on a singly linked list, takes a tag's position from its
 * first instance, and drops a mesh tag's references when its buffer is reused.
 */
#include "qeRenderTag.h"

#include "qeCommandBuffer.h"
#include "qeRenderParts.h"

namespace qe::render {

math::Vector3 TagBase::getPosition() const
{
    if (!firstInstance) {
        return math::kVector3Zero;
    }
    if (firstInstance->sphere) {
        return firstInstance->sphere->center;
    }
    return firstInstance->getPosition();
}

void TagBase::appendInstance(InstanceNodeBase* node)
{
    // Cleared so the new tail ends the list.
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
    // The translation row of the world matrix.
    return math::Vector3(world._41, world._42, world._43);
}

void TagMesh::releaseReferences()
{
    // The source that held the mesh when the request was recorded.
    MeshSource* source = frameRenderers().meshSource;
    if (mesh && source) source->releaseMesh(mesh);
    mesh = nullptr;
    for (module::Texture*& texture : textures) {
        releaseTexture(texture);
    }
}

}  // namespace qe::render
