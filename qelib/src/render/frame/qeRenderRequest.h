// Frame recording: begin and end of a frame on the main thread and the
// requests that put copies of what is to be drawn into the current command
// buffer.
#pragma once

#include "qeMath.h"
#include "qeRenderTag.h"
#include "qeShape.h"

namespace qe::render {

class CommandBuffer;

// Takes a command buffer and makes it current; false: nothing may be
// recorded this frame.
b32 begin();
// Finishes the current buffer (views, lights, sorting) and submits it.
b32 end();
// 1: begin answers false instead of waiting when no buffer is free.
void setNoWait(s32 on);
s32 getNoWait();
CommandBuffer* getCurrentCommandBuffer();

// Meshes.
TagMesh* requestMesh(module::Mesh* mesh, module::Material* material, const math::Matrix* palette, s32 pass,
                     s32 value);
TagMesh* addMeshInstance(TagMesh* tag, const math::Matrix* world, const mathUtil::Sphere* sphere);
TagMesh* requestMeshInstance(module::Mesh* mesh, module::Material* material, const math::Matrix* world,
                             const math::Matrix* palette, s32 pass, const mathUtil::Sphere* sphere, s32 value);

// Projected textures and captures.
ProjectionRecord* requestProjection(module::Texture* first, s32 key, module::Texture* second,
                                    const math::Matrix* firstMatrix, const math::Matrix* secondMatrix);
RenderToTexture2D* requestRenderToTexture(module::Texture* texture, const d3dx::D3DXPLANE* clipPlane);
void addRenderToTextureSphere(RenderToTextureRequest* request, const mathUtil::Sphere* sphere);
RenderToCube* requestRenderToCube(module::Texture* texture, const math::Vector3* position, f32 nearZ, f32 farZ);

// Debug primitives; buffer null = the current one.
void requestPrimitive(prim::Param* payload, s32 kind, Color colour, u32 flags, b32 debug, CommandBuffer* buffer);
void requestSphere(const math::Vector3& centre, f32 radius, Color colour, u32 flags, b32 debug);
void requestSphereOutline(const math::Vector3& centre, f32 radius, Color colour, b32 debug);
void requestCylinder(const math::Vector3& first, const math::Vector3& second, f32 radius, Color colour, u32 flags,
                     b32 debug);
void requestCone(const math::Vector3& first, const math::Vector3& second, f32 radius, Color colour, u32 flags,
                 b32 debug);
void requestBox(const math::Vector3& centre, const math::Vector3& size, Color colour, b32 debug);
void requestLine3D(const math::Vector3& start, const math::Vector3& end, Color colour, b32 debug);
void requestMatrixMarker(const math::Matrix& matrix, b32 debug);
void requestRing(const math::Vector3& centre, s32 axis, f32 radius, Color colour, f32 axisScale, u32 flags,
                 b32 debug);
void requestTriangle(const math::Vector3& p0, const math::Vector3& p1, const math::Vector3& p2, Color colour,
                     b32 debug);

// Strings.
void requestString2D(const char* text, const Point2* pixel, Color colour, s32 font, b32 debug,
                     CommandBuffer* buffer);
void printString2D(s32 x, s32 y, Color colour, CommandBuffer* buffer, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void requestString3D(const char* text, const math::Vector3* position, Color colour, b32 debug);
void printString3D(const math::Vector3* position, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printString3DColor(const math::Vector3* position, Color colour, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The culling shape of the current Locater (rings about the three axes,
// lines through them and the sphere outline).
void requestCullingShape(const math::Vector3& centre, f32 radius);

}  // namespace qe::render
