/*
 * Shows part of a top-down stage picture and a player cursor. The cursor sprite is opened at
 * construction and the stage picture on demand. Each frame, draw maps a world window centred on
 * the camera target to picture coordinates, draws that part of the picture, then draws a cursor
 * turned to the player's heading at the window centre. Both handles are closed in onFinalRelease
 * and reset to 0, so a second release closes nothing.
 */
#include "ModMinimap.h"

#include "SysUI.h"
#include "qeCamera.h"
#include "qeEffect.h"
#include "qeTask.h"
#include "qeView.h"

#include <cmath>

using namespace qe;

ModMinimap::ModMinimap() { cursorHandle = hud::openSpriteReported(CursorPath); }

void ModMinimap::onFinalRelease()
{
    system::Screen* screen = system::Screen::getInstance();
    for (screen::GraphHandle* handle : {&mapHandle, &cursorHandle}) {
        if (*handle != 0 && screen) screen->closeHandle(*handle);
        *handle = 0;
    }
}

bool ModMinimap::loadMapTexture(const char* path)
{
    system::Screen* screen = system::Screen::getInstance();
    // The old picture is closed first so a reload does not leak it; a failed load leaves mapHandle
    // 0, which draw skips.
    if (mapHandle != 0 && screen) screen->closeHandle(mapHandle);
    mapHandle = hud::openSpriteFromFile(path);
    return mapHandle != 0;
}

void ModMinimap::worldToMap(const math::Vector3& point, f32& u, f32& v) const
{
    // A linear map of x and z over the bounds: with bounds -10000..10000, x = 0 gives u = 0.5.
    // Equal bounds divide by zero, and draw rejects the resulting non-finite values.
    u = (point.x - xMin) / (xMax - xMin);
    v = (point.z - zMin) / (zMax - zMin);
}

void ModMinimap::draw(task::Locater* player)
{
    const task::Camera* camera = render::getCurrentCamera();
    if (!visible || mapHandle == 0 || cursorHandle == 0 || camera == nullptr) return;
    const math::Vector3& look = camera->target;
    const f32 aspect = static_cast<f32>(screenW) / static_cast<f32>(screenH);
    // The window spans 2 * range world units in x, and its depth is scaled by the aspect ratio so
    // the picture is not stretched: a 200 x 100 window with range 1000 covers 2000 x 1000.
    const f32 halfDepth = range / aspect;
    f32 uA, vA, uB, vB;
    worldToMap(math::Vector3(look.x - range, look.y, look.z - halfDepth), uA, vA);
    worldToMap(math::Vector3(look.x + range, look.y, look.z + halfDepth), uB, vB);
    // A degenerate world rectangle or window gives no usable picture.
    if (!std::isfinite(uA) || !std::isfinite(vA) || !std::isfinite(uB) || !std::isfinite(vB)) return;
    hud::drawSprite(mapHandle, kMapPriority, screenX, screenY, screenW, screenH, uA, vA, uB - uA, vB - vA, color);
    if (player == nullptr) return;

    math::Matrix turn;
    d3dx::D3DXMatrixRotationQuaternion(&turn, player->getQuat());
    // With D3DX row vectors, the third row of the rotation matrix is the turned local Z axis.
    const f32 forwardX = turn._31;  // local +Z turned by the orientation
    const f32 forwardZ = turn._33;
    screen::GraphParam cursor;
    cursor.pos = {screenX + screenW / 2 - kCursorSize / 2, screenY + screenH / 2 - kCursorSize / 2};
    cursor.size = {kCursorSize, kCursorSize};
    // Facing +Z gives 0; facing +X gives atan2(1, 0) = pi/2, negated to -pi/2.
    cursor.rotation = -std::atan2(forwardX, forwardZ);
    system::Screen::getInstance()->drawGraph(cursorHandle, kCursorPriority, cursor);
}
