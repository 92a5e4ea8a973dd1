/*
 * Implements a script-driven locator task that owns four direction-particle pools and exposes them
 * to Squirrel scripts. Scripts size a pool with initDriverDir, fill it with launchRandomDirLine
 * and draw it into a resident effect slot with drawDirParticle. Each update runs the base task
 * update, decides visibility from an optional culling sphere, then steps each pool with its own
 * gravity. Driver and slot indices are checked at each entry point, and the getPosElem and
 * drawDirParticle wrappers throw SquirrelError for out-of-range indices. The last part binds the
 * wrappers under the script class name TaskEffectLocater.
 */
#include "TaskEffectLocater.h"

#include "EffectZo.h"
#include "SquirrelBindClass.h"
#include "SysSettings.h"
#include "qeRenderRequest.h"
#include "sysScriptValue.h"

using qe::math::Matrix;
using qe::math::Vector3;

TaskEffectLocater::~TaskEffectLocater()
{
    // Each pool is cleared when the task is destroyed.
    for (ModDirectionParticleDriver& driver : drivers) driver.clear();
}

ModDirectionParticleDriver* TaskEffectLocater::getDriver(qe::s64 driver)
{
    // QE_CHECK reports "index over" and the caller gets null, which every method here treats as
    // "do nothing".
    if (!QE_CHECK(driver >= 0 && driver < kDriverCount, "index over")) return nullptr;
    return &drivers[driver];
}

void TaskEffectLocater::initDriverDir(qe::s64 driver, qe::s64 count)
{
    if (ModDirectionParticleDriver* target = getDriver(driver)) target->allocate(count);
}

void TaskEffectLocater::launchRandomDirLine(qe::s64 driver, qe::s64 count, const Vector3& line,
                                            const ParamRandumParticle& param, float gravityValue)
{
    ModDirectionParticleDriver* target = getDriver(driver);
    if (!target) return;
    Matrix frame;
    // Only the locator's rotation orients the launches, and the start point comes from its own
    // translation, not from the world matrix.
    frame.fromQuat(transform.rotation);
    const Vector3 position = transform.translation;
    // The gravity is stored even when no particle is taken, and it stays in force for every later
    // update of this driver.
    gravity[driver] = gravityValue;
    // Compared unsigned, as the count always was: a negative count empties the pool.
    const qe::u64 wanted = static_cast<qe::u64>(count);
    for (qe::u64 launched = 0; launched < wanted; ++launched) {
        auto* particle = static_cast<ParticleEffectDirection*>(target->take());
        // take answers null once the pool has no free particle, which ends the burst early.
        if (!particle) return;
        const float speed = particle::randomBetween(param.speed0, param.speed1);
        const float life = particle::randomBetween(param.life0, param.life1);
        const float along = particle::randomBetween(0.0f, 1.0f);
        // along picks a point on a segment centred on the locator. With line (10,0,0), along 0
        // gives position-(5,0,0), 0.5 gives the position itself and 1 gives position+(5,0,0).
        const Vector3 from = position - line * 0.5f + line * along;
        particle->launchCone(from, frame, param.radius, life, param.atten, speed);
        const float shade = particle::randomBetween(0.0f, 1.0f);
        const float fade = particle::randomBetween(0.0f, 1.0f);
        // One shade value drives red, green and blue together, so the colour moves along the
        // straight line from color0 to color1. Alpha uses its own random fade.
        particle->color.r = param.color0.r + (param.color1.r - param.color0.r) * shade;
        particle->color.g = param.color0.g + (param.color1.g - param.color0.g) * shade;
        particle->color.b = param.color0.b + (param.color1.b - param.color0.b) * shade;
        particle->color.a = param.color0.a + (param.color1.a - param.color0.a) * fade;
        particle->size = particle::randomBetween(param.size0, param.size1);
    }
}

void TaskEffectLocater::drawDirParticle(qe::s64 driver, qe::s64 slot)
{
    ModDirectionParticleDriver* target = getDriver(driver);
    if (!target) return;
    // The slot is checked here too, reporting instead of throwing, for callers that do not go
    // through the script wrapper.
    if (!QE_CHECK(slot >= 0 && slot < EffectZo::kSlotCount, "エフェクトスロットが範囲外:%lld",
                  static_cast<long long>(slot))) {
        return;
    }
    target->render(static_cast<int>(slot));
}

void TaskEffectLocater::setCullingSphere(const Vector3& centre, float radiusValue)
{
    cullingSphere.center = centre;
    cullingSphere.radius = radiusValue;
}

void TaskEffectLocater::updateVisibility()
{
    // Without culling the locator is always visible.
    if (!cullingEnabled) {
        visible = 1;
        return;
    }
    Vector3 centre = cullingSphere.center;
    // The sphere's centre is given in the locator's space and is moved into the world before the
    // test.
    centre.transformCoord(worldMatrix);
    const EffectZo* effects = EffectZo::getInstance();
    // A missing EffectZo counts as in view and missing render settings count as effects on, so
    // only a present system can hide the locator. Both tests must pass.
    const bool inView = !effects || effects->isSphereVisible(centre, cullingSphere.radius);
    const RenderSettings* settings = getRenderSettings();
    const bool effectsOn = !settings || settings->EnvEffect != 0;
    visible = inView && effectsOn ? 1 : 0;
}

void TaskEffectLocater::update()
{
    // The base update runs before visibility is judged and before the drivers step.
    TaskScriptT::update();
    updateVisibility();
    // A culled locator's particles stand still until it is seen again.
    if (cullingEnabled && !visible) return;
    const float dt = getDeltaTime();
    // Each driver steps with the frame time and the gravity last set for it by
    // launchRandomDirLine, which is 0 until then.
    for (int i = 0; i < kDriverCount; ++i) drivers[i].update(dt, gravity[i]);
}

void TaskEffectLocater::drawDebug()
{
    // Drawn only for the renderer's current locater and only with culling on. It shows one ring of
    // the sphere per axis around its world centre, and one line per axis through the locator's
    // position reaching cullingRadius either side.
    if (qe::render::getCurrentLocater() == this && cullingEnabled) {
        Vector3 centre = cullingSphere.center;
        centre.transformCoord(worldMatrix);
        const qe::Color colour(0xff00ffffu);
        for (int axis = 0; axis < 3; ++axis) {
            qe::render::requestRing(centre, axis, cullingSphere.radius, colour, 0.2f, 0x10003u, 1);
            Vector3 low = transform.translation;
            Vector3 high = transform.translation;
            (&low.x)[axis] -= cullingRadius;
            (&high.x)[axis] += cullingRadius;
            qe::render::requestLine3D(low, high, colour, 1);
        }
    }
    // The base locator's debug shapes are drawn in every case.
    Locater::drawDebug();
}

// ---------------------------------------------------------------- script class

namespace {

// The object ID is narrowed to int for the script.
int getID(TaskEffectLocater& task) { return static_cast<int>(task.Object::getID()); }
void kill(TaskEffectLocater& task) { task.kill(); }
Vector3 getPos(TaskEffectLocater& task) { return *task.getPos(); }
float getPosElem(TaskEffectLocater& task, SQInteger index)
{
    // Indices 0, 1 and 2 read x, y and z; any other index throws instead of reading past the
    // vector.
    if (index < 0 || index > 2) throw SquirrelError("getPosElem: index out of range");
    return (&task.getPos()->x)[index];
}
void setPos(TaskEffectLocater& task, const Vector3& position) { task.setPos(position); }
void addPos(TaskEffectLocater& task, const Vector3& offset) { task.addPos(offset); }
qe::math::QUATERNION getQuat(TaskEffectLocater& task) { return *task.getQuat(); }
void setQuat(TaskEffectLocater& task, const qe::math::QUATERNION& rotation) { task.setQuat(rotation); }
void initDriverDir(TaskEffectLocater& task, SQInteger driver, SQInteger count) { task.initDriverDir(driver, count); }
void launchRandomDirLine(TaskEffectLocater& task, SQInteger driver, SQInteger count, const Vector3& line,
                         const ParamRandumParticle& param, float gravity)
{
    task.launchRandomDirLine(driver, count, line, param, gravity);
}
// A slot that cannot take the particles is a script error, not a report per frame.
void drawDirParticle(TaskEffectLocater& task, SQInteger driver, SQInteger slot)
{
    // The slot's effect type is checked only when EffectZo exists; without it the call goes
    // straight through to the task.
    if (slot < 0 || slot >= EffectZo::kSlotCount) throw SquirrelError("drawDirParticle: slot out of range");
    const EffectZo* effects = EffectZo::getInstance();
    if (effects && effects->slots[slot].effectType != qe::render::effect::EffectSpritePoint) {
        throw SquirrelError("drawDirParticle: the slot does not hold point sprites");
    }
    task.drawDirParticle(driver, slot);
}
void setEnableCulling(TaskEffectLocater& task, bool on) { task.setEnableCulling(on); }
bool isVisible(TaskEffectLocater& task) { return task.isVisible(); }
void setCullingSphere(TaskEffectLocater& task, const Vector3& centre, float radius)
{
    task.setCullingSphere(centre, radius);
}

}  // namespace

template <>
struct ScriptClassName<TaskEffectLocater> {
    // The name under which scripts see the class.
    static constexpr const char* value = "TaskEffectLocater";
};

template <>
struct MethodList<TaskEffectLocater> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // Each script method name maps to the wrapper of the same name above, called on a
        // TaskEffectLocater instance.
        def.func(&getID, "getID")
            .func(&kill, "kill")
            .func(&initDriverDir, "initDriverDir")
            .func(&launchRandomDirLine, "launchRandomDirLine")
            .func(&drawDirParticle, "drawDirParticle")
            .func(&getPos, "getPos")
            .func(&getPosElem, "getPosElem")
            .func(&setPos, "setPos")
            .func(&addPos, "addPos")
            .func(&getQuat, "getQuat")
            .func(&setQuat, "setQuat")
            .func(&setEnableCulling, "setEnableCulling")
            .func(&isVisible, "isVisible")
            .func(&setCullingSphere, "setCullingSphere");
    }
};

template <>
void defineScriptClass<TaskEffectLocater>()
{
    // Builds the class definition under its script name and binds the method list to it.
    SQClassDef<TaskEffectLocater> def(ScriptClassName<TaskEffectLocater>::value);
    bindMethods<TaskEffectLocater, TaskEffectLocater>(def);
}
