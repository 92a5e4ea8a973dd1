// The mini map: a window of a top-down stage picture around the point the
// camera looks at, with a cursor that turns with the player's facing.
#pragma once

#include "qeMath.h"
#include "qeObject.h"
#include "qeScreen.h"
#include "qeTypes.h"

namespace qe::task { class Locater; }

class ModMinimap : public qe::Object {
public:
    static constexpr const char* CursorPath = "HUD/miniMap/playerCursor.dds";
    static constexpr qe::s32 kMapPriority = 5;
    static constexpr qe::s32 kCursorPriority = 6;
    static constexpr qe::s32 kCursorSize = 16;

    ModMinimap();
    void onFinalRelease() override;

    // Replaces the stage picture; false when the texture cannot be loaded
    // (the map is then not drawn).
    bool loadMapTexture(const char* path);
    // Draws the window and the cursor of `player` (may be null).
    void draw(qe::task::Locater* player);
    // Picture coordinates of a world point.
    void worldToMap(const qe::math::Vector3& point, qe::f32& u, qe::f32& v) const;

    qe::screen::GraphHandle mapHandle = 0;
    qe::screen::GraphHandle cursorHandle = 0;
    qe::f32 xMin = -10000.0f;
    qe::f32 xMax = 10000.0f;
    qe::f32 zMin = -10000.0f;
    qe::f32 zMax = 10000.0f;
    qe::b32 visible = 0;
    qe::s32 screenX = 0;
    qe::s32 screenY = 0;
    qe::s32 screenW = 200;
    qe::s32 screenH = 200;
    qe::f32 range = 1000.0f;
    qe::ColorFloat color;
};
