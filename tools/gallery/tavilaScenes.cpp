#include "tavilaScenes.h"

#include "EffectZo.h"
#include "TaskBullet.h"
#include "TaskTavila.h"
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

constexpr s32 kStarsMotion = 3;
constexpr f32 kPoseTime = 0.3f;
constexpr f32 kRing = 260.0f;

// Her model part way into the motion that flings the stars.
void drawTavila() { drawPosedModel(TaskTavila::kModelPath, TaskTavila::kMotionPackPath, kStarsMotion, kPoseTime); }

math::Vector3 waypoint(int i)
{
    const f32 a = f32(i) * 6.2831855f / 5.0f;
    return math::Vector3(kRing * std::sin(a), 30.0f, -kRing * std::cos(a));
}

// The trails of her glides round the ring, the oldest narrowed most.
void drawGlideTrails(EffectZo& effects)
{
    const ColorFloat colours[] = {{0.6f, 0.7f, 1.0f, 0.9f}, {0.6f, 0.7f, 1.0f, 0.9f}, {1.0f, 0.45f, 0.6f, 0.9f},
                                  {1.0f, 0.45f, 0.6f, 0.9f}};
    f32 width = 40.0f * 0.8f * 0.8f * 0.8f;
    for (int i = 0; i < 4; ++i) {
        TaskTavila::LineElem line;
        line.lineOn = 1;
        line.start = waypoint(i * 2 % 5);
        line.end = waypoint((i + 1) * 2 % 5);
        line.width = width;
        line.color = colours[i];
        effects.drawInSlot(TaskTavila::kLineSlot, &line);
        width /= 0.8f;
    }
}

// A star of her slot stepped some frames and drawn.
void drawStar(const math::Vector3& at, f32 size, f32 tile, f32 angle, int frames)
{
    auto* star = new TaskBulletBatchEffect();
    star->hitRecord.needOwner = false;
    star->hitRecord.lifeTime = 10.0f;
    star->effectSlot = TaskTavila::kStarSlot;
    star->color = ColorFloat(1.0f, 1.0f, 1.0f, 0.8f);
    star->fadeInTime = 0.0f;  // shown in full: outside the task system no time passes
    star->size = size;
    star->sizeMax = 200.0f;
    star->image = tile;
    star->angle = angle;
    star->speed = 0.0f;
    star->setPos(at);
    for (int frame = 0; frame < frames; ++frame) star->update();
    star->render();
    star->release();
}

}  // namespace

void sceneBossTavila(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 420.0f, 720.0f), math::Vector3(0.0f, 90.0f, 0.0f));
    drawFloor();
    EffectZo effects;
    effects.init(nullptr);
    drawTavila();
    drawGlideTrails(effects);
    // A line of stars hanging at her right, growing in turn.
    for (int i = 0; i < 5; ++i) {
        drawStar(math::Vector3(-70.0f - 55.0f * f32(i), 110.0f, 0.0f), 150.0f - 12.0f * f32(i), f32(i * 2 % 9),
                 f32(i) * 40.0f, 12);
    }
    // A ring of star dust flying out at her chest's height.
    for (int i = 0; i < 8; ++i) {
        const f32 a = f32(i) * 0.7853982f;
        const math::Vector3 at(std::sin(a) * 190.0f, 70.0f, std::cos(a) * 190.0f);
        drawStar(at, 120.0f, f32(i % 9), f32(i) * 25.0f, 12);
    }
    const Point2 position{8, 8};
    render::requestString2D("boss tavila", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
    effects.clearTags();
    effects.term();
}

}  // namespace gallery
