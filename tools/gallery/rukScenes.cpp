/*
 * Draws one frame of the Ruk boss scene: the boss posed in a motion with its stun stars and its
 * line, line bullets advanced some frames into flight, and whirlwind models posed at motion times.
 * Each helper makes a task, runs it once through update and render calls, then releases it along
 * with the resources it loaded. SlotsForScene keeps an effect container alive while the scene's
 * effects are drawn.
 */
#include "rukScenes.h"

#include "EffectZo.h"
#include "TaskRuk.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeRenderRequest.h"
#include "qeTaskModel.h"

#include <cmath>

namespace gallery {

using namespace qe;

namespace {

// The resident effect slots for one scene's frame.
class SlotsForScene {
public:
    // The container is set up with no owner when the scene's slots object is made.
    SlotsForScene() { effects_.init(nullptr); }
    ~SlotsForScene()
    {
        // At scope exit, the tags are cleared before the container is terminated.
        effects_.clearTags();
        effects_.term();
    }

private:
    EffectZo effects_;
};

// A model task in a motion at a time, placed, drawn and let go.
void drawPosed(const char* modelPath, const char* motionPath, s32 motion, f32 time, const math::Vector3& at)
{
    resource::Model* model = loadResource<resource::Model>(modelPath);
    resource::MotionPack* motions = loadResource<resource::MotionPack>(motionPath);
    // If either load fails nothing is drawn, but whichever did load is still released below.
    if (model && motions) {
        auto* body = new task::Model();
        body->transform.translation = at;
        if (body->setModel(model) && body->setMotionPack(motions)) {
            // The motion is posed and the task stepped through setup, update and lateUpdate before
            // its world matrix is taken for the draw.
            body->playMotion(motion, time);
            body->setup();
            body->update();
            body->lateUpdate();
            math::Matrix world;
            body->computeWorldMatrix(world);
            body->renderModel(nullptr, body, world);
        }
        body->release();
    }
    if (motions) motions->release();
    if (model) model->release();
}

// A line bullet in a look, some frames into its flight.
void drawLineBullet(s32 slot, const math::Vector3& at, const math::Vector3& direction, f32 radius, f32 yaw,
                    int frames)
{
    auto* bullet = new TaskBulletLine();
    bullet->hitRecord.needOwner = false;
    bullet->hitRecord.lifeTime = 10.0f;
    bullet->setCollisionSphere(radius);
    bullet->setPos(at);
    bullet->direction = direction;
    bullet->speed = 6.0f;
    bullet->speedFactor = 1.0f;
    bullet->homingRate = 0.0f;
    bullet->effectSlot = slot;
    bullet->tileAngle = yaw;
    // Each update advances the bullet one frame along its direction before the single render.
    for (int frame = 0; frame < frames; ++frame) bullet->update();
    bullet->render();
    bullet->release();
}

// The boss mid-storm and stunned, its line drawn from where it set off.
void drawRuk(const math::Vector3& at)
{
    resource::Model* model = loadResource<resource::Model>(TaskRuk::kModelPath);
    resource::MotionPack* motions = loadResource<resource::MotionPack>(TaskRuk::kMotionPackPath);
    auto* ruk = new TaskRuk();
    // The line effect begins at a point offset from the boss by (-420, 0, -260); the boss is then
    // moved to its place, so the line runs from there to it.
    ruk->transform.translation = at + math::Vector3(-420.0f, 0.0f, -260.0f);
    ruk->lineEffectBegin(40.0f);
    ruk->transform.translation = at;
    // The qualified calls bypass TaskRuk's overrides and run the plain model task's versions.
    if (model && motions && ruk->task::Model::setModel(model) && ruk->setMotionPack(motions)) {
        ruk->playMotion(53, 0.15f);
        ruk->task::Model::update();
        ruk->task::Model::lateUpdate();
        math::Matrix world;
        ruk->computeWorldMatrix(world);
        ruk->renderModel(nullptr, ruk, world);
    }
    // The stun state, stars and effects are set and drawn even when the model or motions failed to
    // load.
    ruk->setPiyo(true);
    ruk->piyoLevel = 1.0f;
    ruk->piyoAngle = 0.4f;
    ruk->placeStars();
    ruk->drawEffects();
    ruk->release();
    if (motions) motions->release();
    if (model) model->release();
}

}  // namespace

void sceneBossRuk(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 300.0f, 760.0f), math::Vector3(0.0f, 120.0f, 0.0f));
    drawFloor();
    // Lives until the function returns, across all the drawing below.
    SlotsForScene slots;
    drawRuk(math::Vector3(0.0f, 0.0f, 0.0f));
    // A fan of shots in the three tiles of the arrow, a spark ring, a growing one.
    for (int i = -1; i <= 1; ++i) {
        const f32 yaw = 20.0f * f32(i);
        // Degrees to radians: for i = 1, 20° is 0.349 rad, giving the direction (0.342, 0, 0.940).
        const f32 a = yaw * 0.017453292f;
        drawLineBullet(21, math::Vector3(0.0f, 90.0f, 60.0f), math::Vector3(std::sin(a), 0.0f, std::cos(a)), 30.0f,
                       yaw, 40);
    }
    drawLineBullet(22, math::Vector3(-200.0f, 40.0f, 160.0f), math::Vector3(0.0f, 0.0f, 1.0f), 40.0f, 0.0f, 30);
    drawLineBullet(23, math::Vector3(200.0f, 40.0f, 160.0f), math::Vector3(0.0f, 0.0f, 1.0f), 40.0f, 3.0f, 30);
    drawLineBullet(24, math::Vector3(-90.0f, 150.0f, 260.0f), math::Vector3(0.0f, 0.0f, 1.0f), 30.0f, 0.0f, 20);
    // Two travelling whirlwinds on either side, the pulling one further back.
    drawPosed(TaskRuk::kTornadeModel, TaskRuk::kTornadeMotion, 0, 0.3f, math::Vector3(-330.0f, 0.0f, 40.0f));
    drawPosed(TaskRuk::kTornadeModel, TaskRuk::kTornadeMotion, 0, 0.1f, math::Vector3(330.0f, 0.0f, 40.0f));
    drawPosed(TaskRuk::kTenModel, TaskRuk::kTenMotion, 0, 0.2f, math::Vector3(0.0f, 0.0f, -520.0f));
    const Point2 position{8, 8};
    // The label is placed at screen position (8, 8).
    render::requestString2D("boss ruk", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
}

}  // namespace gallery
