/*
 * Ray picking without a world. Spheres are tested analytically. D3DX meshes are tested by moving
 * the ray into the mesh's own space and mapping the hit back to world space. The cylinder test
 * builds a matrix that places the debug renderer's unit cylinder and then reuses the mesh test.
 */
#include "qeCollisionPick.h"

#include "qeCollision.h"
#include "qeDebug.h"
#include "qePrimitive.h"

#include <algorithm>
#include <cmath>

namespace qe::collision {

b32 rayIntersectSphere(const math::Vector3& centre, const math::Vector3& direction, const math::Vector3& origin,
                       float radius, float* distance)
{
    const math::Vector3 d = centre - origin;
    const float radiusSq = radius * radius;
    // An origin strictly inside the sphere counts as a miss.
    if (radiusSq > d.lengthSq()) return false;
    // t is the distance along the ray to the point nearest the centre; a centre behind the origin
    // is a miss.
    const float t = math::Vector3::Dot(d, direction);
    if (t < 0.0f) return false;
    // eSq is the squared distance from the centre to that nearest point.
    const float eSq = (centre - (origin + direction * t)).lengthSq();
    if (radiusSq < eSq) return false;
    // For example, a centre at (0,0,10) with radius 2, origin 0 and direction (0,0,1) gives t = 10
    // and eSq = 0, so the distance is 8.
    if (distance) *distance = t - std::sqrt(radiusSq - eSq);
    return true;
}

b32 rayIntersectMesh(const math::Vector3& origin, const math::Vector3& direction, d3dx::ID3DXMesh* mesh,
                     const math::Matrix& world, float* distance, b32 nearestOfAll)
{
    if (!mesh) {
        QE_FAIL("当たり判定に対象メッシュが設定されていません");
        return false;
    }
    math::Matrix toLocal = world;
    // A matrix that cannot be inverted is treated as a miss.
    if (!toLocal.inverse()) return false;  // a flattened mesh has nothing to hit
    math::Vector3 localOrigin = origin;
    localOrigin.transformCoord(toLocal);
    math::Vector3 localDirection = direction;
    // The direction ignores translation and is normalised again after the inverse scale, so
    // localDistance is measured in local units.
    localDirection.transformNormal(toLocal);
    math::safeNormalize(localDirection, localDirection);
    if (localDirection.lengthSq() <= 0.0f) return false;

    d3d9::BOOL hit = d3d9::FALSE;
    d3d9::DWORD face = 0;
    float u = 0.0f, v = 0.0f, localDistance = 0.0f;
    d3dx::ID3DXBuffer* allHits = nullptr;
    d3d9::DWORD hitCount = 0;
    const d3d9::HRESULT result = d3dx::D3DXIntersect(mesh, &localOrigin, &localDirection, &hit, &face, &u, &v,
                                                     &localDistance, nearestOfAll ? &allHits : nullptr,
                                                     nearestOfAll ? &hitCount : nullptr);
    // Only with nearestOfAll is the list of all hits requested; the smallest of their distances
    // replaces the reported one. The buffer is released before the failure check, so it is freed
    // in every case.
    if (allHits) {
        const auto* infos = static_cast<const d3dx::D3DXINTERSECTINFO*>(allHits->GetBufferPointer());
        for (d3d9::DWORD i = 0; i < hitCount && infos; ++i) localDistance = std::min(localDistance, infos[i].Dist);
        allHits->Release();
    }
    if (d3d9::FAILED(result) || !hit) return false;
    // The hit is mapped back to world space and measured there, so a scaled matrix still yields
    // world-unit distances.
    math::Vector3 worldHit = localOrigin + localDirection * localDistance;
    worldHit.transformCoord(world);
    if (distance) *distance = (worldHit - origin).length();
    return true;
}

b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction, const math::Vector3& first,
                         const math::Vector3& second, float radius, float* distance)
{
    d3dx::ID3DXMesh* unitCylinder = render::prim::getMesh(render::prim::MeshCylinder);
    if (!unitCylinder) {
        QE_FAIL("プリミティブの初期化が行われていないため、衝突判定が行えません");
        return false;
    }
    math::Matrix world;
    // The two end points and the radius go into the matrix that places the unit cylinder.
    render::prim::buildSegmentMatrix(second, first, world, radius);
    return rayIntersectMesh(origin, direction, unitCylinder, world, distance, false);
}

b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction,
                         const mathUtil::Cylinder& cylinder, float* distance)
{
    // The cylinder's two points and radius are forwarded to the other overload.
    return rayIntersectCylinder(origin, direction, cylinder.point0, cylinder.point1, cylinder.radius, distance);
}

}  // namespace qe::collision
