#include "osselScenes.h"

#include "TaskAttackArea.h"
#include "TaskAttackFuda.h"
#include "TaskOssel.h"
#include "TaskZabuton.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRenderRequest.h"
#include "qeTaskModel.h"

#include <cmath>

namespace gallery {

using namespace qe;

namespace {

constexpr s32 kCastMotion = 3;
constexpr f32 kPoseTime = 0.4f;
const math::Vector3 kThrowPoint(0.0f, 110.0f, 0.0f);

// Her model part way into the casting motion, facing the viewer.
void drawOssel() { drawPosedModel(TaskOssel::kModelPath, TaskOssel::kMotionPackPath, kCastMotion, kPoseTime); }

math::QUATERNION facingYaw(f32 yaw)
{
    math::QUATERNION turn;
    turn.rotationAxis(math::AXIS_Y, yaw);
    return turn;
}

// A talisman thrown from her hands along the yaw, `travelled` out.
void drawTalisman(const screen::GraphHandle (&sprites)[TaskOssel::kSpriteCount], f32 yaw, f32 travelled, s32 tile)
{
    auto* fuda = new TaskAttackFuda();
    fuda->spriteHandle = sprites[TaskOssel::SpriteFuda];
    fuda->trailHandle = sprites[TaskOssel::SpriteFudaTrail];
    fuda->spriteTiles.setup(2, 2, 4, 0.0001f, 1);
    fuda->image = tile;
    fuda->length = 60.0f;
    fuda->width = 60.0f;
    fuda->trailStart = kThrowPoint;
    fuda->setQuat(facingYaw(yaw));
    fuda->setPos(kThrowPoint + math::Vector3(std::sin(yaw), 0.0f, std::cos(yaw)) * travelled);
    fuda->drawSprites();
    fuda->release();
}

// A cushion or a spell orb drawn at the position: its sprite, tile, size,
// spin and how far the player's leap has tinted it.
void drawCushion(screen::GraphHandle sprite, s32 columns, s32 frames, s32 tile, f32 size, f32 spin, f32 airWeight,
                 const math::Vector3& at)
{
    auto* cushion = new TaskZabuton();
    cushion->hitRecord.needOwner = false;
    cushion->spriteHandle = sprite;
    cushion->spriteTiles.setup(u32(columns), u32(columns), u32(frames), 0.0001f, 1);
    cushion->image = tile;
    cushion->size = size;
    cushion->spin = spin;
    cushion->airWeight = airWeight;
    cushion->setPos(at);
    cushion->render();
    cushion->release();
}

// Her stamp's box some frames grown, as the game's collision display shows it.
void drawShockWave()
{
    auto* wave = new TaskShockWave(0, 1);
    wave->growFromPoint(14.0f, 420.0f, 100.0f, 120.0f);
    wave->setCollisionBox(math::Vector3(wave->radius, wave->height, wave->radius));
    wave->drawCollision = 1;
    for (int frame = 0; frame < 18; ++frame) wave->postUpdate();
    wave->drawDebug();
    wave->release();
}

}  // namespace

void sceneBossOssel(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 330.0f, 800.0f), math::Vector3(0.0f, 130.0f, 120.0f));
    drawFloor();
    drawOssel();
    drawShockWave();
    screen::GraphHandle sprites[TaskOssel::kSpriteCount] = {};
    TaskOssel::openSprites(sprites);
    // A fan of five cards at the viewer, the outer ones further out.
    for (int i = 0; i < 5; ++i) {
        const f32 yaw = f32(i - 2) * 0.21f;
        drawTalisman(sprites, yaw, 330.0f + 40.0f * f32(std::abs(i - 2)), i % 4);
    }
    // The cushions: one blue (the player on the ground), one red (in the air).
    const screen::GraphHandle zabuton = sprites[TaskOssel::SpriteZabuton];
    drawCushion(zabuton, 1, 1, 0, 90.0f, 1.4f, 0.0f, math::Vector3(-300.0f, 80.0f, 160.0f));
    drawCushion(zabuton, 1, 1, 0, 90.0f, -1.7f, 1.0f, math::Vector3(300.0f, 80.0f, 160.0f));
    // The three spell orbs over her head.
    for (int variant = 0; variant < 3; ++variant) {
        const math::Vector3 at(f32(variant - 1) * 190.0f, 250.0f - 30.0f * f32(std::abs(variant - 1)), 60.0f);
        drawCushion(sprites[TaskOssel::SpriteTirv], 2, 3, variant, 130.0f, 1.57f, 0.5f * f32(variant), at);
    }
    const Point2 position{8, 8};
    render::requestString2D("boss ossel", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
    TaskOssel::closeSprites(sprites);
}

}  // namespace gallery
