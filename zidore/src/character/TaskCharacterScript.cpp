// The script class "TaskCharacter" and the character operations of its list
// that reach other systems.
#include "TaskCharacterScript.h"

#include "qePlay.h"
#include "qeScreen.h"

using qe::f32;
using qe::s32;
using script::Vec3;

// Creates the script class named "TaskCharacter" and binds the character method list onto it. That
// list binds the TaskObjectBase methods first and the character ones after them.
template <>
void defineScriptClass<TaskCharacter>()
{
    SQClassDef<TaskCharacter> def(ScriptClassName<TaskCharacter>::value);
    MethodList<TaskCharacter>::bind(def);
}

// ---------------------------------------------------------------- enemy results

namespace {

// Stays null until registerEnemyPusher runs. pushResult checks it on every call, so a reset to
// null turns "enemy" back into a script error.
characterScript::EnemyPusher g_enemyPusher = nullptr;

}  // namespace

void characterScript::registerEnemyPusher(EnemyPusher pusher) { g_enemyPusher = pusher; }

SQInteger characterScript::EnemyRef::pushResult(HSQUIRRELVM vm, const EnemyRef& result)
{
    // This is raised as a script error, so the script that called "enemy" sees the failure and no
    // value is pushed.
    if (!g_enemyPusher) throw SquirrelError("enemy: the enemy class is not registered");
    return g_enemyPusher(vm, result.enemy);
}

// ---------------------------------------------------------------- effects and sprites

s32 characterPlayAttach(TaskCharacter& character, s32 playId, const Vec3& pos)
{
    // With no play system there is no effect, and the script gets 0, the same value as a failed
    // start.
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (!plays) return 0;
    const qe::PlayHandle handle = plays->start(playId, pos);
    // Once attached, the effect follows the character. A zero handle is passed back without
    // attaching.
    if (handle) plays->attach(handle, &character);
    // Only the low 32 bits reach the script: a handle of 0x0000000500000007 comes back as 7.
    return static_cast<s32>(handle & 0xffffffffu);
}

s32 characterPlayAdjust(TaskCharacter& character, s32 playId, const Vec3& pos)
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (!plays) return 0;
    const qe::PlayHandle handle = plays->start(playId, pos);
    qe::play::TaskPlayRoot* root = handle ? plays->findRoot(handle) : nullptr;
    if (!root) return 0;
    // The play system placed the root at pos. That placement is read here as relative to the
    // character and is moved into world space below.
    const qe::math::Transform& placed = *root->getTransform();
    qe::math::Matrix world;
    character.computeWorldMatrix(world);
    // With the row-vector order of the D3DX maths, the placed matrix applies first and the
    // character's world matrix second, so pos, rotation and scale are taken in the character's
    // local frame.
    const qe::math::Matrix adjustedMatrix =
        qe::math::composeMatrix(placed.scale, placed.rotation, placed.translation) * world;
    qe::math::Transform adjusted;
    d3dx::D3DXMatrixDecompose(&adjusted.scale, &adjusted.rotation, &adjusted.translation, &adjustedMatrix);
    // Unlike characterPlayAttach, nothing attaches the effect: it keeps this one world placement
    // and does not follow the character afterwards.
    root->setTransform(adjusted);
    return static_cast<s32>(handle & 0xffffffffu);
}

qe::s64 characterSpriteHandle(TaskCharacter& character, const char* path, s32 pass, bool stateFlag, s32 blendOp,
                              f32 scale)
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen || !path) return 0;
    const qe::screen::BatchState state{stateFlag ? 1 : 0, 0, scale};
    const qe::screen::GraphHandle handle = screen->openHandleFromFile(path, 2, pass, blendOp, state);
    // The handle joins the character's list only when opening succeeded. The full 64-bit value
    // goes back to the caller, unlike the truncated play handles.
    if (handle) character.spriteHandles.push_back(handle);
    return handle;
}
