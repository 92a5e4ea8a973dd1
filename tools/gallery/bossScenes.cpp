#include "bossScenes.h"

#include "PlayJobTypes.h"
#include "TaskAttackArea.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qePlay.h"
#include "qeRandom.h"
#include "qeRenderRequest.h"
#include "qeTask.h"
#include "qeTaskModel.h"

#include <cmath>

namespace gallery {

using namespace qe;

namespace {

constexpr s32 kWaterMotion = 3;
constexpr s32 kWaterPlay = 40;
// Where the toad's mouth is in the water motion, and where the jet points.
const math::Vector3 kMouth(0.0f, 230.0f, 260.0f);
constexpr f32 kJetYaw = -0.87f;  // 50 degrees off the facing, as the script starts it

// The toad half way into its spray, its head raised.
void drawToad()
{
    auto* model = loadResource<resource::Model>("game/chara/chara0003/kaeru.mdl");
    auto* motions = loadResource<resource::MotionPack>("game/chara/chara0003/motPack.mot");
    auto* toad = new task::Model();
    if (model && motions && toad->setModel(model) && toad->setMotionPack(motions)) {
        const s32 water = motions->findMotionIndex(kWaterMotion);
        if (water >= 0) toad->playMotionIndex(u32(water), 0.5f);
        toad->setup();
        toad->update();
        toad->lateUpdate();
        toad->renderModel(nullptr, toad, placed(0.0f, 0.0f, 0.0f));
    }
    toad->release();
    if (motions) motions->release();
    if (model) model->release();
}

// The leap's shock wave some frames grown, as the game's collision display
// shows it.
void drawShockWave()
{
    auto* wave = new TaskShockWave(1, 0);
    wave->growFromPoint(20.0f, 600.0f, 4.0f, 60.0f);
    wave->setCollisionCylinder(wave->radius, wave->height);
    wave->drawCollision = 1;
    for (int frame = 0; frame < 26; ++frame) wave->postUpdate();
    wave->drawDebug();
    wave->release();
}

// The water's spray along the jet, some frames into the play.
void drawWater()
{
    system::Task tasks;
    system::Play plays;
    qe::srand(7);
    const bool started = plays.init(nullptr) && playjob::registerGameJobTypes(plays);
    auto* play = started ? loadResource<resource::Play>("play/gama_water.ply") : nullptr;
    if (play && plays.registerPlay(kWaterPlay, play)) {
        const math::Vector3 along(std::sin(kJetYaw), 0.0f, std::cos(kJetYaw));
        for (int burst = 0; burst < 4; ++burst) plays.start(kWaterPlay, kMouth + along * (150.0f * f32(burst)));
        for (int step = 0; step < 12; ++step) {
            tasks.update();
            tasks.afterCollision();
            tasks.lateUpdateTasks();
        }
        tasks.renderTasks();
    }
    if (play) play->release();
    plays.term();
    tasks.clearAll();
}

}  // namespace

void sceneBossGama(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(760.0f, 420.0f, 1050.0f), math::Vector3(80.0f, 170.0f, 160.0f));
    drawFloor();
    drawToad();
    drawShockWave();
    drawWater();
    const Point2 position{8, 8};
    render::requestString2D("boss gama", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
}

}  // namespace gallery
