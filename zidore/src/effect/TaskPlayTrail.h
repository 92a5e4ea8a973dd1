// The play elements that draw ribbons: "TrailParticle", one ribbon behind
// every particle of its parent emitter, and "TrailLocator", the recorded
// path of its own position or of a joint of the model it hangs under.
#pragma once

#include "TaskPlayElement.h"

#include <vector>

class TaskEmitterBase;

class TaskPlayTrailBase : public TaskPlayTextureBase {
public:
    // Division counts a play file may ask for.
    static constexpr qe::u32 kMinDivisionCount = 1;
    static constexpr qe::u32 kMaxDivisionCount = 64;

    TaskPlayTrailBase();
    ~TaskPlayTrailBase() override;

    void onFinalRelease() override;
    qe::b32 setTexture(qe::resource::Texture* newTexture) override;

    // The point between p0 (t = 0) and p1 (t = 1) of the Catmull-Rom spline
    // through the four points.
    static qe::math::Vector3 catmullRom(const qe::math::Vector3& pm1, const qe::math::Vector3& p0,
                                        const qe::math::Vector3& p1, const qe::math::Vector3& p2, qe::f32 t);
    // The unit vector from the current camera's target to its eye; (0, 0, 1) without a camera.
    static qe::math::Vector3 cameraDirection();

    // The setters of the shared properties, with the bounds of play files.
    void setDivisionCount(qe::u32 count);
    // A trail time that is not a positive finite number is refused (warned once).
    bool setTrailTime(qe::f32 seconds);
    void setColor(const qe::f32 (&rgba)[4]);
    void setDepthTest(qe::b32 on);
    qe::b32 getDepthTest() const;

    qe::f32 trailTime = 0.2f;
    qe::f32 trailWidth = 1.0f;
    qe::u32 divisionCount = 10;
    qe::render::effect::EffectParameter* effectParameter = nullptr;  // owned
    qe::f32 color[4] = {1.0f, 1.0f, 1.0f, 1.0f};

protected:
    // A positive finite number of seconds, else a warning once per task and false.
    bool acceptSeconds(qe::f32 value, const char* what);
    qe::render::effect::TagEffect* requestQuadTag() const;

private:
    bool warnedSeconds_ = false;
};

class TaskPlayTrailParticle : public TaskPlayTrailBase {
public:
    static constexpr const char* JobTypeName = "TrailParticle";

    TaskPlayTrailParticle();

    qe::b32 setup() override;
    void lateUpdate() override;
    void render() override;

    TaskEmitterBase* getParentEmitter() const { return parentEmitter.get(); }

    qe::WeakRef<TaskEmitterBase> parentEmitter;
    qe::b32 particleColorRGB = 0;
    qe::b32 particleColorA = 1;

private:
    struct StripPoint {
        qe::math::Vector3 position;
        qe::f32 distance;
    };
    // The sampled points of one particle's ribbon, appended to strip_.
    void sampleStrip(const struct ParticlePlay& particle);
    void appendStripElements(qe::render::effect::TagEffect* tag, const struct ParticlePlay& particle,
                             const qe::math::Vector3& camera) const;

    std::vector<StripPoint> strip_;  // reused from frame to frame
};

struct TrailCapturePoint {
    qe::math::Vector3 edgeA;
    qe::math::Vector3 edgeB;
    qe::f32 interval = 0.0f;  // seconds between this capture and the one before it
};

class TaskPlayTrailLocator : public TaskPlayTrailBase {
public:
    static constexpr const char* JobTypeName = "TrailLocator";
    static constexpr qe::u32 kMinRingSize = 3;
    static constexpr qe::u32 kMaxRingSize = 4096;

    TaskPlayTrailLocator();

    void update() override { drawDebug(); }
    void postCollision() override { capture(); }
    void render() override;

    // trunc(trailTime / (1 / captureRate)) + 3 within 3..4096; NaN gives 3.
    static qe::u32 ringSizeFor(qe::f32 trailTime, qe::f32 captureRate);
    // The trail setters: refuse what is not a positive finite number, resize the ring.
    void setTrailTimeAndResize(qe::f32 seconds);
    void setCaptureRate(qe::f32 rate);

    void capture();
    // Point k counted from the newest (0 = newest).
    TrailCapturePoint getPoint(qe::u32 k) const;
    TrailCapturePoint makePoint(const qe::math::Matrix& m, const qe::math::Matrix& previous, qe::f32 interval) const;

    std::vector<TrailCapturePoint> captureRing;
    qe::u32 head = 1;
    qe::u32 capturedCount = 0;
    TrailCapturePoint currentPoint;
    qe::f32 sinceCapture = 0.0f;
    qe::math::Matrix previousMatrix;
    qe::f32 captureRate = 20.0f;
    qe::b32 isBillboard = 1;
    qe::b32 trailJoint = 0;
    qe::s32 jointNumber = -1;
    qe::math::Vector3 jointOffset;
    qe::math::Vector3 trailVector{0.0f, 100.0f, 0.0f};
    qe::b32 enableTrail = 1;

private:
    struct Sample {
        qe::math::Vector3 edgeA;
        qe::math::Vector3 edgeB;
        qe::f32 u;
    };
    void resizeRing();
    qe::math::Matrix trailMatrix();

    std::vector<Sample> samples_;  // reused from frame to frame
};
