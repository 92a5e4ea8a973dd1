// TaskEffectLocater: a script-driven locator with four direction-particle
// drivers. Its script decides what the drivers emit (launchRandomDirLine) and
// where they draw (drawDirParticle); the task keeps them updated and can cull
// itself with a bounding sphere against the camera's frustum.
#pragma once

#include "ModParticleDriver.h"
#include "TaskParticleParam.h"
#include "TaskScript.h"
#include "qeShape.h"

class TaskEffectLocater : public TaskScriptT<qe::task::Locater, 4> {
public:
    static constexpr int kDriverCount = 4;

    TaskEffectLocater() = default;
    ~TaskEffectLocater() override;

    void update() override;
    void drawDebug() override;

    void callSetupProc() override { runSetupHook(this); }
    void callUpdateProc() override { runUpdateHook(this); }
    void callTermProc() override { runTermHook(this); }
    void callRenderProc() override { runRenderHook(this); }
    void bootThread(qe::b32& out, const char* name, int slot) override { out = runBootThread(name, slot, this); }

    // A fresh pool of count particles for driver 0..3. A driver outside that
    // range ("index over") or a count outside 0..65536 changes nothing.
    void initDriverDir(qe::s64 driver, qe::s64 count);
    // Sets the driver's gravity, then launches up to count particles from
    // random points of the line (centred on the locator) along the locator's
    // +Z axis spread by param's radius. A negative count launches until the
    // pool is empty.
    void launchRandomDirLine(qe::s64 driver, qe::s64 count, const qe::math::Vector3& line,
                             const ParamRandumParticle& param, float gravityValue);
    // Draws the driver's live particles through a resident effect slot.
    void drawDirParticle(qe::s64 driver, qe::s64 slot);

    void setEnableCulling(bool on) { cullingEnabled = on ? 1 : 0; }
    bool isVisible() const { return !cullingEnabled || visible; }
    void setCullingSphere(const qe::math::Vector3& centre, float radiusValue);
    void updateVisibility();

    // The driver, or null (reported "index over") outside 0..3.
    ModDirectionParticleDriver* getDriver(qe::s64 driver);

    ModDirectionParticleDriver drivers[kDriverCount];
    float gravity[kDriverCount] = {};
    qe::mathUtil::Sphere cullingSphere{{0.0f, 0.0f, 0.0f}, 500.0f};
    qe::b32 cullingEnabled = 0;
    qe::b32 visible = 1;
};

template <>
void defineScriptClass<TaskEffectLocater>();
