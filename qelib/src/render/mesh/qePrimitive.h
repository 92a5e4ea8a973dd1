// Debug primitives: solid unit meshes placed by a world matrix, lines, axis
// markers, triangles, sphere outlines and 2D text drawn over the scene after
// the passes; and the debug ground grid recorded as debug lines.
#pragma once

#include "d3dx9.h"
#include "qeRenderTag.h"

#include <vector>

namespace qe::render {

struct View;

namespace prim {

enum MeshId { MeshSphere, MeshCylinder, MeshCone, MeshBox, MeshRingX, MeshRingY, MeshRingZ, MeshCount };

// Start-up (main thread): default texture, effect, fonts, line object, the
// seven unit meshes. A resource that fails stays empty; always true.
b32 init();
void term();

b32 beginDraw(const View& view);
void drawTag(const TagPrimitive& tag, const View& view);
void drawList(const std::vector<TagPrimitive*>& list, const View& view);

// Scaling(radius, length, radius) x frame of (end - start) x Translation(start):
// a unit mesh along +Y from 0 to 1 then spans start to end.
void buildSegmentMatrix(const math::Vector3& end, const math::Vector3& start, math::Matrix& out, f32 radius);
void drawLines(Color colour, const math::Vector3* points, u32 segments);
void drawLine(const math::Vector3& first, const math::Vector3& second, Color colour);
void drawMatrixAxes(const math::Matrix& matrix);
void drawString2D(const char* text, s32 x, s32 y, Color colour, s32 font);

// A unit mesh, or null when it did not load.
d3dx::ID3DXMesh* getMesh(MeshId id);
// Whether a resource is there (the renderer skips kinds that need a missing one).
bool hasMesh(MeshId id);
bool hasEffect();
bool hasFont(s32 font);

}  // namespace prim

// The frame draw's primitive step.
b32 initPrimitives();
void termPrimitives();
void beginPrimitives(const View& view);
void drawPrimitive(const TagPrimitive& tag);

struct GridSettings {
    f32 minX = -1000.0f;
    f32 minZ = -1000.0f;
    f32 maxX = 1000.0f;
    f32 maxZ = 1000.0f;
    Color colour{255, 255, 255, 64};
    u32 cellsX = 20;
    u32 cellsZ = 20;
    b32 axes = 1;
};
void setDrawGrid(b32 on);
b32 isDrawGrid();
GridSettings& resetGridSettings();
GridSettings& getGridSettings();
void drawDebugGridIfOn();
void drawDebugGrid();

}  // namespace qe::render
