// The script classes of attacks: "TaskAttackBase", "TaskAttackFollowing",
// "TaskBulletBase" and "TaskAttackFound". Each class is flat and registers the
// five attack methods itself, then its own.
#include "SquirrelBindClass.h"
#include "TaskAttack.h"
#include "TaskAttackIssue.h"
#include "TaskBullet.h"
#include "missionFuncsBind.h"
#include "sysScriptAttack.h"
#include "sysScriptFinite.h"
#include "sysScriptValue.h"

namespace {

// Each wrapper takes the attack by reference as its first argument, so the binding calls it as a
// method of the script object; every bound class instantiates its own set for its own T.
template <class T>
struct AttackMethods {
    // isAlive gives a b32, so it is compared with 0 to hand scripts a plain bool.
    static bool isActive(T& attack) { return attack.isAlive() != 0; }
    // Sizes that are not finite are refused: the collision stays as it is.
    static void setCollisionSphere(T& attack, float radius)
    {
        // The name passed to acceptFinite identifies which script call the check belongs to; the
        // cylinder form checks both numbers, so one bad value leaves radius and length unchanged.
        if (acceptFinite("setCollisionSphere", radius)) attack.setCollisionSphere(radius);
    }
    static void setCollisionCylinder(T& attack, float radius, float length)
    {
        if (acceptFinite("setCollisionCylinder", radius, length)) attack.setCollisionCylinder(radius, length);
    }
    static int getHitCharacterCount(T& attack) { return attack.getHitCharacterCount(); }
    // The pointer goes out wrapped in a TaskRef, so the script holds a reference to the hit
    // character and not the character itself.
    static TaskRef<TaskCharacter> getHitCharacter(T& attack, int index) { return {attack.getHitCharacter(index)}; }
};

void setVelocity(TaskBulletBase& bullet, const script::Vec3& velocity)
{
    // TaskBulletBase::setVelocity checks the three components again, so a non-finite vector leaves
    // the velocity as it was along either path.
    if (acceptFinite("setVelocity", velocity)) bullet.setVelocity(velocity);
}
void setEffectColor(TaskBulletBase& bullet, const script::ColorFloat& colour) { bullet.effectColor = colour; }
void setHitEffectSize(TaskBulletBase& bullet, float size)
{
    // Negative sizes are dropped without a report: -5 leaves hitEffectSize unchanged.
    if (acceptFinite("setHitEffectSize", size) && size >= 0.0f) bullet.hitEffectSize = size;
}
void setSubAttack(TaskAttackFound& attack, AttackPlain plain, AttackCollision collision)
{
    // Unlike the collision setters, these records are not refused; cleanFinite makes each
    // non-finite number 0 in the by-value copies.
    cleanFinite("setSubAttack", plain, collision);
    attack.setSubAttack(plain, collision);
}

template <class T>
void bindAttackMethods(SQClassDef<T>& def)
{
    using M = AttackMethods<T>;
    def.func(&M::isActive, "isActive")
        .func(&M::setCollisionSphere, "setCollisionSphere")
        .func(&M::setCollisionCylinder, "setCollisionCylinder")
        .func(&M::getHitCharacterCount, "getHitCharacterCount")
        .func(&M::getHitCharacter, "getHitCharacter");
}

}  // namespace

template <>
struct ScriptClassName<TaskAttackBase> {
    static constexpr const char* value = "TaskAttackBase";
};
template <>
struct ScriptClassName<TaskAttackFollowing> {
    static constexpr const char* value = "TaskAttackFollowing";
};
template <>
struct ScriptClassName<TaskBulletBase> {
    static constexpr const char* value = "TaskBulletBase";
};
template <>
struct ScriptClassName<TaskAttackFound> {
    static constexpr const char* value = "TaskAttackFound";
};

template <>
void defineScriptClass<TaskAttackBase>()
{
    // No script base class is declared, so each definition binds the five shared methods itself
    // before its own.
    SQClassDef<TaskAttackBase> def(ScriptClassName<TaskAttackBase>::value);
    bindAttackMethods(def);
}

template <>
void defineScriptClass<TaskAttackFollowing>()
{
    SQClassDef<TaskAttackFollowing> def(ScriptClassName<TaskAttackFollowing>::value);
    bindAttackMethods(def);
}

template <>
void defineScriptClass<TaskBulletBase>()
{
    SQClassDef<TaskBulletBase> def(ScriptClassName<TaskBulletBase>::value);
    bindAttackMethods(def);
    def.func(&setVelocity, "setVelocity").func(&setEffectColor, "setEffectColor").func(&setHitEffectSize, "setHitEffectSize");
}

template <>
void defineScriptClass<TaskAttackFound>()
{
    SQClassDef<TaskAttackFound> def(ScriptClassName<TaskAttackFound>::value);
    bindAttackMethods(def);
    // Only this class offers setSubAttack.
    def.func(&setSubAttack, "setSubAttack");
}
