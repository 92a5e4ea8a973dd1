// Picking without a world: rays against spheres and against D3DX meshes
// placed by a world matrix.
#include "qeCollisionPick.h"
#include "renderDeviceFixture.h"

#include <string>

using qe::math::Vector3;

namespace {

// One quad of side 2 about the origin in the z = 0 plane.
const char* const kQuad = R"(xof 0303txt 0032
Mesh Quad {
  4;
  -1.0; 1.0; 0.0;, 1.0; 1.0; 0.0;, 1.0;-1.0; 0.0;, -1.0;-1.0; 0.0;;
  1;
  4; 0, 1, 2, 3;;
}
)";

TEST(CollisionPicking, RayAgainstSphere)
{
    struct Case {
        const char* what;
        Vector3 origin;
        Vector3 direction;
        bool hit;
        float distance;
    };
    // The sphere has radius 2 at the origin. Straight at it from z = -10, the ray meets z = -2
    // after 8. At x = 2 it grazes the tangent point at z = 0 after 10. At x = 2.5 it passes
    // outside. A ray starting inside or pointing away gives no hit.
    const Case cases[] = {
        {"straight at it", {0, 0, -10}, {0, 0, 1}, true, 8.0f},
        {"grazing", {2, 0, -10}, {0, 0, 1}, true, 10.0f},
        {"beside it", {2.5f, 0, -10}, {0, 0, 1}, false, 0.0f},
        {"behind the origin", {0, 0, 10}, {0, 0, 1}, false, 0.0f},
        {"from inside", {0, 0, 1}, {0, 0, 1}, false, 0.0f},
    };
    for (const Case& c : cases) {
        float distance = -1.0f;
        EXPECT_EQ(qe::collision::rayIntersectSphere(Vector3(), c.direction, c.origin, 2.0f, &distance), c.hit)
            << c.what;
        // The distance is only checked on a hit.
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-5f) << c.what;
        }
    }
}

class CollisionMeshPicking : public RenderDeviceFixture {};

TEST_F(CollisionMeshPicking, RayAgainstAPlacedMeshGivesTheWorldDistance)
{
    ASSERT_TRUE(createDevice());
    d3dx::ID3DXMesh* mesh = nullptr;
    const std::string text = kQuad;
    // The quad's X text is loaded into a managed mesh on the fixture's device.
    ASSERT_EQ(d3dx::D3DXLoadMeshFromXInMemory(text.data(), d3d9::DWORD(text.size()), d3dx::D3DXMESH_MANAGED,
                                              qe::render::RenderDevice::device, nullptr, nullptr, nullptr, nullptr,
                                              &mesh),
              d3d9::D3D_OK);
    // Scaled by 10 and moved to z = 50: the quad covers x, y in [-10, 10].
    const qe::math::Matrix world =
        qe::math::composeMatrix(Vector3(10.0f, 10.0f, 10.0f), qe::math::QUATERNION(), Vector3(0.0f, 0.0f, 50.0f));
    // With a single quad, the nearest hit and any hit agree, so both flag values must give the
    // same answers.
    for (const bool nearestOfAll : {false, true}) {
        float distance = -1.0f;
        EXPECT_TRUE(qe::collision::rayIntersectMesh(Vector3(5.0f, 5.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), mesh, world,
                                                    &distance, nearestOfAll));
        // The ray from z = 0 meets the placed quad at z = 50, so the distance is in world units.
        // In the mesh's own units it would be 5.
        EXPECT_NEAR(distance, 50.0f, 1e-3f);
        // x = 15 lies outside the scaled quad's [-10, 10].
        EXPECT_FALSE(qe::collision::rayIntersectMesh(Vector3(15.0f, 5.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), mesh,
                                                     world, &distance, nearestOfAll));
    }
    mesh->Release();

    qe::diag::Capture reports;
    float distance = 0.0f;
    EXPECT_FALSE(qe::collision::rayIntersectMesh(Vector3(), Vector3(0.0f, 0.0f, 1.0f), nullptr, world, &distance, 0));
    // A null mesh fails and raises exactly one failed check.
    EXPECT_EQ(reports.failedChecks(), std::vector<std::string>{"当たり判定に対象メッシュが設定されていません"});
}

}  // namespace
