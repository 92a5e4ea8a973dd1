// The game's play elements at one frame of a shipped play, on the floor under
// the warm afternoon light; the plays' point lights join the frame's lights.
#include "playScenes.h"

#include "PlayJobTypes.h"
#include "TaskPlayElement.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeCommandBuffer.h"
#include "qePlay.h"
#include "qeRandom.h"
#include "qeTask.h"

#include <vector>

namespace gallery {

using namespace qe;

namespace {

// Runs the play from the list's resource folder up to the frame, records its
// tasks and pushes the lights it has.
void drawPlayAt(render::CommandBuffer& buffer, const char* name, s32 frame, const math::Vector3& at)
{
    drawFloor();
    system::Task tasks;
    system::Play plays;
    qe::srand(1);
    const bool started = plays.init(nullptr) && playjob::registerGameJobTypes(plays);
    auto* play = started ? loadResource<resource::Play>((std::string("play/") + name).c_str()) : nullptr;
    if (play && plays.registerPlay(1, play)) {
        plays.start(1, at);
        for (s32 step = 0; step <= frame; ++step) {
            tasks.update();
            tasks.afterCollision();
            tasks.lateUpdateTasks();
        }
        tasks.renderTasks();
        for (int list = 0; list < system::Task::kListCount; ++list) {
            for (const system::Task::Node* node = tasks.firstNode(list); node; node = node->next) {
                auto* light = dynamic_cast<TaskPlayLightPoint*>(node->task);
                if (!light || node->removed || !light->enabled) continue;
                math::Matrix world;
                light->computeWorldMatrix(world);
                pushPointLight(buffer, math::Vector3(world._41, world._42, world._43), light->getColor(), 0.0002f);
            }
        }
    }
    if (play) play->release();
    plays.term();
    tasks.clearAll();
    pushSunAndSky(buffer);
}

}  // namespace

// The sword hit: a tiled spark flash, sparks and its light, three frames in.
void scenePlayBillboard(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 90.0f, 220.0f), math::Vector3(0.0f, 60.0f, 0.0f));
    drawPlayAt(buffer, "sefa_combo_hit.ply", 3, math::Vector3(0.0f, 60.0f, 0.0f));
}

// The armour's embers a second in: rising sparks and a flickering light that
// follows them.
void scenePlayEmitter(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawPlayAt(buffer, "galdor_embers.ply", 60, math::Vector3(0.0f, 0.0f, 0.0f));
}

// The rolling slash half way through its first turn: the blade's ribbon
// inside the widening ring.
void scenePlayTrailLocator(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 260.0f, 300.0f), math::Vector3(0.0f, 40.0f, 0.0f));
    drawPlayAt(buffer, "sefa_rolling_slash.ply", 12, math::Vector3(0.0f, 0.0f, 0.0f));
}

// The frog's water spray with a ribbon behind every drop.
void scenePlayTrailParticle(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(200.0f, 110.0f, 200.0f), math::Vector3(0.0f, 60.0f, 0.0f));
    drawPlayAt(buffer, "gama_water.ply", 10, math::Vector3(0.0f, 20.0f, 0.0f));
}

// The frog's water ball bursting: the splash ring half grown.
void scenePlayRing(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 240.0f, 320.0f), math::Vector3(0.0f, 0.0f, 0.0f));
    drawPlayAt(buffer, "frog_water_impact.ply", 10, math::Vector3(0.0f, 5.0f, 0.0f));
}

// The face-laser flash: the screen sprite over the flare.
void scenePlaySprite2D(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 140.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawPlayAt(buffer, "galdor_flash.ply", 3, math::Vector3(0.0f, 80.0f, 0.0f));
}

}  // namespace gallery
