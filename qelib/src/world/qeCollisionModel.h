// qe::resource::ModelCollision: a collision model (".col"), the triangle mesh
// of static stage geometry with its per-vertex records.
#pragma once

#include "qeCollision.h"
#include "qeResource.h"

namespace qe::resource {

class ModelCollision : public ResourceT<ModelCollision> {
public:
    static constexpr const char* Extension = "col";
    static constexpr const char* TypeName = "ModelCollision";
    static constexpr u32 kVersion = 2;
    static constexpr b32 kHeaderless = false;
    static constexpr u32 kHeadSize = 32;

    ~ModelCollision() override;

    // False when any part of the file is missing or damaged; the resource
    // is then empty.
    b32 load(StreamBase& stream, const u8* header) override;
    // False (nothing written) without triangle data.
    b32 save(StreamBase& stream) override;
    void onFinalRelease() override { unload(); }
    void unload();

    collision::Mesh* getMesh() const { return mesh_; }
    // Holds the mesh (one reference); null empties the resource.
    void setMesh(collision::Mesh* mesh);

private:
    collision::Mesh* mesh_ = nullptr;
};

}  // namespace qe::resource
