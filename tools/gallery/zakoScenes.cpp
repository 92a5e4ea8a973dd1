#include "zakoScenes.h"

#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRenderRequest.h"
#include "qeTaskModel.h"

namespace gallery {

using namespace qe;

namespace {

struct Pose {
    const char* model;
    const char* motions;
    float x;
    float y;
    float z;
    s32 motion = 2;      // the scripted enemies' attack
    f32 time = 0.25f;    // a quarter in: every body is clearly out of its rest pose
};

// Back row: the frogs, the walking crow and the sunflowers; middle row: the
// mushrooms, the low tsuchinoko, the flying crow (in the air) and the vine;
// front row: the fairy charging, the weak fairy casting, and a pot whole and
// a pot breaking.
const Pose kPoses[] = {
    {"game/chara/chara0005/amagaeru.mdl", "game/chara/chara0005/motPack.mot", -260.0f, 0.0f, -120.0f},
    {"game/chara/amaS/amagaeru.mdl", "game/chara/amaS/motPack.mot", -130.0f, 0.0f, -120.0f},
    {"game/chara/chara0007/karasu.mdl", "game/chara/chara0007/motPack.mot", 0.0f, 0.0f, -120.0f},
    {"game/chara/chara0008/himawariY.mdl", "game/chara/chara0008/motPack.mot", 130.0f, 0.0f, -120.0f},
    {"game/chara/himaS/himawariY.mdl", "game/chara/himaS/motPack.mot", 260.0f, 0.0f, -120.0f},
    {"game/chara/chara0011/kinoko.mdl", "game/chara/chara0011/motPack.mot", -260.0f, 0.0f, 80.0f},
    {"game/chara/kinokoB/kinokoB.mdl", "game/chara/kinokoB/motPack.mot", -130.0f, 0.0f, 80.0f},
    {"game/chara/chara0006/tutinoko.mdl", "game/chara/chara0006/motPack.mot", 0.0f, 0.0f, 80.0f},
    {"game/chara/chara0009/karasu.mdl", "game/chara/chara0009/motPack.mot", 130.0f, 60.0f, 80.0f},
    {"chara/turu_zako/turuzako.mdl", "chara/turu_zako/motPack.mot", 260.0f, 0.0f, 80.0f},
    {"game/chara/chara0001/model.mdl", "game/chara/chara0001/motPack.mot", -270.0f, 0.0f, 290.0f, 56, 0.35f},
    {"game/chara/yoseiW/model.mdl", "game/chara/yoseiW/motPack.mot", -110.0f, 0.0f, 290.0f, 51, 0.2f},
    {"game/chara/tuboA/item_tubo.mdl", "game/chara/tuboA/motPack.mot", 90.0f, 0.0f, 290.0f, 0, 0.0f},
    {"game/chara/tuboA/item_tubo.mdl", "game/chara/tuboA/motPack.mot", 260.0f, 0.0f, 290.0f, 1, 0.3f},
};

void drawPosed(const Pose& pose)
{
    resource::Model* model = loadResource<resource::Model>(pose.model);
    resource::MotionPack* motions = loadResource<resource::MotionPack>(pose.motions);
    if (model && motions) {
        task::Model* body = new task::Model();
        if (body->setModel(model) && body->setMotionPack(motions)) {
            const s32 index = motions->findMotionIndex(pose.motion);
            if (index >= 0) body->playMotionIndex(u32(index), pose.time);
            body->setup();
            body->update();
            body->lateUpdate();
            body->renderModel(nullptr, body, placed(pose.x, pose.y, pose.z));
        }
        body->release();
    }
    if (motions) motions->release();
    if (model) model->release();
}

}  // namespace

void sceneSmallEnemies(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 600.0f, 860.0f), math::Vector3(0.0f, 0.0f, 60.0f));
    drawFloor();
    for (const Pose& pose : kPoses) drawPosed(pose);
    const Point2 position{8, 8};
    render::requestString2D("small enemies", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
}

}  // namespace gallery
