// The debug primitive renderer and the debug grid.
#include "qePrimitive.h"

#include "qeDebug.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeShader.h"
#include "qeStream.h"
#include "qePack.h"
#include "qeView.h"

#include <cmath>
#include <string>
#include <vector>

namespace qe::render {

namespace prim {

namespace {

// Each circle is drawn as this many line-strip segments, so its point array holds one more point,
// the last equal to the first.
constexpr u32 kCircleSegments = 64;

// Holds everything init creates and term releases: fonts[0] is the regular face and fonts[1] the
// italic one, meshes is indexed by MeshId, and eye is the camera's world position, which beginDraw
// refreshes for drawSphereOutline.
struct State {
    d3d9::IDirect3DTexture9* defaultTexture = nullptr;
    ShaderInterface effect;
    d3dx::ID3DXFont* fonts[2] = {};
    d3dx::ID3DXLine* line = nullptr;
    d3dx::ID3DXMesh* meshes[MeshCount] = {};
    d3dx::D3DXHANDLE techniqueLit = nullptr;
    d3dx::D3DXHANDLE techniqueFlat = nullptr;
    d3dx::D3DXHANDLE world = nullptr;
    d3dx::D3DXHANDLE viewProj = nullptr;
    d3dx::D3DXHANDLE materialColor = nullptr;
    math::Vector3 eye;
};
State g_state;

d3d9::IDirect3DDevice9* device() { return findDevice(); }

// Falls back to "./resource/" when no resource system exists; name is appended with no separator,
// so the root path has to end in a slash.
std::string rootPath(const char* name)
{
    const system::Resource* resources = system::Resource::getInstance();
    std::string path = resources ? resources->getRootPath() : std::string("./resource/");
    return path + name;
}

// Rejects an empty file and any file of 2^31 bytes or more, so the size always fits the DWORD and
// UINT casts that the D3DX loaders take.
bool readFile(const std::string& path, std::vector<u8>& bytes)
{
    std::unique_ptr<StreamBase> stream = openStream(path.c_str(), eStreamRead);
    if (!stream) return false;
    const u64 size = stream->getRemaining();
    if (size == 0 || size > 0x7FFFFFFFull) return false;
    bytes.resize(size_t(size));
    return stream->readExact(bytes.data(), size) != 0;
}

// Returns null, after reporting, when the file cannot be read or D3DX cannot build a managed mesh
// from the bytes; the caller stores that null, and hasMesh and drawMesh check for it.
d3dx::ID3DXMesh* loadMesh(const std::string& path)
{
    std::vector<u8> bytes;
    if (!readFile(path, bytes)) return nullptr;
    d3dx::ID3DXMesh* mesh = nullptr;
    if (d3d9::FAILED(d3dx::D3DXLoadMeshFromXInMemory(bytes.data(), d3d9::DWORD(bytes.size()), d3dx::D3DXMESH_MANAGED,
                                                      device(), nullptr, nullptr, nullptr, nullptr, &mesh)) ||
        !mesh) {
        QE_FAIL("メッシュ作成に失敗");
        return nullptr;
    }
    return mesh;
}

// A failed read and a failed decode end the same way: the texture stays null and the failure is
// reported once.
d3d9::IDirect3DTexture9* loadTexture(const std::string& path)
{
    std::vector<u8> bytes;
    d3d9::IDirect3DTexture9* texture = nullptr;
    if (readFile(path, bytes)) {
        d3dx::D3DXCreateTextureFromFileInMemory(device(), bytes.data(), d3d9::UINT(bytes.size()), &texture);
    }
    if (!texture) QE_FAIL("デフォルトテクスチャのロードに失敗");
    return texture;
}

bool createFonts()
{
    // Both faces are 16 pixels high at normal weight and differ only in italics; the italic one
    // goes into fonts[1], which is the index drawString2D takes.
    const auto create = [](bool italic, d3dx::ID3DXFont** font) {
        return d3d9::SUCCEEDED(d3dx::D3DXCreateFont(device(), 16, 0, d3dx::FW_NORMAL, 1, italic,
                                                    d3dx::DEFAULT_CHARSET, d3dx::OUT_DEFAULT_PRECIS,
                                                    d3dx::DEFAULT_QUALITY, 32, "ＭＳ Ｐゴシック", font)) &&
               *font;
    };
    // A failed regular font returns before the italic one is tried, so fonts[1] stays null as
    // well.
    if (!create(false, &g_state.fonts[0])) {
        QE_FAIL("デフォルトフォントの作成に失敗。画面文字列が出ません");
        return false;
    }
    if (!create(true, &g_state.fonts[1])) {
        QE_FAIL("イタリックフォントの作成に失敗。画面文字列が出ません");
        return false;
    }
    return true;
}

// Nulls the pointer after releasing it, so term can run twice, or on a slot that never loaded,
// without a second Release.
template <class T>
void releaseInto(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

d3d9::D3DCOLOR toDeviceColour(Color c) { return d3d9::D3DCOLOR_ARGB(c.a, c.r, c.g, c.b); }

// Maps each 0-255 channel into 0-1 for the effect, e.g. 255 becomes 1.0 and 51 becomes 0.2.
d3dx::D3DXVECTOR4 toVector(Color c)
{
    return d3dx::D3DXVECTOR4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// Sends the tag's colour to the effect, then turns on ordinary alpha blending (source times alpha
// plus destination times one minus alpha) only when blendOp is nonzero.
void setMaterial(const TagPrimitive& tag)
{
    g_state.effect.setVector(g_state.materialColor, toVector(tag.colour));
    d3d9::IDirect3DDevice9* d = device();
    if (tag.blendOp != 0) {
        d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, true);
        d->SetRenderState(d3d9::D3DRS_BLENDOP, d3d9::D3DBLENDOP_ADD);
        d->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_SRCALPHA);
        d->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_INVSRCALPHA);
    } else {
        d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, false);
    }
}

// One unit mesh placed by world inside the effect's current technique.
void drawMesh(MeshId id, const math::Matrix& world)
{
    // Does nothing without the mesh or the effect; when begin fails, end is not called.
    d3dx::ID3DXMesh* mesh = g_state.meshes[id];
    if (!mesh || !g_state.effect.getEffect()) return;
    g_state.effect.setMatrix(g_state.world, world);
    if (!g_state.effect.begin(0)) return;
    mesh->DrawSubset(0);
    g_state.effect.end();
}

// With D3DX row vectors, scale * move scales the unit mesh about its own origin before moving it
// to position.
math::Matrix scaleTranslate(f32 sx, f32 sy, f32 sz, const math::Vector3& position)
{
    math::Matrix scale, move;
    d3dx::D3DXMatrixScaling(&scale, sx, sy, sz);
    d3dx::D3DXMatrixTranslation(&move, position.x, position.y, position.z);
    return scale * move;
}

// Angle step is 2π/64 (0.015625 is 1/64); axis picks the plane at right angles to it: 0 gives the
// YZ plane, 1 gives XZ, 2 gives XY. Point 64 lands back on point 0 and closes the loop.
void circlePoints(math::Vector3 (&points)[kCircleSegments + 1], s32 axis, f32 radius, const math::Vector3& centre)
{
    for (u32 i = 0; i <= kCircleSegments; ++i) {
        const f32 a = f32(i) * 6.2831855f * 0.015625f;
        const f32 c = std::cos(a) * radius;
        const f32 s = std::sin(a) * radius;
        const math::Vector3 offset = axis == 0 ? math::Vector3(0.0f, s, c)
                                     : axis == 1 ? math::Vector3(c, 0.0f, s)
                                                 : math::Vector3(c, s, 0.0f);
        points[i] = centre + offset;
    }
}

void drawRing(const TagPrimitive& tag, const prim::Ring& ring)
{
    // Only 0, 1 and 2 are accepted, because axis later indexes k and offsets MeshRingX.
    if (ring.axis < 0 || ring.axis > 2) {
        QE_FAIL("リングプリミティブ描画の軸指定が不正です");
        return;
    }
    // A wireframe ring is drawn as lines instead of the mesh, so the ring mesh is not needed in
    // that mode.
    if (tag.renderFlags & PrimWireframe) {
        math::Vector3 points[kCircleSegments + 1];
        circlePoints(points, ring.axis, ring.radius, ring.centre);
        drawLines(tag.colour, points, kCircleSegments);
        return;
    }
    // Only the ring's own axis gets axisScale: radius 2, axisScale 0.5 and axis 1 give k = {2, 1,
    // 2}.
    f32 k[3] = {ring.radius, ring.radius, ring.radius};
    k[ring.axis] = ring.axisScale * ring.radius;
    // Relies on the ringX, ringY and ringZ ids being adjacent in MeshId, in that order.
    drawMesh(MeshId(MeshRingX + ring.axis), scaleTranslate(k[0], k[1], k[2], ring.centre));
}

void drawTriangle(const prim::Triangle& triangle)
{
    if (!g_state.effect.getEffect()) return;
    const math::Vector3& a = triangle.points[0];
    const math::Vector3& b = triangle.points[1];
    const math::Vector3& c = triangle.points[2];
    // All three vertices share the face normal from ab × ac, so the triangle is flat-shaded and
    // its winding sets which side faces out.
    const math::Vector3 ab = b - a, ac = c - a;
    math::Vector3 n;
    d3dx::D3DXVec3Cross(&n, &ab, &ac);
    d3dx::D3DXVec3Normalize(&n, &n);
    const f32 vertices[3][6] = {{a.x, a.y, a.z, n.x, n.y, n.z}, {b.x, b.y, b.z, n.x, n.y, n.z},
                                {c.x, c.y, c.z, n.x, n.y, n.z}};
    const u16 indices[3] = {0, 1, 2};
    // The points are already in world space, so the world matrix is identity; the vertex layout of
    // three position floats and three normal floats matches the FVF set next.
    g_state.effect.setMatrix(g_state.world, math::Matrix());
    device()->SetFVF(d3d9::D3DFVF_XYZ | d3d9::D3DFVF_NORMAL);
    if (!g_state.effect.begin(0)) return;
    device()->DrawIndexedPrimitiveUP(d3d9::D3DPT_TRIANGLELIST, 0, 3, 1, indices, d3d9::D3DFMT_INDEX16, vertices,
                                     sizeof vertices[0]);
    g_state.effect.end();
}

// Draws the circle along which the view ray grazes the sphere. With distance L from eye to centre
// and radius r, the tangent length is s = √(L²−r²), the circle's radius is s·r/L and its centre
// lies s²/L from the eye. For L=5 and r=3: s=4, radius 2.4, centre 3.2 from the eye.
void drawSphereOutline(const TagPrimitive& tag, const mathUtil::Sphere& sphere)
{
    const math::Vector3 d = sphere.center - g_state.eye;
    const f32 length = std::sqrt(d.lengthSq());
    const f32 r = sphere.radius;
    // An eye on or inside the sphere has no outline; the negated test also returns on NaN.
    if (!(r < length)) return;
    const f32 s = std::sqrt(length * length - r * r);
    const f32 rho = s * r / length;
    const math::Vector3 direction = d * (1.0f / length);
    const math::Vector3 centre = g_state.eye + direction * (s * s / length);
    math::Matrix frame;
    // Builds a frame whose axis 2 points back toward the eye, so the XY-plane circle from
    // circlePoints faces the viewer once moved to centre.
    math::frameFromDirection(frame, direction * -1.0f, 2);
    math::Matrix move;
    d3dx::D3DXMatrixTranslation(&move, centre.x, centre.y, centre.z);
    const math::Matrix m = frame * move;
    math::Vector3 points[kCircleSegments + 1];
    circlePoints(points, 2, rho, math::Vector3(0.0f, 0.0f, 0.0f));
    for (math::Vector3& p : points) d3dx::D3DXVec3TransformCoord(&p, &p, &m);
    drawLines(tag.colour, points, kCircleSegments);
}

void drawShape(const TagPrimitive& tag)
{
    // A null payload draws nothing; each case casts the payload to the struct its kind names.
    if (!tag.payload) return;
    switch (tag.kind) {
    case PrimSphere: {
        const auto& s = static_cast<const prim::Sphere*>(tag.payload)->sphere;
        drawMesh(MeshSphere, scaleTranslate(s.radius, s.radius, s.radius, s.center));
        break;
    }
    case PrimCylinder:
    case PrimCone: {
        const auto* c = static_cast<const prim::Cylinder*>(tag.payload);
        // Cylinder and cone payloads have the same size and are read through one type, so both
        // must keep the same field layout.
        static_assert(sizeof(prim::Cylinder) == sizeof(prim::Cone));
        math::Matrix world;
        // The segment runs from first to second: the argument order matches
        // buildSegmentMatrix(end, start).
        buildSegmentMatrix(c->second, c->first, world, c->radius);
        drawMesh(tag.kind == PrimCylinder ? MeshCylinder : MeshCone, world);
        break;
    }
    case PrimBox: {
        const auto* b = static_cast<const prim::Box*>(tag.payload);
        drawMesh(MeshBox, scaleTranslate(b->size.x, b->size.y, b->size.z, b->centre));
        break;
    }
    case PrimLine3D: {
        const auto* l = static_cast<const prim::Line3D*>(tag.payload);
        drawLine(l->start, l->end, tag.colour);
        break;
    }
    case PrimMatrixMarker: {
        math::Matrix scale;
        // Pre-multiplying by a scale leaves the translation row alone but makes each drawn axis
        // ten times the length of the marker's own axis.
        d3dx::D3DXMatrixScaling(&scale, 10.0f, 10.0f, 10.0f);
        drawMatrixAxes(scale * static_cast<const prim::MatrixMarker*>(tag.payload)->matrix);
        break;
    }
    case PrimString2D: {
        const auto* t = static_cast<const prim::String2D*>(tag.payload);
        drawString2D(t->text, t->x, t->y, tag.colour, t->font);
        break;
    }
    case PrimRing:
        drawRing(tag, *static_cast<const prim::Ring*>(tag.payload));
        break;
    case PrimTriangle:
        drawTriangle(*static_cast<const prim::Triangle*>(tag.payload));
        break;
    case PrimSphereOutline:
        drawSphereOutline(tag, static_cast<const prim::Sphere*>(tag.payload)->sphere);
        break;
    default:
        QE_FAIL("プリミティブタイプが不正");
        break;
    }
}

}  // namespace

// Always returns true: every failed resource stays null, and the has* queries and the draw
// functions check for it. Effect handles are looked up only when the effect loads.
b32 init()
{
    g_state.defaultTexture = loadTexture(rootPath("system/texture/default_white.dds"));
    if (g_state.effect.load(rootPath("system/shader/primitive.bfx"), false)) {
        ShaderInterface& e = g_state.effect;
        g_state.techniqueLit = e.getTechniqueHandle("TDefault");
        g_state.techniqueFlat = e.getTechniqueHandle("TConstant");
        g_state.world = e.getParameterHandle("World");
        g_state.viewProj = e.getParameterHandle("ViewProj");
        g_state.materialColor = e.getParameterHandle("MaterialColor");
    }
    createFonts();
    d3dx::D3DXCreateLine(device(), &g_state.line);
    // Each name's place in this list is the MeshId it loads into.
    static const char* const names[MeshCount] = {"sphere.x", "cylinder.x", "cone.x", "box.x",
                                                 "ringX.x",  "ringY.x",    "ringZ.x"};
    for (int i = 0; i < MeshCount; ++i) g_state.meshes[i] = loadMesh(rootPath("system/xfile/") + names[i]);
    return true;
}

void term()
{
    // Handles are cleared too, because they belong to the effect that has just been unloaded.
    for (d3dx::ID3DXMesh*& mesh : g_state.meshes) releaseInto(mesh);
    releaseInto(g_state.line);
    releaseInto(g_state.fonts[1]);
    releaseInto(g_state.fonts[0]);
    g_state.effect.unload();
    releaseInto(g_state.defaultTexture);
    g_state.techniqueLit = g_state.techniqueFlat = nullptr;
    g_state.world = g_state.viewProj = g_state.materialColor = nullptr;
}

d3dx::ID3DXMesh* getMesh(MeshId id) { return g_state.meshes[id]; }
bool hasMesh(MeshId id) { return g_state.meshes[id] != nullptr; }
bool hasEffect() { return g_state.effect.getEffect() != nullptr; }
// Only indices 0 and 1 exist; any other value gives false and never reads the array.
bool hasFont(s32 font) { return font >= 0 && font <= 1 && g_state.fonts[font] != nullptr; }

// Has to run before drawTag for each view: it sets viewProj on the effect, sets view and
// projection on the fixed-function path that drawLines uses, and refreshes the eye.
b32 beginDraw(const View& view)
{
    d3d9::IDirect3DDevice9* d = device();
    ShaderInterface& e = g_state.effect;
    e.setMatrix(g_state.viewProj, view.param.viewProjection);
    d->SetTransform(d3d9::D3DTS_VIEW, &view.param.view);
    d->SetTransform(d3d9::D3DTS_PROJECTION, &view.param.projection);
    d->SetTexture(0, nullptr);
    // The light comes from (1, −1, −1) normalised, about (0.577, −0.577, −0.577), with colour and
    // ambient both at half intensity.
    math::Vector3 light(1.0f, -1.0f, -1.0f);
    d3dx::D3DXVec3Normalize(&light, &light);
    e.setVector(e.getEffect() ? e.getEffect()->GetParameterByName(nullptr, "LightDir") : nullptr,
                d3dx::D3DXVECTOR4(light.x, light.y, light.z, 0.0f));
    const d3dx::D3DXVECTOR4 half(0.5f, 0.5f, 0.5f, 1.0f);
    if (e.getEffect()) {
        e.setVector(e.getEffect()->GetParameterByName(nullptr, "LightColor"), half);
        e.setVector(e.getEffect()->GetParameterByName(nullptr, "LightAmbient"), half);
    }
    // The outline of a sphere is seen from the view's eye.
    math::Matrix inverse;
    // Inverting the view matrix sends the view-space origin to the camera's world position.
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &view.param.view);
    const math::Vector3 origin(0.0f, 0.0f, 0.0f);
    d3dx::D3DXVec3TransformCoord(&g_state.eye, &origin, &inverse);
    return true;
}

void drawTag(const TagPrimitive& tag, const View&)
{
    setMaterial(tag);
    d3d9::IDirect3DDevice9* d = device();
    const u32 flags = tag.renderFlags;
    // The depth, alpha-test and fill states are set from each tag's flags, so no tag inherits the
    // previous tag's states.
    d->SetRenderState(d3d9::D3DRS_ZENABLE, flags & PrimDepthTest);
    d->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, (flags & PrimDepthWrite) != 0);
    d->SetRenderState(d3d9::D3DRS_ALPHATESTENABLE, (flags & PrimAlphaTest) != 0);
    d->SetRenderState(d3d9::D3DRS_FILLMODE, (flags & PrimWireframe) ? d3d9::D3DFILL_WIREFRAME : d3d9::D3DFILL_SOLID);
    g_state.effect.setTechnique((flags & PrimLit) ? g_state.techniqueLit : g_state.techniqueFlat);
    // Clockwise culling is the normal state. With PrimBothFaces the shape is drawn first with
    // counter-clockwise culling, which shows its back faces, and then again normally, so the front
    // faces blend over the back ones.
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
    if (flags & PrimBothFaces) {
        d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CCW);
        drawShape(tag);
        d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
    }
    drawShape(tag);
}

// Each tag is drawn in list order after one beginDraw for the whole list.
void drawList(const std::vector<TagPrimitive*>& list, const View& view)
{
    beginDraw(view);
    for (const TagPrimitive* tag : list) drawTag(*tag, view);
}

// Scales a unit shape by radius across and by the segment's length along Y, turns Y toward end −
// start, then moves it to start. For example, start (0,0,0), end (0,3,0) and radius 0.5 give a
// scale of (0.5, 3, 0.5).
void buildSegmentMatrix(const math::Vector3& end, const math::Vector3& start, math::Matrix& out, f32 radius)
{
    const math::Vector3 d = end - start;
    const f32 length = std::sqrt(d.lengthSq());
    math::Matrix scale, frame, move;
    d3dx::D3DXMatrixScaling(&scale, radius, length, radius);
    math::frameFromDirection(frame, d, 1);
    d3dx::D3DXMatrixTranslation(&move, start.x, start.y, start.z);
    out = scale * frame * move;
}

// Fixed-function line strip with an identity world transform: the colour becomes the material's
// emissive term and its alpha goes into diffuse. points must hold segments + 1 entries.
void drawLines(Color colour, const math::Vector3* points, u32 segments)
{
    d3d9::IDirect3DDevice9* d = device();
    const math::Matrix identity;
    d->SetTransform(d3d9::D3DTS_WORLD, &identity);
    d->SetFVF(d3d9::D3DFVF_XYZ);
    d3d9::D3DMATERIAL9 material{};
    material.Emissive = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 0.0f};
    material.Diffuse.a = colour.a / 255.0f;
    d->SetMaterial(&material);
    d->DrawPrimitiveUP(d3d9::D3DPT_LINESTRIP, segments, points, sizeof(math::Vector3));
}

void drawLine(const math::Vector3& first, const math::Vector3& second, Color colour)
{
    const math::Vector3 points[2] = {first, second};
    drawLines(colour, points, 1);
}

// The origin comes from the translation row; TransformNormal ignores translation, so each axis tip
// is origin plus the matrix's X (red), Y (green) or Z (blue) row.
void drawMatrixAxes(const math::Matrix& matrix)
{
    const math::Vector3 origin(matrix._41, matrix._42, matrix._43);
    const math::Vector3 axes[3] = {math::Vector3(1, 0, 0), math::Vector3(0, 1, 0), math::Vector3(0, 0, 1)};
    const Color colours[3] = {Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(0, 0, 255, 255)};
    for (int i = 0; i < 3; ++i) {
        math::Vector3 direction;
        d3dx::D3DXVec3TransformNormal(&direction, &axes[i], &matrix);
        drawLine(origin, origin + direction, colours[i]);
    }
}

// Font indices 0 and 1 are the only valid ones; a font that failed to load, or null text, draws
// nothing and raises no report.
void drawString2D(const char* text, s32 x, s32 y, Color colour, s32 font)
{
    if (font < 0 || font > 1) {
        QE_FAIL("フォントの種別が不正です");
        return;
    }
    d3dx::ID3DXFont* chosen = g_state.fonts[font];
    if (!chosen || !text) return;
    d3d9::RECT rect{x, y, x, y};
    // The first call only measures; the next lines move the measured rectangle so its top-left is
    // at (x, y) while keeping its width and height, and the text is then drawn unclipped.
    chosen->DrawTextA(nullptr, text, -1, &rect, d3dx::DT_CALCRECT, toDeviceColour(colour));
    rect.right += x - rect.left;
    rect.bottom += y - rect.top;
    rect.left = x;
    rect.top = y;
    chosen->DrawTextA(nullptr, text, -1, &rect, d3dx::DT_NOCLIP, toDeviceColour(colour));
}

}  // namespace prim

// --- the frame draw's step ------------------------------------------------------

namespace {
// Set by beginPrimitives; until then drawPrimitive draws nothing. It points at the caller's View,
// which has to outlive the draws that use it.
const View* g_primitiveView = nullptr;
b32 g_drawGrid = 0;
GridSettings g_grid;
}  // namespace

b32 initPrimitives() { return prim::init(); }
void termPrimitives() { prim::term(); }

void beginPrimitives(const View& view)
{
    g_primitiveView = &view;
    prim::beginDraw(view);
}

void drawPrimitive(const TagPrimitive& tag)
{
    if (g_primitiveView) prim::drawTag(tag, *g_primitiveView);
}

// --- debug grid ---------------------------------------------------------------------

void setDrawGrid(b32 on) { g_drawGrid = on; }
b32 isDrawGrid() { return g_drawGrid; }
GridSettings& getGridSettings() { return g_grid; }

// Restores the default settings and returns them so the caller can edit them in place.
GridSettings& resetGridSettings()
{
    g_grid = GridSettings();
    return g_grid;
}

void drawDebugGridIfOn()
{
    if (g_drawGrid) drawDebugGrid();
}

void drawDebugGrid()
{
    const GridSettings& g = g_grid;
    // A grid without cells has no lines to place (and no step to divide by).
    if (g.cellsX > 0) {
        // Grid lines are spaced in double precision, and there are cellsX + 1 of them: minX −10,
        // maxX 10 and cellsX 4 give a step of 5 and lines at −10, −5, 0, 5 and 10, each running
        // from minZ to maxZ at height 0.
        const f64 step = (f64(g.maxX) - g.minX) / g.cellsX;
        for (u32 i = 0; i <= g.cellsX; ++i) {
            const f32 x = f32(g.minX + step * i);
            requestLine3D(math::Vector3(x, 0.0f, g.minZ), math::Vector3(x, 0.0f, g.maxZ), g.colour, 1);
        }
    }
    if (g.cellsZ > 0) {
        const f64 step = (f64(g.maxZ) - g.minZ) / g.cellsZ;
        for (u32 i = 0; i <= g.cellsZ; ++i) {
            const f32 z = f32(g.minZ + step * i);
            requestLine3D(math::Vector3(g.minX, 0.0f, z), math::Vector3(g.maxX, 0.0f, z), g.colour, 1);
        }
    }
    if (g.axes) {
        // All three axis lines get half the grid's Z extent, e.g. 10 for minZ −10 and maxZ 10,
        // whatever the X extent is.
        const f32 length = (g.maxZ - g.minZ) * 0.5f;
        const math::Vector3 origin(0.0f, 0.0f, 0.0f);
        requestLine3D(origin, math::Vector3(length, 0.0f, 0.0f), Color(255, 0, 0, 255), 1);
        requestLine3D(origin, math::Vector3(0.0f, length, 0.0f), Color(0, 255, 0, 255), 1);
        requestLine3D(origin, math::Vector3(0.0f, 0.0f, length), Color(0, 0, 255, 255), 1);
    }
}

}  // namespace qe::render
