// Particles and their drivers, the effect locator's launches and checks, and
// the blade trail's sub-steps, without a renderer.
#include "EffectZo.h"
#include "ModParticleDriver.h"
#include "ModTrail.h"
#include "d3dx9.h"
#include "TaskEffectLocater.h"
#include "TaskEffectTexAnim.h"
#include "TaskFinishEffect.h"
#include "SysSettings.h"
#include "qeDebug.h"
#include "zidore.h"
#include "qeRandom.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using qe::math::Vector3;

constexpr float kFrame = 1.0f / 60.0f;

// ---------------------------------------------------------------- particle steps

TEST(ParticleSteps, MoveAgeAndDieByTheirRules)
{
    // Unit attenuation and no gravity: a straight line at constant speed,
    // alpha kept, dead at the first update after the life has run out.
    ParticleEffectDirection straight;
    straight.launch(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.5f, 0.0f, -2.0f), 0.1f, 1.0f);
    straight.color.a = 0.7f;
    int steps = 0;
    while (straight.alive && steps < 100) {
        straight.update(kFrame, 0.0f);
        if (straight.alive) ++steps;
    }
    EXPECT_EQ(6, steps);  // 0.1 s of 1/60 s frames
    EXPECT_NEAR(1.0f + 0.5f * 6, straight.position.x, 1e-4f);
    EXPECT_NEAR(3.0f - 2.0f * 6, straight.position.z, 1e-4f);
    EXPECT_FLOAT_EQ(0.7f, straight.color.a);

    // Gravity acts after the move: the first frame does not fall yet.
    ParticleEffectDirection falling;
    falling.launch(Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f), 1.0f, 1.0f);
    falling.update(kFrame, 2.0f);
    EXPECT_FLOAT_EQ(10.0f, falling.position.y);
    EXPECT_FLOAT_EQ(-2.0f, falling.velocity.y);
    falling.update(kFrame, 2.0f);
    EXPECT_FLOAT_EQ(8.0f, falling.position.y);

    // Damping applies per 1/60 s frame whatever the frame time.
    ParticleEffectDirection damped;
    damped.launch(Vector3(), Vector3(0.0f, 0.0f, 10.0f), 1.0f, 0.5f);
    damped.update(2 * kFrame, 0.0f);
    EXPECT_NEAR(2.5f, damped.velocity.z, 1e-5f);
    EXPECT_NEAR(0.25f, damped.color.a, 1e-5f);

    // A spin about the vertical axis has no radius: it stays at the centre.
    qe::srand(7);
    ParticleSpin spin;
    spin.start(Vector3(5.0f, 6.0f, 7.0f), Vector3(0.0f, 1.0f, 0.0f), 0.1f, 40.0f, 1.0f);
    for (int i = 0; i < 5; ++i) spin.update(kFrame, 100.0f);
    EXPECT_NEAR(0.0f, (spin.position - Vector3(5.0f, 6.0f, 7.0f)).length(), 1e-5f);
    // About a horizontal axis it keeps its radius.
    ParticleSpin orbit;
    orbit.start(Vector3(), Vector3(1.0f, 0.0f, 0.0f), 0.2f, 40.0f, 1.0f);
    for (int i = 0; i < 5; ++i) orbit.update(kFrame, 0.0f);
    EXPECT_NEAR(40.0f, orbit.position.length(), 1e-3f);

    // A radiation particle respawns its count at the centre, then dies.
    ParticleEffectRadiation burst;
    burst.respawnCount = 2;
    burst.life = 0.0f;
    const Vector3 centre(100.0f, 0.0f, 0.0f);
    int respawns = 0;
    for (int frame = 0; frame < 10000 && burst.alive; ++frame) {
        const float lifeBefore = burst.life;
        burst.advance(kFrame, centre);
        if (burst.alive && lifeBefore <= particle::kEpsilon) {
            ++respawns;
            EXPECT_EQ(centre.x, burst.position.x);
        }
    }
    EXPECT_EQ(2, respawns);
    EXPECT_FALSE(burst.alive);
}

// ---------------------------------------------------------------- drivers

// Launch directions (heal spark axes, spread launches) are the forward axis
// turned by the two rotation matrices: the short way must give their floats to
// the bit, signs of zero included, at the ends of the ranges and in between.
TEST(ParticleSteps, TurnedForwardIsTheMatrixProductsFloats)
{
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    std::vector<std::pair<float, float>> angles = {
        {0.0f, 0.0f},       {-0.0f, 0.0f},     {particle::kPi, 0.0f},      {0.0f, particle::kPi},
        {1.5707964f, 0.0f}, {-1.5707964f, 1.5707964f}, {particle::kPi, particle::kTwoPi}, {-3.0f, 4.5f},
    };
    qe::srand(77);
    for (int i = 0; i < 200; ++i) {
        angles.emplace_back(particle::randomBetween(0.0f, particle::kPi), particle::randomBetween(0.0f, particle::kTwoPi));
    }
    for (const auto& [pitch, yaw] : angles) {
        qe::math::Matrix pitchMatrix;
        qe::math::Matrix yawMatrix;
        d3dx::D3DXMatrixRotationX(&pitchMatrix, pitch);
        d3dx::D3DXMatrixRotationY(&yawMatrix, yaw);
        Vector3 expected = qe::math::AXIS_Z;
        expected.transformNormal(pitchMatrix * yawMatrix);
        const Vector3 turned = particle::turnedForward(pitch, yaw);
        EXPECT_EQ(bits(expected.x), bits(turned.x)) << "pitch " << pitch << ", yaw " << yaw;
        EXPECT_EQ(bits(expected.y), bits(turned.y)) << "pitch " << pitch << ", yaw " << yaw;
        EXPECT_EQ(bits(expected.z), bits(turned.z)) << "pitch " << pitch << ", yaw " << yaw;
    }
}

TEST(ParticleDriver, TakeAndKillKeepEveryParticleInOneList)
{
    qe::srand(99);
    ModDirectionParticleDriver driver;
    ASSERT_TRUE(driver.allocate(64));
    for (int round = 0; round < 500; ++round) {
        const int takes = qe::rand() % 8;
        for (int i = 0; i < takes; ++i) {
            if (ParticleElementBase* particle = driver.take()) {
                static_cast<ParticleEffectDirection*>(particle)->launch(Vector3(), Vector3(), 1.0f, 1.0f);
            }
        }
        for (ParticleElementBase* particle : driver.getLiveList()) {
            if (qe::rand() % 3 == 0) particle->life = 0.0f;
        }
        driver.update(kFrame, 0.0f);
        ASSERT_EQ(64u, driver.freeCount() + driver.liveCount()) << "round " << round;
    }
    for (ParticleElementBase* particle : driver.getLiveList()) EXPECT_TRUE(particle->alive);
    // Drained, the live list holds each of the 64 once; an empty free list gives none.
    while (driver.take()) {}
    EXPECT_EQ(nullptr, driver.take());
    const std::set<const ParticleElementBase*> all(driver.getLiveList().begin(), driver.getLiveList().end());
    EXPECT_EQ(64u, all.size());
}

TEST(ParticleDriver, RefusedCountsKeepTheOldPool)
{
    qe::diag::Capture capture;
    ModDirectionParticleDriver driver;
    ASSERT_TRUE(driver.allocate(8));
    ParticleElementBase* flying = driver.take();
    const qe::s64 refused[] = {-1, 65537, std::numeric_limits<qe::s64>::max(), std::numeric_limits<qe::s64>::min()};
    for (const qe::s64 count : refused) {
        EXPECT_FALSE(driver.allocate(count)) << count;
        EXPECT_EQ(8, driver.getCapacity()) << count;
        ASSERT_EQ(1u, driver.liveCount()) << count;
        EXPECT_EQ(flying, driver.getLiveList()[0]) << count;
        EXPECT_EQ(7u, driver.freeCount()) << count;
    }
    EXPECT_EQ(std::size(refused), capture.failedChecks().size());
    flying->life = 1.0f;  // still the pool's own memory
    EXPECT_TRUE(driver.allocate(0));
    EXPECT_EQ(0u, driver.freeCount() + driver.liveCount());
}

struct Spark {
    qe::b32 alive = 1;
    int steps = 0;
    Vector3 position;
};

void stepSpark(Spark* spark, float, float, int limit)
{
    if (++spark->steps >= limit) spark->alive = 0;
}

TEST(ParticleDriver, TemplateDriverNeedsItsUpdateFunction)
{
    qe::diag::Capture capture;
    ModParticleDriverT<Spark> broken(nullptr);
    EXPECT_EQ(1u, capture.failedChecks().size());
    EXPECT_FALSE(broken.allocate(4));
    EXPECT_EQ(nullptr, broken.take());
    broken.update(0.0f, 0.0f, 0);  // nothing to call, nothing called

    ModParticleDriverT<Spark> driver(&stepSpark);
    ASSERT_TRUE(driver.allocate(3));
    for (int i = 0; i < 3; ++i) ASSERT_NE(nullptr, driver.take());
    EXPECT_EQ(nullptr, driver.take());
    driver.update(0.0f, 0.0f, 2);
    EXPECT_EQ(3u, driver.getLiveList().size());
    driver.update(0.0f, 0.0f, 2);
    EXPECT_EQ(0u, driver.getLiveList().size());
    EXPECT_EQ(3u, driver.freeCount());
}

// An orbiting spark stepped the long way, through the quaternion and matrix
// operations: the heal sparks must land on the very same floats.
struct OrbitReference {
    explicit OrbitReference(const ParticleSpin& spark)
        : axis(spark.axis), spinRate(spark.spinRate), offset(spark.offset), spin(spark.spin),
          centre(spark.centre), life(spark.life), atten(spark.atten), alpha(spark.color.a)
    {
    }

    void update(float dt)
    {
        if (life <= particle::kEpsilon) {
            alive = false;
            return;
        }
        const float frames = dt / kFrame;
        qe::math::QUATERNION step;
        step.rotationAxis(axis, frames * spinRate);
        spin = qe::math::QUATERNION::Multiply(spin, step);
        spin.normalize();
        qe::math::Matrix turn;
        turn.fromQuat(spin);
        Vector3 turned = offset;
        turned.transformNormal(turn);
        position = centre + turned;
        alpha *= std::pow(atten, frames);
        life -= dt;
    }

    Vector3 axis;
    float spinRate;
    Vector3 offset;
    qe::math::QUATERNION spin;
    Vector3 centre;
    float life;
    float atten;
    float alpha;
    Vector3 position;
    bool alive = true;
};

TEST(ParticleDriver, HealSparksOrbitExactlyAsTheQuaternionStepsGo)
{
    qe::srand(2024);
    ModParticleHeal driver;
    ASSERT_TRUE(driver.allocate(50));
    std::map<ParticleElementBase*, OrbitReference> references;
    const float frameTimes[] = {kFrame, 2 * kFrame, 0.01f, 0.05f, kFrame};
    for (int frame = 0; frame < 120; ++frame) {
        const Vector3 centre(10.0f * frame, 80.0f, -3.0f * frame);
        driver.emit(centre, 20.0f, frame % 2 ? 40.0f : 100.0f, qe::ColorFloat(0.6f, 1.0f, 1.0f, 0.3f));
        for (ParticleElementBase* element : driver.getLiveList()) {
            if (references.count(element)) continue;
            auto& spark = static_cast<ParticleSpin&>(*element);
            // Some sparks fade at their own rate, some turn about the vertical.
            if (references.size() % 5 == 1) spark.atten = 0.5f;
            if (references.size() % 7 == 2) spark.axis = Vector3(0.0f, 3.0f, 0.0f);
            references.emplace(element, OrbitReference(spark));
        }
        if (frame == 60) {
            // Sparks whose axis is turned in flight follow the new axis.
            int turned = 0;
            for (auto& [element, reference] : references) {
                if (++turned % 3 != 0) continue;
                reference.axis = Vector3(1.0f, 2.0f, -3.0f);
                static_cast<ParticleSpin*>(element)->axis = reference.axis;
            }
        }
        const float dt = frameTimes[frame % std::size(frameTimes)];
        driver.update(dt, 9.8f);
        for (auto& [element, reference] : references) {
            if (!reference.alive) continue;
            reference.update(dt);
            const auto& spark = static_cast<const ParticleSpin&>(*element);
            ASSERT_EQ(reference.alive, static_cast<bool>(spark.alive)) << "frame " << frame;
            if (!reference.alive) continue;
            ASSERT_EQ(reference.position.x, spark.position.x) << "frame " << frame;
            ASSERT_EQ(reference.position.y, spark.position.y) << "frame " << frame;
            ASSERT_EQ(reference.position.z, spark.position.z) << "frame " << frame;
            ASSERT_EQ(reference.alpha, spark.color.a) << "frame " << frame;
            ASSERT_EQ(reference.life, spark.life) << "frame " << frame;
        }
        // A spark that died goes back to the pool and may be launched anew.
        std::erase_if(references, [](const auto& entry) { return !entry.second.alive; });
    }
}

// ---------------------------------------------------------------- effect locator

ParamRandumParticle sparkParam()
{
    ParamRandumParticle param;
    param.color0 = qe::ColorFloat(1.0f, 0.5f, 0.0f, 1.0f);
    param.color1 = qe::ColorFloat(0.0f, 0.5f, 1.0f, 0.5f);
    param.radius = 0.3f;
    param.atten = 0.98f;
    param.life0 = 0.5f;
    param.life1 = 1.5f;
    param.speed0 = 2.0f;
    param.speed1 = 4.0f;
    param.size0 = 10.0f;
    param.size1 = 30.0f;
    return param;
}

TEST(EffectLocater, LaunchDrawsItsRandomNumbersInOrder)
{
    auto* locater = new TaskEffectLocater();
    locater->transform.translation = Vector3(100.0f, 50.0f, -20.0f);
    locater->transform.rotation.rotationAxis(qe::math::AXIS_Y, 1.5707964f);
    locater->initDriverDir(2, 4);
    qe::srand(2024);
    locater->launchRandomDirLine(2, 2, Vector3(40.0f, 0.0f, 0.0f), sparkParam(), 0.25f);
    EXPECT_EQ(0.25f, locater->gravity[2]);
    const auto& live = locater->drivers[2].getLiveList();
    ASSERT_EQ(2u, live.size());
    struct Golden {
        float px, vx, vy, vz, life, r, a, size;
    };
    // Seed 2024: speed, life, point, cone angle, colour, alpha, size.
    const Golden golden[] = {
        {82.989593f, 2.3043137f, 0.38136818f, 0.57658117f, 0.63861507f, 0.62349315f, 0.54768517f, 20.077212f},
        {87.318339f, 2.2501186f, 0.17942213f, -0.65075397f, 0.69986572f, 0.42176580f, 0.75019074f, 10.701315f},
    };
    for (std::size_t i = 0; i < live.size(); ++i) {
        const auto& particle = *static_cast<const ParticleEffectDirection*>(live[i]);
        const Golden& expected = golden[i];
        EXPECT_NEAR(expected.px, particle.position.x, 1e-3f) << i;
        EXPECT_FLOAT_EQ(50.0f, particle.position.y) << i;
        EXPECT_NEAR(expected.vx, particle.velocity.x, 1e-5f) << i;
        EXPECT_NEAR(expected.vy, particle.velocity.y, 1e-5f) << i;
        EXPECT_NEAR(expected.vz, particle.velocity.z, 1e-5f) << i;
        EXPECT_NEAR(expected.life, particle.life, 1e-6f) << i;
        EXPECT_NEAR(expected.r, particle.color.r, 1e-6f) << i;
        EXPECT_FLOAT_EQ(0.5f, particle.color.g) << i;
        EXPECT_NEAR(expected.a, particle.color.a, 1e-6f) << i;
        EXPECT_NEAR(expected.size, particle.size, 1e-4f) << i;
        EXPECT_FLOAT_EQ(0.98f, particle.atten) << i;
    }
    locater->release();
}

TEST(EffectLocater, DriverIndicesAndCountsAreChecked)
{
    qe::diag::Capture capture;
    auto* locater = new TaskEffectLocater();
    const ParamRandumParticle param = sparkParam();
    struct Case {
        qe::s64 driver;
        bool refused;
    };
    const Case cases[] = {{-1, true}, {4, true}, {(qe::s64(1) << 32) + 1, true}, {0, false}, {3, false}};
    for (const Case& test : cases) {
        capture.clear();
        locater->initDriverDir(test.driver, 5);
        locater->launchRandomDirLine(test.driver, 3, Vector3(), param, 9.0f);
        locater->drawDirParticle(test.driver, 0);
        const std::vector<std::string> expected =
            test.refused ? std::vector<std::string>{"index over", "index over", "index over"} : std::vector<std::string>{};
        EXPECT_EQ(expected, capture.failedChecks()) << test.driver;
    }
    EXPECT_EQ((std::vector<float>{9.0f, 0.0f, 0.0f, 9.0f}),
              std::vector<float>(std::begin(locater->gravity), std::end(locater->gravity)));

    // More asked than free launches what is free; 0 only sets the gravity; a
    // negative count empties the pool.
    locater->initDriverDir(1, 4);
    locater->launchRandomDirLine(1, 10, Vector3(), param, 0.0f);
    EXPECT_EQ(4u, locater->drivers[1].liveCount());
    locater->initDriverDir(1, 50);
    locater->initDriverDir(1, 50);
    EXPECT_EQ(50u, locater->drivers[1].freeCount());
    locater->launchRandomDirLine(1, 0, Vector3(), param, 0.5f);
    EXPECT_EQ(0u, locater->drivers[1].liveCount());
    EXPECT_EQ(0.5f, locater->gravity[1]);
    locater->launchRandomDirLine(1, -1, Vector3(), param, 0.5f);
    EXPECT_EQ(50u, locater->drivers[1].liveCount());
    capture.clear();
    locater->initDriverDir(1, -1);  // refused: the flying particles stay
    EXPECT_EQ(50u, locater->drivers[1].liveCount());
    EXPECT_EQ(1u, capture.failedChecks().size());
    locater->release();
}

TEST(EffectLocater, CulledByTheEnvironmentSwitchItsParticlesStandStill)
{
    RenderSettings& settings = *getRenderSettings();
    const qe::s32 before = settings.EnvEffect;
    auto* locater = new TaskEffectLocater();
    locater->initDriverDir(0, 4);
    locater->launchRandomDirLine(0, 1, Vector3(), sparkParam(), 0.0f);
    const ParticleElementBase* particle = locater->drivers[0].getLiveList()[0];

    struct Step {
        qe::s32 envEffect;
        bool culling;
        bool visible;
        bool moves;
    };
    const Step steps[] = {
        {0, false, true, true},   // without culling the switch does not matter
        {0, true, false, false},  // culled: neither moved nor aged
        {1, true, true, true},
    };
    for (const Step& step : steps) {
        settings.EnvEffect = step.envEffect;
        locater->setEnableCulling(step.culling);
        const Vector3 from = particle->position;
        const float life = particle->life;
        locater->update();
        EXPECT_EQ(step.visible, locater->isVisible()) << step.envEffect << step.culling;
        EXPECT_EQ(step.moves, (particle->position - from).length() > 0.0f) << step.envEffect << step.culling;
        EXPECT_EQ(step.moves, particle->life < life) << step.envEffect << step.culling;
    }
    // Switching culling off shows it at once, before any update.
    settings.EnvEffect = 0;
    locater->update();
    EXPECT_FALSE(locater->isVisible());
    locater->setEnableCulling(false);
    EXPECT_TRUE(locater->isVisible());
    settings.EnvEffect = before;
    locater->release();
}

// ---------------------------------------------------------------- blade trail

// A model task with a two-joint skeleton: a root and a blade joint (number 5)
// 10 units up its Z axis.
qe::task::Model* makeSwordsman()
{
    auto* model = new qe::task::Model();
    auto* skeleton = new qe::module::Skeleton();
    auto* root = new qe::module::Joint();
    root->number = 0;
    auto* blade = new qe::module::Joint();
    blade->number = 5;
    blade->transform.translation = Vector3(0.0f, 0.0f, 10.0f);
    blade->parent = root;
    root->addChild(blade);
    skeleton->addJoint(root, true);
    skeleton->addJoint(blade, false);
    skeleton->updateJointMatrices();
    model->skeleton = skeleton;
    model->pose.setupForSkeleton(*skeleton);
    for (qe::module::PoseEntry& entry : model->pose.entries) entry.valid = 1;
    model->pose.entries[1].transform.translation = Vector3(0.0f, 0.0f, 10.0f);
    return model;
}

// Swings the blade joint about Y by `radians` and moves the owner along X.
void swing(qe::task::Model& model, float radians, float x)
{
    model.pose.entries[1].transform.rotation.rotationAxis(qe::math::AXIS_Y, radians);
    model.transform.translation = Vector3(x, 0.0f, 0.0f);
    model.skeleton->applyPose(model.pose);
    model.skeleton->updateJointMatrices();
}

TEST(BladeTrail, SubStepsOfAnyFrameTimeAgeForwards)
{
    struct Case {
        float dt;
        std::size_t added;
    };
    const Case cases[] = {{0.0f, 1}, {0.004f, 1}, {1.0f / 120.0f, 2}, {kFrame, 3}, {0.02f, 4}, {1.0f / 30.0f, 6}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dt);
        qe::task::Model* model = makeSwordsman();
        ModTrail trail;
        trail.fadePerFrame = -0.05f;
        trail.driftPerFrame = Vector3(0.0f, 1.0f, 0.0f);
        trail.shrinkPerFrame = 0.9f;
        ASSERT_TRUE(trail.attach(model, 5, Vector3(0.0f, 0.0f, 100.0f)));
        trail.setEnable(1);
        swing(*model, 0.5f, 20.0f);
        trail.update(test.dt);
        const auto& segments = trail.getSegments();
        ASSERT_EQ(test.added, segments.size());
        // No segment younger than the frame's end: its alpha is at most what
        // a segment recorded at the end of the frame has after the ageing.
        const float frames = test.dt / 0.016666668f;
        const float newest = 1.0f + frames * trail.fadePerFrame;
        float previous = -std::numeric_limits<float>::infinity();
        for (const auto& segment : segments) {
            EXPECT_TRUE(std::isfinite(segment.color.a));
            EXPECT_TRUE(std::isfinite(segment.pointA.y) && std::isfinite(segment.pointB.y));
            EXPECT_LE(segment.color.a, newest + 1e-6f);
            EXPECT_GE(segment.color.a, previous);  // oldest first
            previous = segment.color.a;
        }
        // The last sub-step is the blade where the owner now stands, shrunk
        // by the frame's ageing.
        EXPECT_NEAR(20.0f, segments.back().pointA.x, 1e-3f);
        EXPECT_NEAR(100.0f * std::sin(0.5f) * std::pow(0.9f, frames),
                    segments.back().pointB.x - segments.back().pointA.x, 1e-3f);
        model->release();
    }
}

TEST(BladeTrail, AKilledOwnerStopsRecordingAndSegmentsAgeOut)
{
    qe::task::Model* model = makeSwordsman();
    ModTrail trail;
    trail.fadePerFrame = -0.1f;
    ASSERT_TRUE(trail.attach(model, 5, Vector3(0.0f, 0.0f, 100.0f)));
    EXPECT_FALSE(trail.attach(model, 77, Vector3()));  // no such joint
    EXPECT_EQ(nullptr, trail.getOwner());
    ASSERT_TRUE(trail.attach(model, 5, Vector3(0.0f, 0.0f, 100.0f)));
    trail.setEnable(1);
    for (int frame = 0; frame < 4; ++frame) {
        swing(*model, 0.2f * frame, 0.0f);
        trail.update(kFrame);
    }
    ASSERT_EQ(12u, trail.getSegments().size());
    const float alphaBefore = trail.getSegments().back().color.a;

    model->kill();
    trail.update(kFrame);
    EXPECT_EQ(nullptr, trail.getOwner());
    EXPECT_EQ(12u, trail.getSegments().size());
    EXPECT_NEAR(alphaBefore - 0.1f, trail.getSegments().back().color.a, 1e-5f);

    model->release();  // gone for good: the trail holds no reference
    for (int frame = 0; frame < 3; ++frame) trail.update(kFrame);
    EXPECT_EQ(12u, trail.getSegments().size());
    trail.setEnable(0);
    trail.setEnable(1);
    trail.update(kFrame);
    EXPECT_EQ(12u, trail.getSegments().size());
}

TEST(BladeTrail, OldestSegmentsGoFirstPastTheLimit)
{
    qe::task::Model* model = makeSwordsman();
    ModTrail trail;
    trail.maxSegments = 5;
    ASSERT_TRUE(trail.attach(model, 5, Vector3(0.0f, 0.0f, 100.0f)));
    trail.setEnable(1);
    swing(*model, 0.0f, 0.0f);
    trail.update(kFrame);
    swing(*model, 0.0f, 300.0f);
    trail.update(kFrame);
    ASSERT_EQ(5u, trail.getSegments().size());
    // The newest frame's three segments walk toward x 300 and end there.
    EXPECT_NEAR(300.0f, trail.getSegments().back().pointA.x, 1e-3f);
    EXPECT_NEAR(100.0f, trail.getSegments()[2].pointA.x, 1e-3f);
    model->release();
}

// ---------------------------------------------------------------- finish bursts and hit flashes

// A game object with no collision volume.
class Drifter : public TaskObject {
public:
    void createCollision() override {}
};

// The game's effect system with only the cell animations the tasks read.
class SlotAnimations : public ::testing::Test {
protected:
    void SetUp() override
    {
        effects_.slots[12].tileAnimation = new qe::render::ModTiledTexAnim(4, 4, 8, 0.0f, 0);
        effects_.slots[26].tileAnimation = new qe::render::ModTiledTexAnim(2, 1, 2, 0.0f, 0);
    }

    EffectZo effects_;
};

TEST_F(SlotAnimations, AFlashEndsAfterItsLastCellByTheAlgorithm)
{
    // Two frames per cell over eight cells: past the last cell at frame 16,
    // which the 17th update (elapsed 16/60 s) reaches.
    auto* flash = new TaskEffectTexAnim();
    flash->effectSlot = 12;
    flash->frameTime = 2.0f;
    ASSERT_TRUE(flash->setup());
    EXPECT_FLOAT_EQ(0.25f, flash->sprite.uvSize[0]);
    int updates = 0;
    while (flash->isAlive() && updates < 100) {
        flash->update();
        ++updates;
    }
    EXPECT_EQ(17, updates);
    flash->release();

    // Growth is per 1/60 s frame whatever the frame time: two frames at once.
    auto* growing = new TaskEffectTexAnim();
    growing->effectSlot = 12;
    growing->sizeMode = TaskEffectTexAnim::SizeScaled;
    growing->sizeRate = 1.1f;
    growing->timeScale = 2.0f;
    ASSERT_TRUE(growing->setup());
    growing->update();
    EXPECT_NEAR(121.0f, growing->sprite.size, 1e-3f);
    growing->release();
}

TEST_F(SlotAnimations, AFinishBurstRunsOutAndLetsItsTargetGo)
{
    qe::diag::Capture capture;
    auto* noCells = new TaskFinishEffect();
    noCells->effectSlot = 0;
    EXPECT_FALSE(noCells->setupDefault());
    EXPECT_EQ((std::vector<std::string>{"タイルモジュールがない"}), capture.failedChecks());
    EXPECT_EQ(nullptr, noCells->getParticles());
    noCells->release();

    auto* target = new Drifter();
    target->transform.translation = Vector3(10.0f, 0.0f, 0.0f);
    target->velocity = Vector3(0.0f, 0.0f, 5.0f);
    auto* burst = new TaskRukFinish();
    burst->setTarget(target);
    burst->targetOffset = Vector3(0.0f, 80.0f, 0.0f);
    ASSERT_TRUE(burst->setup());
    ASSERT_EQ(150, burst->particleCount);
    EXPECT_EQ(0.5f, burst->getParticles()[0].uvSize[0]);
    EXPECT_EQ(0.5f, burst->getParticles()[149].uvOffset[0]);  // the white ones show cell 1
    burst->lateUpdate();
    EXPECT_FLOAT_EQ(80.0f, burst->getPos()->y);
    // The particles share the target's motion of the frame on top of their own.
    const ParticleEffectRadiation before = burst->getParticles()[0];
    burst->update();
    const Vector3 moved = burst->getParticles()[0].position - before.position;
    EXPECT_NEAR(before.velocity.z + 5.0f, moved.z, 1e-4f);
    EXPECT_NEAR(before.velocity.x, moved.x, 1e-4f);

    target->kill();
    burst->lateUpdate();
    EXPECT_EQ(nullptr, burst->getTarget());
    target->release();
    target = nullptr;
    int updates = 0;
    while (burst->isAlive() && updates < 1000) {
        burst->update();
        burst->lateUpdate();
        ++updates;
    }
    // Three seconds with the update above: 1/60 s steps leave a float
    // remainder above the epsilon, so the task ends on the 181st.
    EXPECT_EQ(180, updates);
    EXPECT_FLOAT_EQ(10.0f, burst->getPos()->x);  // stays where the target was
    for (qe::s32 k = 0; k < burst->particleCount; ++k) EXPECT_EQ(0, burst->getParticles()[k].respawnCount);
    burst->terminate();
    EXPECT_EQ(nullptr, burst->getParticles());
    burst->release();
}

}  // namespace
