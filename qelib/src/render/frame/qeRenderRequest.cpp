/*
 * Builds the main thread's command buffer for one frame. begin takes a free buffer from the
 * CommandPump and makes it current; the request functions place records in that buffer's draw
 * memory, take references on the meshes and textures they name, and push the records onto its
 * lists. end finishes the buffer, submits it to the pump and clears the current one. Requests
 * therefore belong between begin and end on the main thread, except the string calls that accept
 * an explicit buffer. Debug primitives and strings are dropped at request time when the matching
 * setting is off.
 */
#include "qeRenderRequest.h"

#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeGame.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderParts.h"
#include "qeView.h"

#include "winTime.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qe::render {
namespace {

constexpr int kTextBufferSize = 512;
constexpr int kPaletteMatrices = 40;

// Set by begin and cleared by end; non-null means a frame is being recorded.
CommandBuffer* g_current = nullptr;  // main thread only
// When set, begin gives up at once if no buffer is free instead of waiting for one.
std::atomic<s32> g_noWait{0};
constexpr u32 kRetryIntervalMs = 0;

// An explicit buffer wins; null means the current one.
CommandBuffer* bufferOr(CommandBuffer* buffer) { return buffer ? buffer : g_current; }

// A record of type T in the buffer's draw memory (null after the failed check).
template <class T>
T* newRecord(CommandBuffer* buffer)
{
    void* memory = allocDrawMemory(sizeof(T), buffer);
    // Constructs a fresh T in the draw memory, so every field starts from its default.
    return memory ? new (memory) T() : nullptr;
}

// A payload in the current buffer; null after the failed check.
template <class T>
T* newPayload()
{
    T* payload = newRecord<T>(g_current);
    if (!payload) {
        QE_FAIL("描画用パラメータのメモリ確保に失敗");
    }
    return payload;
}

// Waits for a buffer while no-wait is off; gives up when nothing could ever
// hand one back (no buffers, or no render thread to release them).
CommandBuffer* takeBuffer()
{
    CommandPump& pump = CommandPump::instance();
    // Retries until a buffer comes back, but only for as long as one still can.
    for (;;) {
        if (CommandBuffer* buffer = pump.acquire()) {
            return buffer;
        }
        if (g_noWait.load(std::memory_order_relaxed) || pump.getCount() == 0 ||
            pump.runFlag.load(std::memory_order_acquire) == 0) {
            return nullptr;
        }
        if (kRetryIntervalMs) {
            win::Sleep(kRetryIntervalMs);
        } else {
            // With the interval at zero, each retry blocks on waitForRelease instead of sleeping.
            pump.waitForRelease();
        }
    }
}

void formatText(char (&text)[kTextBufferSize], const char* format, va_list arguments)
{
    // Longer output is cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof(text), format, arguments);
}

}  // namespace

void setNoWait(s32 on) { g_noWait.store(on, std::memory_order_relaxed); }
s32 getNoWait() { return g_noWait.load(std::memory_order_relaxed); }
CommandBuffer* getCurrentCommandBuffer() { return g_current; }

b32 begin()
{
    if (g_current) {
        QE_FAIL("描画コマンドがクリアされていません。render::begin()が複数回呼ばれた可能性があります\n");
        // Reported and refused: the buffer already current is kept, not replaced.
        if (g_current) return 0;
    }
    CommandBuffer* buffer = takeBuffer();
    if (!buffer) {
        return 0;
    }
    // A buffer that is still draw-locked is refused and handed back to the free list.
    if (buffer->drawLock.load(std::memory_order_acquire) != 0) {
        QE_FAIL("描画ロックされているコマンドが取得されました!\n");
        // Not made current: the next frame takes another buffer.
        CommandPump::instance().returnToFree(buffer);
        return 0;
    }
    // Reset before it becomes current, so no record from an earlier frame survives into this one.
    buffer->reset();
    g_current = buffer;
    return 1;
}

b32 end()
{
    CommandBuffer* buffer = g_current;
    if (!buffer) {
        QE_FAIL("描画コマンドが設定されていません。render::begin()が行われないままrender::end()が呼ばれた可能性があります\n");
        return 0;
    }
    // Every step works on the still-current buffer before submit; afterwards the buffer is no
    // longer current, so the next begin can take another.
    applyViews();
    if (const system::Game* game = system::Game::getInstance()) {
        publishGameClock(game->totalNanoseconds);
    }
    if (system::Light* lights = system::Light::getInstance()) {
        lights->bindLights();
    }
    buffer->sortFilterRequests();
    buffer->bindTagLights();
    buffer->bindProjections();
    CommandPump::instance().submit(buffer);
    g_current = nullptr;
    return 1;
}

TagMesh* requestMesh(module::Mesh* mesh, module::Material* material, const math::Matrix* palette, s32 pass,
                     s32 value)
{
    // A null mesh is dropped without a report.
    if (!mesh) return nullptr;
    MeshSource* source = frameRenderers().meshSource;
    if (!source) {
        QE_FAIL("描画部品が登録されていません:%s", "MeshSource");
        return nullptr;
    }
    // Checked before any reference is taken: a tag in no list would never
    // give its references back.
    if (static_cast<u32>(pass) >= kPassCount) {
        QE_FAIL("未知の描画パス指定です");
        return nullptr;
    }
    TagMesh* tag = newRecord<TagMesh>(g_current);
    if (!tag) return nullptr;
    // The mesh reference is taken only once the tag exists, so a failed allocation holds nothing.
    source->holdMesh(mesh);
    tag->mesh = mesh;
    if (!material) {
        // With no default material either, the tag keeps its default-constructed material and is
        // still pushed.
        material = getDefaultMaterial();
        if (!material) {
            QE_FAIL("デフォルトマテリアルがありません");
        }
    }
    if (material) {
        source->copyMaterial(*tag, material);
    }
    // The sort key and blend op come from the copied material's priority and blend op.
    tag->key = tag->material.priority;
    tag->blendOp = tag->material.blendOp;
    // Cast through u32 so a negative value is not sign-extended: -1 is stored as 0xFFFFFFFF.
    tag->extra = static_cast<std::uintptr_t>(static_cast<u32>(value));
    if (palette) {
        // The palette must hold 40 matrices, and all 40 are copied into the frame; if the copy
        // cannot be allocated, the tag keeps no palette.
        if (void* copy = allocDrawMemory(sizeof(math::Matrix) * kPaletteMatrices, g_current)) {
            std::memcpy(copy, palette, sizeof(math::Matrix) * kPaletteMatrices);
            tag->palette = static_cast<math::Matrix*>(copy);
        }
    }
    // Instances are added afterwards through addMeshInstance.
    tag->instanceCount = 0;
    g_current->pushTag(tag, pass);
    return tag;
}

TagMesh* addMeshInstance(TagMesh* tag, const math::Matrix* world, const mathUtil::Sphere* sphere)
{
    if (!tag) {
        QE_FAIL("mesh tag is null");
        return nullptr;
    }
    auto* node = newRecord<TagMesh::InstanceNodeMesh>(g_current);
    // On a failed allocation the tag is returned unchanged, so calls can still chain.
    if (!node) return tag;
    if (world) node->world = *world;
    if (sphere) {
        if (auto* copy = newRecord<mathUtil::Sphere>(g_current)) {
            copy->center = sphere->center;
            copy->radius = sphere->radius;
            // A copy of the caller's sphere is transformed by the instance's world matrix (by the
            // node's default one when no world was given); the caller's sphere is untouched.
            copy->transform(node->world);
            node->sphere = copy;
        }
    }
    tag->appendInstance(node);
    return tag;
}

TagMesh* requestMeshInstance(module::Mesh* mesh, module::Material* material, const math::Matrix* world,
                             const math::Matrix* palette, s32 pass, const mathUtil::Sphere* sphere, s32 value)
{
    TagMesh* tag = requestMesh(mesh, material, palette, pass, value);
    if (tag) addMeshInstance(tag, world, sphere);
    return tag;
}

ProjectionRecord* requestProjection(module::Texture* first, s32 key, module::Texture* second,
                                    const math::Matrix* firstMatrix, const math::Matrix* secondMatrix)
{
    if (!first && !second) return nullptr;
    // A key already registered this frame keeps its first record; the repeat returns null without
    // a report.
    if (g_current && g_current->findProjection(key)) return nullptr;
    auto* record = newRecord<ProjectionRecord>(g_current);
    if (!record) return nullptr;
    // References are taken before registering, and a failed registration gives both of them back.
    holdTexture(first);
    holdTexture(second);
    record->textures[0] = first;
    record->textures[1] = second;
    if (firstMatrix) record->matrices[0] = *firstMatrix;
    if (secondMatrix) record->matrices[1] = *secondMatrix;
    if (!g_current->registerProjection(key, record)) {
        QE_FAIL("リクエスト発行に失敗");
        releaseTexture(record->textures[0]);
        releaseTexture(record->textures[1]);
        return nullptr;
    }
    return record;
}

RenderToTexture2D* requestRenderToTexture(module::Texture* texture, const d3dx::D3DXPLANE* clipPlane)
{
    if (!texture) {
        QE_WARNING("テクスチャが指定されていない");
        return nullptr;
    }
    // A capture into a cube or volume texture cannot be drawn as a 2D one.
    if (texture->getKind() != module::Texture::Kind2D) {
        QE_WARNING("テクスチャタイプが不正");
        return nullptr;
    }
    if (!texture->isRenderTarget()) {
        QE_WARNING("テクスチャはレンダーターゲットではありません。描画が行われません");
        return nullptr;
    }
    auto* record = newRecord<RenderToTexture2D>(g_current);
    if (!record) return nullptr;
    holdTexture(texture);
    record->texture = texture;
    // Without a plane, the record's plane keeps its default.
    if (clipPlane) {
        record->plane[0] = clipPlane->a;
        record->plane[1] = clipPlane->b;
        record->plane[2] = clipPlane->c;
        record->plane[3] = clipPlane->d;
    }
    g_current->pushRenderToTexture(record);
    return record;
}

void addRenderToTextureSphere(RenderToTextureRequest* request, const mathUtil::Sphere* sphere)
{
    if (!request || !sphere) return;
    auto* node = newRecord<RenderToTextureRequest::SphereNode>(g_current);
    if (!node) return;
    node->sphere.center = sphere->center;
    node->sphere.radius = sphere->radius;
    // Appended at the tail so spheres keep their request order; unlike mesh instances, the sphere
    // is stored untransformed.
    if (request->lastSphere) {
        request->lastSphere->next = node;
    } else {
        request->firstSphere = node;
    }
    request->lastSphere = node;
    ++request->sphereCount;
}

RenderToCube* requestRenderToCube(module::Texture* texture, const math::Vector3* position, f32 nearZ, f32 farZ)
{
    if (!texture) {
        QE_WARNING("テクスチャが不正です。描画が行われません");
        return nullptr;
    }
    if (texture->getKind() != module::Texture::KindCube) {
        QE_WARNING("テクスチャタイプがキューブマップではありません。描画が行われません");
        return nullptr;
    }
    if (!texture->isRenderTarget()) {
        QE_WARNING("テクスチャはレンダーターゲットではありません。描画が行われません");
        return nullptr;
    }
    auto* record = newRecord<RenderToCube>(g_current);
    if (!record) return nullptr;
    holdTexture(texture);
    record->texture = texture;
    // Without a position, the record keeps its default one.
    if (position) record->position = *position;
    record->nearZ = nearZ;
    record->farZ = farZ;
    g_current->pushRenderToCube(record);
    return record;
}

void requestPrimitive(prim::Param* payload, s32 kind, Color colour, u32 flags, b32 debug, CommandBuffer* buffer)
{
    // Strings follow the debug-string setting whatever debug says; other kinds are filtered only
    // when flagged debug.
    if (kind == PrimString2D) {
        if (!isEnableDebugString()) return;
    } else if (debug && !isEnableDebugPrimitive()) {
        return;
    }
    buffer = bufferOr(buffer);
    TagPrimitive* tag = newRecord<TagPrimitive>(buffer);
    if (!tag) {
        QE_FAIL("タグ(プリミティブ)の確保に失敗");
        return;
    }
    tag->kind = kind;
    tag->colour = colour;
    // Any alpha below 255 marks the tag blended: alpha 128 gives 1, alpha 255 gives 0.
    tag->blendOp = colour.a < 255 ? 1 : 0;
    tag->extra = debug ? 1 : 0;
    tag->renderFlags = flags;
    // The payload is not copied; the tag points at it in draw memory.
    tag->payload = payload;
    buffer->pushPrimitiveTag(tag);
}

void requestSphere(const math::Vector3& centre, f32 radius, Color colour, u32 flags, b32 debug)
{
    auto* payload = newPayload<prim::Sphere>();
    if (!payload) return;
    payload->sphere.center = centre;
    payload->sphere.radius = radius;
    // One payload serves both the filled sphere tag and its outline tag.
    requestPrimitive(payload, PrimSphere, colour, flags, debug, g_current);
    requestPrimitive(payload, PrimSphereOutline, colour, flags, debug, g_current);
}

void requestSphereOutline(const math::Vector3& centre, f32 radius, Color colour, b32 debug)
{
    auto* payload = newPayload<prim::Sphere>();
    if (!payload) return;
    payload->sphere.center = centre;
    payload->sphere.radius = radius;
    requestPrimitive(payload, PrimSphereOutline, colour, 0x16, debug, g_current);
}

void requestCylinder(const math::Vector3& first, const math::Vector3& second, f32 radius, Color colour, u32 flags,
                     b32 debug)
{
    auto* payload = newPayload<prim::Cylinder>();
    if (!payload) return;
    payload->first = first;
    payload->second = second;
    payload->radius = radius;
    requestPrimitive(payload, PrimCylinder, colour, flags, debug, g_current);
}

void requestCone(const math::Vector3& first, const math::Vector3& second, f32 radius, Color colour, u32 flags,
                 b32 debug)
{
    auto* payload = newPayload<prim::Cone>();
    if (!payload) return;
    payload->first = first;
    payload->second = second;
    payload->radius = radius;
    requestPrimitive(payload, PrimCone, colour, flags, debug, g_current);
}

void requestBox(const math::Vector3& centre, const math::Vector3& size, Color colour, b32 debug)
{
    auto* payload = newPayload<prim::Box>();
    if (!payload) return;
    payload->centre = centre;
    payload->size = size;
    requestPrimitive(payload, PrimBox, colour, 0, debug, g_current);
}

void requestLine3D(const math::Vector3& start, const math::Vector3& end, Color colour, b32 debug)
{
    auto* payload = newPayload<prim::Line3D>();
    if (!payload) return;
    payload->start = start;
    payload->end = end;
    requestPrimitive(payload, PrimLine3D, colour, 1, debug, g_current);
}

void requestMatrixMarker(const math::Matrix& matrix, b32 debug)
{
    auto* payload = newPayload<prim::MatrixMarker>();
    if (!payload) return;
    payload->matrix = matrix;
    requestPrimitive(payload, PrimMatrixMarker, Color(0, 0, 0, 255), 0x16, debug, g_current);
}

void requestRing(const math::Vector3& centre, s32 axis, f32 radius, Color colour, f32 axisScale, u32 flags,
                 b32 debug)
{
    // The unsigned cast rejects negative axes too, so only axes 0, 1 and 2 pass.
    if (static_cast<u32>(axis) > 2) {
        QE_FAIL("リングプリミティブ描画の軸指定が不正です");
        return;
    }
    auto* payload = newPayload<prim::Ring>();
    if (!payload) return;
    payload->axis = axis;
    payload->centre = centre;
    payload->axisScale = axisScale;
    payload->radius = radius;
    requestPrimitive(payload, PrimRing, colour, flags, debug, g_current);
}

void requestTriangle(const math::Vector3& p0, const math::Vector3& p1, const math::Vector3& p2, Color colour,
                     b32 debug)
{
    auto* payload = newPayload<prim::Triangle>();
    if (!payload) return;
    payload->points[0] = p0;
    payload->points[1] = p1;
    payload->points[2] = p2;
    requestPrimitive(payload, PrimTriangle, colour, 7, debug, g_current);
}

void requestString2D(const char* text, const Point2* pixel, Color colour, s32 font, b32 debug, CommandBuffer* buffer)
{
    buffer = bufferOr(buffer);
    auto* payload = newRecord<prim::String2D>(buffer);
    // Null text becomes an empty string; the copy includes the terminator, so a caller's stack
    // text may go away after this call.
    const char* source = text ? text : "";
    const u32 length = static_cast<u32>(std::strlen(source)) + 1;
    // The text copy is tried only when the payload was allocated.
    char* copy = payload ? static_cast<char*>(allocDrawMemory(length, buffer)) : nullptr;
    if (!payload || !copy) {
        QE_FAIL("描画用パラメータのメモリ確保に失敗");
        return;
    }
    std::memcpy(copy, source, length);
    payload->text = copy;
    // Without a pixel, the payload keeps its default position.
    if (pixel) {
        payload->x = pixel->x;
        payload->y = pixel->y;
    }
    payload->font = font;
    requestPrimitive(payload, PrimString2D, colour, 0x10003, debug, buffer);
}

void printString2D(s32 x, s32 y, Color colour, CommandBuffer* buffer, const char* format, ...)
{
    // Reported, and the string then goes to the current buffer through bufferOr.
    if (!buffer) {
        QE_FAIL("arg == null");
    }
    char text[kTextBufferSize];
    va_list arguments;
    va_start(arguments, format);
    formatText(text, format, arguments);
    va_end(arguments);
    const Point2 pixel{x, y};
    requestString2D(text, &pixel, colour, 0, 1, buffer);
}

void requestString3D(const char* text, const math::Vector3* position, Color colour, b32 debug)
{
    task::Camera* camera = getCurrentCamera();
    if (!camera) {
        QE_WARNING("カメラが取れないため、3D文字列の変換が出来ません");
        return;
    }
    if (!position) return;
    // View then projection, so v is taken from world space to clip space.
    const math::Matrix m = camera->view * camera->projection;
    const math::Vector3& v = *position;
    // Points on or behind the eye plane have no place on the screen.
    const f32 w = v.x * m._14 + v.y * m._24 + v.z * m._34 + m._44;
    // w is the clip-space w of v; at or behind the eye plane it is 0 or less and the string is
    // dropped, as it is for a NaN.
    if (!(w > 0.0f)) return;
    math::Vector3 p;
    d3dx::D3DXVec3TransformCoord(&p, &v, &m);
    // After the divide, a depth outside 0..1 lies before the near plane or beyond the far plane.
    if (!(p.z >= 0.0f && p.z <= 1.0f)) return;
    s32 width = 0;
    s32 height = 0;
    // The result is not checked: with an empty client area the sizes stay 0 and the text lands at
    // pixel (0, 0).
    getClientSize(width, height);
    // For example p = (0.5, -0.5) on 1280x720 gives pixel (960, 540).
    const Point2 pixel{static_cast<s32>((p.x + 1.0f) * 0.5f * static_cast<f32>(width)),
                       static_cast<s32>((1.0f - (p.y + 1.0f) * 0.5f) * static_cast<f32>(height))};
    requestString2D(text, &pixel, colour, 1, debug, g_current);
}

void printString3D(const math::Vector3* position, const char* format, ...)
{
    char text[kTextBufferSize];
    va_list arguments;
    va_start(arguments, format);
    formatText(text, format, arguments);
    va_end(arguments);
    // Opaque white, marked debug.
    requestString3D(text, position, Color(255, 255, 255, 255), 1);
}

void printString3DColor(const math::Vector3* position, Color colour, const char* format, ...)
{
    char text[kTextBufferSize];
    va_list arguments;
    va_start(arguments, format);
    formatText(text, format, arguments);
    va_end(arguments);
    requestString3D(text, position, colour, 1);
}

void requestCullingShape(const math::Vector3& centre, f32 radius)
{
    const Color colour(0xffffff00u);
    // For each axis, a ring around it and a line through the centre along it, 2 × radius long;
    // then one sphere outline. Everything is marked debug, so the whole shape is dropped when
    // debug primitives are off.
    for (int axis = 0; axis < 3; ++axis) {
        requestRing(centre, axis, radius, colour, 0.1f, 0x17, 1);
        const math::Vector3 offset = math::kUnitAxes[axis] * radius;
        requestLine3D(centre + offset, centre - offset, colour, 1);
    }
    requestSphereOutline(centre, radius, colour, 1);
}

}  // namespace qe::render
