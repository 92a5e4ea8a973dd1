// The play element of the job type "PointSpriteEmitter": a point-sprite
// emitter whose particles carry a short position history for particle trails.
#pragma once

#include "ModParticleDriver.h"
#include "qeEffect.h"
#include "qeModel.h"
#include "qePlayJob.h"
#include "qeShape.h"

#include <vector>

// One particle of a play emitter.
struct ParticlePlay : qe::render::effect::SpritePointElement {
    static constexpr int kHistoryCount = 5;
    struct HistoryEntry {
        qe::math::Vector3 position;
        qe::f32 interval = 0.0f;  // seconds between this entry and the newer one
    };

    // Every history entry becomes (position, 0).
    void resetHistory(const qe::math::Vector3& at);
    // The entries move one place back, the oldest is dropped, the new one goes in front.
    void pushHistory(const qe::math::Vector3& at, qe::f32 interval);

    qe::b32 alive = 0;
    qe::f32 life = 0.0f;  // seconds
    qe::f32 lifeTotal = 1.0f;
    qe::f32 sizeAtten = 1.0f;
    qe::math::Vector3 velocity{0.0f, 1.0f, 0.0f};
    qe::f32 speedAtten = 1.0f;
    HistoryEntry history[kHistoryCount];
    qe::f32 baseAlpha = 1.0f;
    qe::f32 fadeIn = 0.0f;
    qe::f32 fadeOut = 0.0f;
    qe::f32 rotationSpeed = 0.0f;
    qe::f32 tileFrame = 0.0f;
    qe::f32 tileFrameDelta = 0.0f;
    qe::f32 historyTimer = 0.0f;  // seconds since the last history entry
};

class TaskEmitterBase : public qe::play::TaskLocater {
public:
    static constexpr const char* JobTypeName = "PointSpriteEmitter";
    // The largest pool a play file may ask for.
    static constexpr qe::u32 kMaxParticleCount = 16384;

    TaskEmitterBase();
    ~TaskEmitterBase() override;

    static void listResourceKinds(std::vector<qe::play::JobTypeInfoAdapter::ResourceKind>& out);

    qe::b32 setResource(qe::resource::ResourceBase* resource) override;
    void onFinalRelease() override;
    void update() override;
    void render() override;

    qe::b32 setTexture(qe::resource::Texture* newTexture);
    // Empties the pool and makes one of count free particles (at most kMaxParticleCount).
    void allocateParticles(qe::u32 count);
    // Launches up to count particles from the matrix's origin.
    void emit(qe::u32 count, const qe::math::Matrix& m);
    // The driver's step of one particle over f frames; the driver passes the
    // history's capture time in whole microseconds.
    static void stepParticle(ParticlePlay* p, qe::f32 frames, qe::f32 gravity, qe::s32 captureMicroseconds);
    static qe::s32 toMicroseconds(qe::f32 seconds);

    bool hasLiveParticles() const { return !driver.liveList.empty(); }
    qe::math::Vector3 averageParticlePosition() const { return driver.averagePosition(); }
    const std::vector<ParticlePlay*>& liveParticles() const { return driver.liveList; }
    qe::u32 getPoolCapacity() const { return qe::u32(driver.capacity); }

    ModParticleDriverT<ParticlePlay> driver;
    qe::resource::Texture* texture = nullptr;                        // one reference held
    qe::render::effect::EffectParameter* effectParameter = nullptr;  // owned
    qe::render::ModTiledTexAnim* cellAnim = nullptr;                 // owned
    qe::u32 tileFrameCount = 1;
    qe::f32 gravity = 0.5f;
    qe::u32 blendMode = 2;
    qe::ColorFloat colorGlobal;
    qe::math::Vector3 particleDirection{0.0f, 1.0f, 0.0f};
    qe::ColorFloat particleColor0;
    qe::ColorFloat particleColor1;
    qe::f32 colorAppearRate = 0.5f;
    qe::f32 speedRange[2] = {10.0f, 15.0f};  // units per frame
    qe::f32 lifeRange[2] = {0.7f, 1.0f};     // seconds
    qe::f32 sizeRange[2] = {25.0f, 50.0f};
    qe::f32 positionRange[3] = {0.0f, 0.0f, 0.0f};  // birth circle: minimum and maximum radius
    qe::f32 angleCone[2] = {0.0f, 60.0f};           // degrees
    qe::f32 angleSide[2] = {0.0f, 360.0f};
    qe::f32 rotationInitial[2] = {0.0f, 360.0f};
    qe::f32 rotationRange[2] = {-10.0f, 10.0f};  // degrees per frame
    qe::f32 sizeAtten = 1.0f;
    qe::f32 speedAtten = 1.0f;
    qe::f32 alphaFadeIn = 0.1f;  // fractions of the life
    qe::f32 alphaFadeOut = 0.1f;
    qe::s32 tileFrameRange[2] = {0, 0};
    qe::f32 tileFrameDeltaRange[2] = {0.0f, 0.0f};  // cells per frame
    qe::u32 particleCountRange[2] = {1, 2};
    qe::u32 intervalRange[2] = {1, 1};  // frames
    qe::u32 interval = 1;
    qe::f32 timer = 0.0f;  // frames since the last burst
    qe::b32 enableKnocking = 0;
    qe::b32 knock = 0;
    qe::f32 trailCaptureTime = 0.0f;  // seconds, written by a particle trail child
    qe::b32 zTest = 1;
    qe::mathUtil::Sphere cullingSphere{qe::math::kVector3Zero, 300.0f};
    qe::b32 enableCullingUpdate = 0;
    qe::b32 enableCullingRender = 0;
    qe::b32 visible = 1;
    qe::b32 isRelativePos = 0;

private:
    void updateVisibility();
    void drawParticles();
    // With the play system's debug display on: the culling sphere and the
    // particles' history points.
    void drawPlayDebug();
    void drawCullingSphere(const qe::math::Matrix& world) const;
    void drawHistoryPoints(const qe::math::Matrix& world) const;
    void emitBursts(qe::f32 frames, const qe::math::Matrix& m);
    void launch(ParticlePlay& p, const qe::math::Vector3& origin, const qe::math::Vector3& axis,
                const qe::math::Matrix& m);
    void releaseOwned();
};

// min + rand() mod (max - min + 1) in unsigned arithmetic; exactly min when
// the span wraps to 0.
qe::u32 randomCount(const qe::u32 (&range)[2]);
