// Attack descriptions: the tiled sprite of an attack's look, its collision
// shape, and the four kinds of issued attack with their shared head. Scripts
// fill them; the issuing functions copy them.
#pragma once

#include "SquirrelTypeTag.h"
#include "qeMath.h"
#include "qeTypes.h"

struct SpriteTile {
    qe::s32 divU = 1;
    qe::s32 divV = 1;
    qe::s32 tileCount = -1;
    bool tileLoop = true;
    float tileCurrent = 0.0f;
    float tileSpeed = 0.0f;
    float radius = 100.0f;  // also the length of line sprites
    float width = 100.0f;
    bool viewRotate = false;
    float rot = 0.0f;
    float rotSpeed = 0.0f;
    qe::ColorFloat color;
    float fadeIn = 0.1f;
    float fadeOut = 0.1f;
};

struct AttackCollision {
    qe::s32 type = 0;
    qe::math::Vector3 size{100.0f, 100.0f, 100.0f};  // x is the radius, y the length
    bool syncRotation = false;
    qe::math::Vector3 localOffset;
    qe::math::Vector3 worldOffset;
    bool updateSize = false;
    float updateWait = 0.0f;
    qe::math::Vector3 sizeAdd;
    qe::math::Vector3 sizeMax{1000.0f, 1000.0f, 1000.0f};
};

// The head every attack description starts with; the fields up to
// hitBackground are what an issued attack copies into its hit record.
struct AttackCommon {
    qe::s32 groupTarget = 2;
    qe::s32 attackType = 0;
    qe::s32 damage = 1;
    float lifeTime = 1.0f;
    float activeWait = 0.0f;
    qe::s32 cancelTarget = 0;
    float hitStopTime = 0.0f;
    float hitStopRatio = 0.3f;
    qe::s32 hitCountMax = 1;
    bool needOwner = true;
    bool damageSelf = false;
    bool hitSerial = false;
    bool eraseByChara = true;
    bool allowCancel = true;
    bool down = false;
    bool hitLimit = false;
    bool hitBackground = false;
    qe::s32 effectNumber = -1;
    qe::s32 hitEffectType = 1;
    qe::s32 hitEffectNumber = 2;
    qe::math::Vector3 hitBack;
    qe::s64 spriteHandle = 0;  // a graph handle of the 2D screen, checked by the screen system
    SpriteTile tile;
};

// The head and the record kind that the issuing functions test.
struct AttackDescription : AttackCommon {
    enum Kind : qe::s32 { KindPlain = 0, KindSlash = 1, KindForward = 2, KindBomb = 3 };
    qe::s32 recordKind = KindPlain;
};

struct AttackPlain : AttackDescription {
    qe::math::Vector3 pos;
};

struct AttackSlash : AttackDescription {
    AttackSlash()
    {
        recordKind = KindSlash;
        attackType = 1;
    }
    qe::s32 joint = -1;
    float syncTime = 120.0f;
};

struct AttackForward : AttackDescription {
    AttackForward()
    {
        recordKind = KindForward;
        attackType = 2;
    }
    float rotY = 0.0f;
    float speed = 5.0f;
    float waitMove = 0.0f;
    qe::math::Vector3 center{0.0f, 50.0f, 0.0f};
    bool directHitback = false;
    float accelWait = 0.0f;
    float accel = 0.0f;
    float speedLimit = 100000.0f;
};

struct AttackBomb : AttackDescription {
    AttackBomb()
    {
        recordKind = KindBomb;
        attackType = 2;
    }
    float rotY = 0.0f;
    float rotX = 0.0f;
    float speed = 10.0f;
    float gravity = 1.0f;
    qe::math::Vector3 center{0.0f, 50.0f, 0.0f};
    bool worldSpace = false;
    bool eraseByWall = true;
};

QE_SCRIPT_TAG(SpriteTile);
QE_SCRIPT_TAG(AttackCollision);
QE_SCRIPT_TAG(AttackPlain);
QE_SCRIPT_TAG(AttackSlash);
QE_SCRIPT_TAG(AttackForward);
QE_SCRIPT_TAG(AttackBomb);
