#include "missionFuncsPlayer.h"

#include "SysCharacter.h"
#include "SysRecord.h"
#include "TaskBackground.h"
#include "TaskPlayerDova.h"

#include "TaskLumet.h"
#include "TaskPlayerSefa.h"
#include "qeDebug.h"
#include "qeMotion.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysScriptFinite.h"

using qe::s32;
using qe::math::Vector3;

namespace {

constexpr int kPlayerList = 1;
constexpr s32 kMainPlayerType = 0;
constexpr s32 kSecondPlayerType = 1;

TaskPlayer* currentMainPlayer() { return dynamic_cast<TaskPlayer*>(currentPlayer()); }
// The current player when it is the main player character.
TaskPlayerSefa* currentSefa() { return dynamic_cast<TaskPlayerSefa*>(currentPlayer()); }

// The companion spirit that follows the main player for as long as it lives.
void pushCompanion(TaskPlayer& player)
{
    qe::system::Task* tasks = qe::system::Task::getInstance();
    auto* spirit = new TaskLumet();
    if (!tasks || !spirit) {
        if (spirit) spirit->release();
        return;
    }
    spirit->setOwner(&player);
    spirit->resetPosition();
    tasks->push(spirit, TaskLumet::kTaskList);  // the list takes the creator's reference
}

// The main player with its model and motions, standing.
TaskPlayer* makeMainPlayer()
{
    auto* player = qe::task::madeTask(new TaskPlayerSefa());
    if (!player) return nullptr;  // the task heap refused
    if (auto* model = qe::resource::loadFromRoot<qe::resource::Model>("game/chara/chara0000/sefra.mdl")) {
        player->setModel(model);
        model->release();
    }
    if (auto* motions = qe::resource::loadFromRoot<qe::resource::MotionPack>("game/chara/chara0000/motPack.mot")) {
        player->setMotionPack(motions);
        motions->release();
    }
    player->playMotionIndex(0, 0.0f);
    player->setJumpPower(TaskPlayer::kDefaultJumpPower);
    pushCompanion(*player);
    return player;
}

// The second player as its script makes it: model and motions are the script's.
TaskPlayer* makeSecondPlayer() { return qe::task::madeTask(new TaskPlayerDova(TaskPlayerDova::kScriptPath)); }

}  // namespace

s32 getPlayerType(TaskPlayer* player)
{
    if (dynamic_cast<TaskPlayerSefa*>(player)) return kMainPlayerType;
    if (dynamic_cast<TaskPlayerDova*>(player)) return kSecondPlayerType;
    QE_FAIL("player type unknown");
    return 0;
}

TaskPlayer* pushTaskPlayer(s32 type, const Vector3& pos)
{
    qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) return nullptr;
    if (TaskPlayer* existing = tasks->findTaskOfType<TaskPlayer>()) {
        if (getPlayerType(existing) == type) {
            existing->setPosForce(pos);
            return existing;
        }
        existing->kill();
    }
    if (type != kMainPlayerType && type != kSecondPlayerType) {
        QE_FAIL("wrong player type");
        return nullptr;
    }
    TaskPlayer* player = type == kMainPlayerType ? makeMainPlayer() : makeSecondPlayer();
    if (!player) return nullptr;  // the task heap refused
    player->setPosForce(pos);
    tasks->push(player, kPlayerList);  // the list takes the creator's reference
    if (SysCharacter* characters = SysCharacter::getInstance()) characters->refreshPlayer(true);
    // The score keeping hands its level changes to the main player.
    if (SysRecord* records = SysRecord::getInstance()) records->setMainPlayer(player);
    // The skill units and level of the campaign so far: the record must
    // already run, so missions begin it before they push the player.
    player->applyRecordToPlayer();
    return player;
}

namespace globalFunc {

// A player made or placed here starts at the origin when its place is not finite.
TaskRef<TaskCharacter> PushTaskPlayer(const Vector3& pos)
{
    Vector3 at = pos;
    cleanFinite("PushTaskPlayer", at);
    return {pushTaskPlayer(kMainPlayerType, at)};
}

TaskRef<TaskCharacter> PushTaskDova(const Vector3& pos)
{
    Vector3 at = pos;
    cleanFinite("PushTaskDova", at);
    return {pushTaskPlayer(kSecondPlayerType, at)};
}

bool IsExistPlayer() { return currentMainPlayer() != nullptr; }

bool IsPlayerLand()
{
    const TaskPlayer* player = currentMainPlayer();
    return player && player->landed;
}

TaskRef<TaskPlayer> GetPlayer() { return {currentMainPlayer()}; }

TaskRef<TaskCharacter> GetPlayerChara() { return {currentMainPlayer()}; }

Vector3 GetPlayerPos()
{
    TaskPlayer* player = currentMainPlayer();
    return player ? *player->getPos() : Vector3(0.0f, 0.0f, 0.0f);
}

// Places, turns and velocities that are not finite are refused (see sysScriptFinite.h).
void SetPlayerPos(const Vector3& pos)
{
    TaskPlayer* player = currentMainPlayer();
    if (player && acceptFinite("SetPlayerPos", pos)) player->setPosForce(pos);
}

void SetPlayerControl(bool on)
{
    if (TaskPlayer* player = currentMainPlayer()) player->setControllable(on);
}

void SetPlayerInvincible(bool on)
{
    if (TaskPlayer* player = currentMainPlayer()) player->setInvincible(on);
}

void SetPlayerAngleY(qe::f32 degrees)
{
    TaskPlayer* player = currentMainPlayer();
    if (player && acceptFinite("SetPlayerAngleY", degrees)) player->setTraceAttitudeTargetYAngle(degrees);
}

void SetPlayerVelocity(const Vector3& velocity)
{
    TaskPlayer* player = currentMainPlayer();
    if (player && acceptFinite("SetPlayerVelocity", velocity)) player->velocity = velocity;
}

void AddPlayerVelocity(const Vector3& velocity)
{
    TaskPlayer* player = currentMainPlayer();
    if (player && acceptFinite("AddPlayerVelocity", velocity)) player->velocity += velocity;
}

void SetPlayerSkillCounterRender(bool on)
{
    if (TaskPlayerSefa* player = currentSefa()) player->setSkillCounterRender(on);
}

void SetEnableLumetLight(bool on)
{
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    if (TaskLumet* spirit = tasks ? tasks->findTaskOfType<TaskLumet>() : nullptr) spirit->lightEnabled = on ? 1 : 0;
}

bool IsOnPlayerBackground(TaskArg<TaskBackground> background)
{
    TaskPlayer* player = currentMainPlayer();
    if (!player || background.empty() || !player->collision) return false;
    const qe::collision::Object& body = *player->collision;
    for (qe::u32 i = 0; i < body.getContactCount(); ++i) {
        const qe::collision::Contact* contact = body.getContact(i);
        if (!contact->ground || !(contact->pushDistance > 0.0f)) continue;
        return contact->other && contact->other->owner == background.get()->getID();
    }
    return false;
}

bool _extendSkillPoint()
{
    TaskPlayerSefa* player = currentSefa();
    if (!player) return false;
    player->bootSkillExtendSignal();
    return true;
}

s32 SetPlayerEffect(s32 play, s32 joint)
{
    auto* player = dynamic_cast<TaskPlayerDova*>(currentPlayer());
    if (!player) return 0;
    // Scripts see the handle's low 32 bits.
    return static_cast<s32>(static_cast<qe::u32>(player->setPlayerEffect(play, joint)));
}

}  // namespace globalFunc
