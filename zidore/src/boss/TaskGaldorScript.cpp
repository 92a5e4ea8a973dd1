// The script class "TaskGaldor": the sub-collision enemy's lists, then the
// giant's attack makers and its arm-indexed methods.
#include "TaskEnemyMultiCollisionScript.h"
#include "TaskGaldor.h"

// Registers the boss with the script system under the class name "TaskGaldor". The class
// definition first takes the multi-collision enemy's bound methods, then adds the giant's attack
// makers, its arm queries and its life bar switch. The static wrappers in GaldorMethods turn
// script arguments into member calls: they drop values the members do not take and turn script
// booleans into the engine's b32.
template <>
struct ScriptClassName<TaskGaldor> {
    static constexpr const char* value = "TaskGaldor";
};

namespace {

using qe::f32;
using qe::s32;
using script::Point;
using script::Vec3;

// The makers' trailing arguments that scripts pass and the boss ignores are
// still tested for their type.
struct GaldorMethods {
    // Scripts pass nine numbers here, and the ninth is received only so that the call matches; it
    // never reaches the boss.
    static void makeWave(TaskGaldor& g, f32 damage, const Vec3& direction, const Vec3& size, const Vec3& offset,
                         f32 lifeTime, f32 hitBackUp, f32 hitBackPower, f32 /*unused*/)
    {
        g.makeWave(damage, direction, size, offset, lifeTime, hitBackUp, hitBackPower);
    }
    static void makePunch(TaskGaldor& g, f32 damage, s32 joint, const Vec3& offset, f32 radius, f32 lifeTime,
                          f32 hitBackPower, f32 hitBackUp, f32 activeWait)
    {
        g.makePunch(damage, joint, offset, radius, lifeTime, hitBackPower, hitBackUp, activeWait);
    }
    // The trailing bool is taken and discarded, like makeWave's last float.
    static void makeFlash(TaskGaldor& g, f32 damage, const Vec3& offset, const Vec3& sidePush, f32 lifeTime,
                          f32 activeWait, f32 radius, f32 length, bool /*unused*/)
    {
        g.makeFlash(damage, offset, sidePush, lifeTime, activeWait, radius, length);
    }
    static void makeBottomLaser(TaskGaldor& g, f32 damage, const Vec3& offset, const Vec3& sidePush, f32 lifeTime,
                                f32 activeWait, f32 radius, f32 length)
    {
        g.makeBottomLaser(damage, offset, sidePush, lifeTime, activeWait, radius, length);
    }
    static void makeFaceLaser(TaskGaldor& g, f32 damage, s32 play, const Vec3& jointOffset, const Vec3& sidePush,
                              f32 lifeTime, f32 activeWait, f32 radius, f32 length)
    {
        g.makeFaceLaser(damage, play, jointOffset, sidePush, lifeTime, activeWait, radius, length);
    }
    static void setMinibarOffset(TaskGaldor& g, const Point& pixels, const Vec3& worldOffset)
    {
        // A world offset with a non-finite component makes this call do nothing to the boss; only
        // the world offset is checked, not the pixel offset.
        if (acceptFinite("setMinibarOffset", worldOffset)) g.setMinibarOffset(pixels, worldOffset);
    }
    static s32 getArmLife(TaskGaldor& g, s32 arm) { return g.getArmLife(arm); }
    // The count of changed materials that offEmissive returns is not handed back to the script.
    static void offEmissive(TaskGaldor& g) { g.offEmissive(); }
    static void clearDamageStack(TaskGaldor& g, s32 arm) { g.clearDamageStack(arm); }
    static s32 getDamageStack(TaskGaldor& g, s32 arm) { return g.getDamageStack(arm); }
    // The script's bool becomes 1 or 0 for the engine's b32 parameter.
    static void setEnableLifeBar(TaskGaldor& g, bool on) { g.setEnableLifeBar(on ? 1 : 0); }
};

}  // namespace

template <>
void defineScriptClass<TaskGaldor>()
{
    SQClassDef<TaskGaldor> def(ScriptClassName<TaskGaldor>::value);
    // The base enemy's methods are bound before the boss's own, so the script class offers the
    // multi-collision enemy's calls as well.
    bindMethods<TaskGaldor, TaskEnemyMultiCollision>(def);
    using M = GaldorMethods;
    def.func(&M::makeWave, "makeWave")
        .func(&M::makePunch, "makePunch")
        .func(&M::makeFlash, "makeFlash")
        .func(&M::makeBottomLaser, "makeBottomLaser")
        .func(&M::makeFaceLaser, "makeFaceLaser")
        .func(&M::setMinibarOffset, "setMinibarOffset")
        .func(&M::getArmLife, "getArmLife")
        .func(&M::offEmissive, "offEmissive")
        .func(&M::clearDamageStack, "clearDamageStack")
        .func(&M::getDamageStack, "getDamageStack")
        .func(&M::setEnableLifeBar, "setEnableLifeBar");
}
