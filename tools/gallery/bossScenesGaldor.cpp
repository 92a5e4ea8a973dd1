/*
 * Draws the robot boss posed at the origin, then starts three plays from its head and from a spot
 * on the ground, steps them some frames and draws them. drawRobot must run before the shots are
 * built, because its head frame gives the laser and the flash their position and turn. After the
 * tasks render, the enabled point lights that the plays' tasks hold are pushed to the command
 * buffer.
 */
#include "bossScenesGaldor.h"

#include "PlayJobTypes.h"
#include "TaskPlayElement.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeCommandBuffer.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qePlay.h"
#include "qeRenderRequest.h"
#include "qeRandom.h"
#include "qeTask.h"
#include "qeTaskModel.h"

#include <string>

namespace gallery {

using namespace qe;

namespace {

constexpr s32 kHeadJoint = 4;
constexpr s32 kFocusMotion = 5;
constexpr s32 kPlayFrames = 12;

// The plays of the scene under ids of their own: where and how each starts.
struct Shot {
    s32 id;
    const char* file;
    math::Vector3 at;
    math::QUATERNION turn;
};

// The robot in its focus pose at the origin; its head's world frame.
math::Transform drawRobot()
{
    // Stays default-constructed if a file fails to load or the head joint is not found, and the
    // plays then start from that default.
    math::Transform head;
    resource::Model* model = loadResource<resource::Model>("game/chara/galdor/galdor.mdl");
    resource::MotionPack* motions = loadResource<resource::MotionPack>("game/chara/galdor/motPack.mot");
    if (model && motions) {
        auto* body = new task::Model();
        if (body->setModel(model) && body->setMotionPack(motions)) {
            // A negative index means the pack has no motion of that number, and the model is then
            // drawn without one playing.
            const s32 focus = motions->findMotionIndex(kFocusMotion);
            if (focus >= 0) body->playMotionIndex(u32(focus), 0.5f);
            body->setup();
            body->update();
            body->lateUpdate();
            // The head's frame is read only after the update calls have run the motion.
            if (const module::Joint* joint = body->findJoint(kHeadJoint)) head.fromMatrix(joint->matrix);
            body->renderModel(nullptr, body, placed(0.0f, 0.0f, 0.0f));
        }
        // Released whether or not the model and motions were taken.
        body->release();
    }
    if (motions) motions->release();
    if (model) model->release();
    return head;
}

void pushPlayLights(render::CommandBuffer& buffer, const system::Task& tasks)
{
    for (int list = 0; list < system::Task::kListCount; ++list) {
        // Walks every task list, since the lights may sit in any of them.
        for (const system::Task::Node* node = tasks.firstNode(list); node; node = node->next) {
            auto* light = dynamic_cast<TaskPlayLightPoint*>(node->task);
            // Removed nodes and disabled lights are skipped, so only lights still live this frame
            // add light.
            if (!light || node->removed || !light->enabled) continue;
            math::Matrix world;
            light->computeWorldMatrix(world);
            // The matrix's fourth row (_41, _42, _43) is the light's world position.
            pushPointLight(buffer, math::Vector3(world._41, world._42, world._43), light->getColor(), 0.0002f);
        }
    }
}

}  // namespace

void sceneBossGaldor(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(2200.0f, 1000.0f, 2400.0f), math::Vector3(-100.0f, 500.0f, 700.0f));
    drawFloor();
    const math::Transform head = drawRobot();

    // The flash from the face at a spot to the robot's left front, where its
    // embers burn.
    const math::Vector3 spot(-500.0f, 0.0f, 900.0f);
    const math::Vector3 face = head.translation;
    const Shot shots[] = {
        {1, "galdor_face_laser.ply", face, head.rotation},
        {2, "galdor_flash.ply", face, math::rotationBetween(math::Vector3(0.0f, 0.0f, 1.0f), spot - face)},
        {3, "galdor_embers.ply", spot + math::Vector3(0.0f, 20.0f, 0.0f), math::QUATERNION()},
    };
    system::Task tasks;
    system::Play plays;
    // A fixed seed makes the plays' random parts the same picture on every run.
    qe::srand(25);
    if (plays.init(nullptr) && playjob::registerGameJobTypes(plays)) {
        for (const Shot& shot : shots) {
            auto* play = loadResource<resource::Play>((std::string("play/") + shot.file).c_str());
            if (!play) continue;
            if (plays.registerPlay(shot.id, play)) {
                // The turn is set on the play's root right after it starts, before any step moves
                // it.
                if (play::TaskPlayRoot* root = plays.findRoot(plays.start(shot.id, shot.at))) root->setQuat(shot.turn);
            }
            // Released whether or not registration succeeded.
            play->release();
        }
        // The <= runs kPlayFrames + 1 steps: 13 updates for kPlayFrames of 12.
        for (s32 step = 0; step <= kPlayFrames; ++step) {
            tasks.update();
            tasks.afterCollision();
            tasks.lateUpdateTasks();
        }
        tasks.renderTasks();
        // Lights are pushed after renderTasks, from tasks that have been stepped every frame.
        pushPlayLights(buffer, tasks);
    }
    // Runs on every path, including a failed init.
    plays.term();
    tasks.clearAll();
    const Point2 position{8, 8};
    render::requestString2D("Galdor: face laser, flash and embers", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
}

}  // namespace gallery
