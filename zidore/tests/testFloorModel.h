// A collision model for tests: a square floor of two triangles.
#pragma once

#include "qeCollision.h"
#include "qeCollisionModel.h"
#include "qeShape.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qetest {

// A square floor of two triangles at height 0, front side up.
inline qe::resource::ModelCollision* makeFloorModel(float half)
{
    using qe::math::Vector3;
    auto* triangles = new qe::mathUtil::TriMesh();
    triangles->allocate(4, 6);
    triangles->vertices[0] = Vector3(-half, 0.0f, -half);
    triangles->vertices[1] = Vector3(-half, 0.0f, half);
    triangles->vertices[2] = Vector3(half, 0.0f, half);
    triangles->vertices[3] = Vector3(half, 0.0f, -half);
    const qe::u32 indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(indices, indices + 6, triangles->indices.get());
    auto* mesh = new qe::collision::Mesh();
    EXPECT_TRUE(mesh->build(triangles));
    triangles->release();
    auto* model = new qe::resource::ModelCollision();
    model->setMesh(mesh);
    mesh->release();
    return model;
}

}  // namespace qetest
