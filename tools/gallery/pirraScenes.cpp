/*
 * Draws one still frame of the boss Pirra casting: her posed model, a pentagram of fifteen shots,
 * three green shots and a fan of five charms with trails. Each shot and charm is a temporary task
 * that is built, set up, rendered once and released inside its helper, so nothing outlives the
 * call. The scene opens the sprite handles from TaskPirra's paths before drawing any projectile
 * and closes them after the last one, so the helpers only borrow them. The sun and sky lights are
 * pushed last.
 */
#include "pirraScenes.h"

#include "TaskAttackFuda.h"
#include "TaskPirra.h"
#include "TaskPirraAttack.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRenderRequest.h"
#include "qeScreen.h"
#include "qeTaskModel.h"

#include <cmath>

namespace gallery {

using namespace qe;

namespace {

constexpr s32 kCastMotion = 3;
constexpr f32 kPoseTime = 0.5f;
constexpr f32 kDegToRad = 0.017453292f;
// One blend value per sprite, matched by index with TaskPirra::kSpritePaths when the handles are
// opened.
constexpr int kBlend[TaskPirra::kSpriteCount] = {2, 2, 1, 2};

// Her model part way into the casting motion.
void drawPirra() { drawPosedModel(TaskPirra::kModelPath, TaskPirra::kMotionPackPath, kCastMotion, kPoseTime); }

// A shot of hers drawn where it stands, turned by spin.
void drawShot(screen::GraphHandle handle, const math::Vector3& at, f32 size, f32 spin, const ColorFloat& colour)
{
    auto* shot = new TaskHomingShot();
    shot->hitRecord.needOwner = false;
    shot->spriteHandle = handle;
    shot->spriteTiles.setup(1, 1, 1, 0.0005f, 1);
    shot->spriteTiles.cellWidth = shot->spriteTiles.cellHeight = 0.9995f;
    shot->spriteColor = colour;
    shot->size = size;
    shot->spin = spin;
    shot->setPos(at);
    shot->render();
    shot->release();
}

// A charm thrown from her side, its trail back to where it left her hand.
void drawCharm(screen::GraphHandle body, screen::GraphHandle trail, f32 yawDegrees, u32 tile)
{
    auto* charm = new TaskAttackFuda();
    charm->hitRecord.needOwner = false;
    charm->hitRecord.lifeTime = 10.0f;
    charm->hitRecord.elapsed = 1.0f;
    const f32 yaw = yawDegrees * kDegToRad;
    const math::Vector3 d(std::sin(yaw), 0.0f, std::cos(yaw));
    // Both ends of the charm lie on the same heading at height 110: the trail starts 80 out and
    // the body sits 330 out, so the drawn trail spans 250 units.
    charm->trailStart = d * 80.0f + math::Vector3(0.0f, 110.0f, 0.0f);
    charm->setPos(d * 330.0f + math::Vector3(0.0f, 110.0f, 0.0f));
    math::QUATERNION heading;
    heading.rotationAxis(math::AXIS_Y, yaw);
    charm->setQuat(heading);
    charm->spriteHandle = body;
    charm->spriteTiles.setup(2, 2, 4, 0.0001f, 1);
    charm->spriteTiles.cellWidth = charm->spriteTiles.cellHeight = 0.4999f;
    charm->trailHandle = trail;
    charm->image = s32(tile);
    charm->length = 90.0f;
    charm->width = 28.0f;
    charm->render();
    charm->release();
}

}  // namespace

void sceneBossPirra(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 520.0f, 760.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawFloor();
    drawPirra();
    system::Screen* screen = system::Screen::getInstance();
    const screen::BatchState state{1, 0, 1.0f};
    screen::GraphHandle handles[TaskPirra::kSpriteCount] = {};
    for (int i = 0; i < TaskPirra::kSpriteCount; ++i) {
        handles[i] = screen->openHandleFromFile(TaskPirra::kSpritePaths[i], 1, 3, kBlend[i], state);
    }
    // The still pentagram: three shots on each edge, none on its end.
    math::Vector3 points[5];
    for (int k = 0; k < 5; ++k) {
        // The five corners are 72 degrees apart on a radius of 300. For example, k = 1 gives about
        // (285.3, 40, 92.7).
        const f32 a = f32(k) * 6.2831855f / 5.0f;
        points[k] = math::Vector3(300.0f * std::sin(a), 40.0f, 300.0f * std::cos(a));
    }
    // Each point joins the point two ahead, giving the edges 0→2, 2→4, 4→1, 1→3 and 3→0, one
    // stroke round the star. With t = 0, 1/3 and 2/3, an edge's end is left to the next edge's
    // start, so each corner gets exactly one shot.
    for (const int i : {0, 2, 4, 1, 3}) {
        const math::Vector3& from = points[i];
        const math::Vector3& to = points[(i + 2) % 5];
        for (int n = 0; n < 3; ++n) {
            drawShot(handles[0], from + (to - from) * (f32(n) / 3.0f), 120.0f, f32(n) * 0.5f,
                     ColorFloat(1.0f, 0.9f, 0.7f, 1.0f));
        }
    }
    // Green homing shots leaving her, and a fan of charms in front of her.
    for (int i = 0; i < 3; ++i) {
        // The yaws are -60, 0 and +60 degrees, at a radius of 170.
        const f32 yaw = (f32(i) - 1.0f) * 60.0f * kDegToRad;
        drawShot(handles[1], math::Vector3(std::sin(yaw) * 170.0f, 90.0f, std::cos(yaw) * 170.0f), 110.0f, 0.3f,
                 ColorFloat(0.5f, 1.0f, 0.5f, 1.0f));
    }
    // The charms fan out at -32, -16, 0, 16 and 32 degrees, with tiles 0, 1, 2, 3 and 0.
    for (int i = 0; i < 5; ++i) drawCharm(handles[2], handles[3], f32(i - 2) * 16.0f, u32(i % 4));
    for (screen::GraphHandle handle : handles) {
        // Only handles that test nonzero are closed.
        if (handle) screen->closeHandle(handle);
    }
    const Point2 position{8, 8};
    render::requestString2D("boss pirra", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
}

}  // namespace gallery
