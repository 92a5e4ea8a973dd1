/*
 * Ray-picks a cylinder by testing the ray against the shared unit cylinder mesh, placed by a world
 * matrix that spans the two end points at the given radius. The test fails with a report when that
 * mesh does not exist yet, so the primitives must be set up before any pick.
 */
#include "qeCollisionPick.h"

#include "qeCollision.h"
#include "qeDebug.h"
#include "qePrimitive.h"

namespace qe::collision {

b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction, const math::Vector3& first,
                         const math::Vector3& second, float radius, float* distance)
{
    // The mesh is the same unit cylinder for every call. Only the world matrix built below gives
    // it its length, direction and radius.
    d3dx::ID3DXMesh* unitCylinder = render::prim::getMesh(render::prim::MeshCylinder);
    if (!unitCylinder) {
        QE_FAIL("プリミティブの初期化が行われていないため、衝突判定が行えません");
        return false;
    }
    math::Matrix world;
    render::prim::buildSegmentMatrix(second, first, world, radius);
    // The final false is handed unchanged to rayIntersectMesh, along with the caller's distance
    // pointer.
    return rayIntersectMesh(origin, direction, unitCylinder, world, distance, false);
}

b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction,
                         const mathUtil::Cylinder& cylinder, float* distance)
{
    // Forwards the shape's two points and radius in the order the first overload takes them, so
    // both overloads hit the same mesh.
    return rayIntersectCylinder(origin, direction, cylinder.point0, cylinder.point1, cylinder.radius, distance);
}

}  // namespace qe::collision
