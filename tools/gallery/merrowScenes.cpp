#include "merrowScenes.h"

#include "TaskMerrow.h"
#include "TaskMerrowAttacks.h"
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

constexpr s32 kCastMotion = 2;
constexpr f32 kPoseTime = 0.4f;

// Her model part way into the motion that casts her butterflies.
void drawMerrow() { drawPosedModel(TaskMerrow::kModelPath, TaskMerrow::kMotionPackPath, kCastMotion, kPoseTime); }

// One of her shots drawn at a place and heading with its sprite.
void drawShot(screen::GraphHandle handle, u32 columns, u32 frames, const math::Vector3& at, f32 yaw, f32 size,
              f32 tile, const ColorFloat& colour)
{
    auto* shot = new TaskHomingButterfly();
    shot->hitRecord.needOwner = false;
    shot->spriteHandle = handle;
    shot->spriteTiles.setup(columns, columns, frames, 0.0001f, 1);
    shot->spriteColor = colour;
    shot->size = size;
    shot->animPhase = tile;
    shot->setPos(at);
    math::QUATERNION heading;
    heading.rotationAxis(math::AXIS_Y, yaw);
    shot->setQuat(heading);
    shot->render();
    shot->release();
}

}  // namespace

void sceneBossMerrow(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 460.0f, 760.0f), math::Vector3(0.0f, 130.0f, 0.0f));
    drawFloor();
    drawMerrow();
    // The frame keeps the batches it drew with after they are closed.
    system::Screen* screen = system::Screen::getInstance();
    const screen::BatchState state{1, 0, 1.0f};
    const screen::GraphHandle butterfly =
        screen->openHandleFromFile(TaskMerrow::kSpritePaths[0], render::effect::EffectSpriteDir, 3, 2, state);
    const screen::GraphHandle bullet =
        screen->openHandleFromFile(TaskMerrow::kSpritePaths[1], render::effect::EffectSpritePoint, 3, 2, state);
    const screen::GraphHandle bigBullet =
        screen->openHandleFromFile(TaskMerrow::kSpritePaths[2], render::effect::EffectSpritePoint, 3, 2, state);
    // A ring of butterflies flying out round her, in her three colours.
    for (int i = 0; i < 12; ++i) {
        const f32 a = f32(i) * 6.2831855f / 12.0f;
        const math::Vector3 at(std::sin(a) * 260.0f, 150.0f, std::cos(a) * 260.0f);
        drawShot(butterfly, 4, 6, at, a, 150.0f, f32(i % 6), TaskHomingButterfly::colorOfKind(i));
    }
    // A circle of bullets low about her, each showing its colour's tile.
    for (int i = 0; i < 9; ++i) {
        const f32 a = f32(i) * 6.2831855f / 9.0f + 0.3f;
        const math::Vector3 at(std::sin(a) * 150.0f, 40.0f, std::cos(a) * 150.0f);
        drawShot(bullet, 2, 3, at, a, 70.0f, f32(i % 3), TaskHomingButterfly::colorOfKind(i));
    }
    // A big bullet coming at the viewer.
    drawShot(bigBullet, 2, 3, math::Vector3(120.0f, 120.0f, 330.0f), 0.0f, 180.0f, 0.0f,
             TaskHomingButterfly::colorOfKind(0));
    const Point2 position{8, 8};
    render::requestString2D("boss merrow", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
    for (const screen::GraphHandle handle : {butterfly, bullet, bigBullet}) {
        if (handle) screen->closeHandle(handle);
    }
}

}  // namespace gallery
