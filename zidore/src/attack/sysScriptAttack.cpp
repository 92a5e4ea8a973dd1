/*
 * Registers attack description structures as Squirrel script classes, each under its own name.
 * Every register function builds an SQClassDef and chains member bindings onto it. The four attack
 * descriptions (AttackPlain, AttackSlash, AttackForward, AttackBomb) first receive the shared head
 * members from bindAttackVars and then add their own. SpriteTile and AttackCollision are smaller
 * value classes; the head binds its "tile" member with the SpriteTile type.
 */
#include "sysScriptAttack.h"

#include "SquirrelBindClass.h"
#include "TaskAttackParam.h"
#include "sysScriptValue.h"

#include <cstddef>

using namespace script;

namespace {

// The 22 head members, registered on each description class (whose own tag
// owns them).
template <class T>
void bindAttackVars(SQClassDef<T>& def)
{
    // The `template` keyword is required because `def` depends on T. spriteHandle is bound through
    // varAs with the S64 tag over qe::s64 storage, while every other member uses a plain var of
    // its own type.
    def.template var<qe::s32>(&T::groupTarget, "groupTarget")
        .template var<qe::s32>(&T::attackType, "attackType")
        .template var<qe::s32>(&T::damage, "damage")
        .template var<float>(&T::lifeTime, "lifeTime")
        .template var<float>(&T::activeWait, "activeWait")
        .template var<qe::s32>(&T::cancelTarget, "cancelTarget")
        .template var<float>(&T::hitStopTime, "hitStopTime")
        .template var<float>(&T::hitStopRatio, "hitStopRatio")
        .template var<qe::s32>(&T::hitCountMax, "hitCountMax")
        .template var<bool>(&T::needOwner, "needOwner")
        .template var<bool>(&T::damageSelf, "damageSelf")
        .template var<bool>(&T::hitSerial, "hitSerial")
        .template var<bool>(&T::eraseByChara, "eraseByChara")
        .template var<bool>(&T::allowCancel, "allowCancel")
        .template var<bool>(&T::down, "down")
        .template var<bool>(&T::hitLimit, "hitLimit")
        .template var<qe::s32>(&T::effectNumber, "effectNumber")
        .template var<qe::s32>(&T::hitEffectType, "hitEffectType")
        .template var<qe::s32>(&T::hitEffectNumber, "hitEffectNumber")
        .template var<Vec3>(&T::hitBack, "hitBack")
        .template varAs<S64, qe::s64>(&T::spriteHandle, "spriteHandle")
        .template var<SpriteTile>(&T::tile, "tile");
}

}  // namespace

void registerScriptSpriteTile(HSQUIRRELVM)
{
    SQClassDef<SpriteTile> def("SpriteTile");
    // radius is bound twice, as "radius" and as "length", so a script that writes either name sets
    // the same field.
    def.var(&SpriteTile::divU, "divU")
        .var(&SpriteTile::divV, "divV")
        .var(&SpriteTile::tileCount, "tileCount")
        .var(&SpriteTile::tileLoop, "tileLoop")
        .var(&SpriteTile::tileCurrent, "tileCurrent")
        .var(&SpriteTile::tileSpeed, "tileSpeed")
        .var(&SpriteTile::radius, "radius")
        .var(&SpriteTile::radius, "length")
        .var(&SpriteTile::width, "width")
        .var(&SpriteTile::viewRotate, "viewRotate")
        .var(&SpriteTile::rot, "rot")
        .var(&SpriteTile::rotSpeed, "rotSpeed")
        .var(&SpriteTile::color, "color")
        .var(&SpriteTile::fadeIn, "fadeIn")
        .var(&SpriteTile::fadeOut, "fadeOut");
}

void registerScriptAttackCollision(HSQUIRRELVM)
{
    SQClassDef<AttackCollision> def("AttackCollision");
    // The byte offset of `size` inside AttackCollision. Adding the offset of a Vec3 component
    // gives "radius" and "length" as aliases for size.x and size.y. For instance, with size at
    // byte 16 and y at byte 4 of a Vec3, "length" reads and writes byte 20.
    const std::size_t size = offsetof(AttackCollision, size);
    def.var(&AttackCollision::type, "type")
        .varAt<float>(size + offsetof(Vec3, x), "radius")
        .varAt<float>(size + offsetof(Vec3, y), "length")
        .var(&AttackCollision::size, "size")
        .var(&AttackCollision::syncRotation, "syncRotation")
        .var(&AttackCollision::localOffset, "localOffset")
        .var(&AttackCollision::worldOffset, "worldOffset")
        .var(&AttackCollision::updateSize, "updateSize")
        .var(&AttackCollision::updateWait, "updateWait")
        .var(&AttackCollision::sizeAdd, "sizeAdd")
        .var(&AttackCollision::sizeMax, "sizeMax");
}

void registerScriptAttackPlain(HSQUIRRELVM)
{
    SQClassDef<AttackPlain> def("AttackPlain");
    // The shared head members come first, followed by the members that belong to this class alone.
    bindAttackVars(def);
    def.var<Vec3>(&AttackPlain::pos, "pos");
}

void registerScriptAttackSlash(HSQUIRRELVM)
{
    SQClassDef<AttackSlash> def("AttackSlash");
    bindAttackVars(def);
    // joint is an integer joint index, and syncTime a float.
    def.var<qe::s32>(&AttackSlash::joint, "joint").var<float>(&AttackSlash::syncTime, "syncTime");
}

void registerScriptAttackForward(HSQUIRRELVM)
{
    SQClassDef<AttackForward> def("AttackForward");
    bindAttackVars(def);
    // The forward movement values come with acceleration settings: accelWait, accel and
    // speedLimit.
    def.var<float>(&AttackForward::rotY, "rotY")
        .var<float>(&AttackForward::speed, "speed")
        .var<float>(&AttackForward::waitMove, "waitMove")
        .var<bool>(&AttackForward::directHitback, "directHitback")
        .var<Vec3>(&AttackForward::center, "center")
        .var<float>(&AttackForward::accelWait, "accelWait")
        .var<float>(&AttackForward::accel, "accel")
        .var<float>(&AttackForward::speedLimit, "speedLimit");
}

void registerScriptAttackBomb(HSQUIRRELVM)
{
    SQClassDef<AttackBomb> def("AttackBomb");
    bindAttackVars(def);
    // Two rotation angles, a launch speed and gravity, plus flags for world-space placement and
    // for erasure by walls.
    def.var<float>(&AttackBomb::rotY, "rotY")
        .var<float>(&AttackBomb::rotX, "rotX")
        .var<float>(&AttackBomb::speed, "speed")
        .var<float>(&AttackBomb::gravity, "gravity")
        .var<Vec3>(&AttackBomb::center, "center")
        .var<bool>(&AttackBomb::worldSpace, "worldSpace")
        .var<bool>(&AttackBomb::eraseByWall, "eraseByWall");
}
