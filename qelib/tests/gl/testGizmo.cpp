// The manipulator's picks on a table of rays, around a Locater 1000 units in
// front of the camera (gizmo scale 150), with the unit ring meshes loaded.
#include "qeCamera.h"
#include "qeCollisionPick.h"
#include "qeDebug.h"
#include "qeGizmo.h"
#include "qePrimitive.h"
#include "qeResource.h"
#include "qeTask.h"
#include "qeView.h"
#include "renderDeviceFixture.h"

#include <cmath>

using namespace qe;

namespace {

class Gizmo : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        // The resources and primitives below are built on the device, so the test stops here if
        // none could be created.
        ASSERT_TRUE(createDevice());
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_MESH_RESOURCE));
        // The collision picks rely on the primitives initialised here;
        // CylinderPickUsesTheDebugCylinder terminates them and sees the pick refused.
        render::prim::init();
        camera = new task::Camera();
        camera->eye = math::Vector3(0.0f, 0.0f, 0.0f);
        camera->target = math::Vector3(0.0f, 0.0f, -1.0f);
        camera->aspect = 1.0f;
        // The matrices are rebuilt after eye, target and aspect are set, so the camera looks
        // straight down -Z with a square aspect when a test makes it current.
        camera->buildViewProjection();
        // This camera is used only as the current Locater, so only its eye is placed, 1000 units
        // down the view axis, and its matrices are never built.
        target = new task::Camera();  // any Locater will do
        target->eye = math::Vector3(0.0f, 0.0f, -1000.0f);
        // Diagnostics raised during setup are dropped so that each test's contains checks see only
        // what the test itself caused.
        capture.clear();
    }
    void TearDown() override
    {
        // The globals are cleared before the objects they point at are released, so no current
        // camera or Locater outlives its object.
        render::setCurrentLocater(nullptr);
        render::setViewCamera(0, nullptr);
        target->release();
        camera->release();
        // Teardown runs in the reverse order of SetUp: primitives, then resources, then the
        // device.
        render::prim::term();
        resources->term();
        delete resources;
        RenderDeviceFixture::TearDown();
    }
    // Picks need both a current view-0 camera and a current Locater;
    // WithoutCameraOrLocaterNothingIsHit removes each one in turn and expects every pick to fail.
    void makeCurrent()
    {
        camera->makeCurrent(0, 0);
        render::setCurrentLocater(target);
    }

    system::Resource* resources = nullptr;
    task::Camera* camera = nullptr;
    task::Camera* target = nullptr;
};

TEST_F(Gizmo, ScaleAndCentredPickRay)
{
    makeCurrent();
    // The case table in the next test is written in this scale: 12.5 is 150/12, 6.25 is 150/24 and
    // 127.5 is 150 * 0.85.
    EXPECT_NEAR(Manipulator::getGizmoScale(), 150.0f, 1e-3f);
    math::Vector3 origin, direction;
    // Screen point (0, 0) is the centre, so the ray should run straight along the camera's -Z
    // look.
    ASSERT_TRUE(Manipulator::getPickRayAt(0.0f, 0.0f, origin, direction));
    EXPECT_NEAR(direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.z, -1.0f, 1e-5f);
}

TEST_F(Gizmo, PartsAnswerTheRaysThatMeetThem)
{
    makeCurrent();
    using Pick = b32 (*)(const math::Vector3&, const math::Vector3&, f32&);
    const math::Vector3 p(0.0f, 0.0f, -1000.0f);
    const math::Vector3 down(0.0f, -1.0f, 0.0f), forward(0.0f, 0.0f, -1.0f), left(-1.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        Pick pick;
        math::Vector3 origin;
        math::Vector3 direction;
        b32 hit;
        // A value of -1 marks a case whose hit distance is not checked.
        f32 distance;  // checked when >= 0
    };
    // Worked example "axis X middle": the ray starts 100 above the handle and goes down, so it
    // meets the handle's surface at y = 6.25, after 93.75; "ring Y side" starts 400 in front of
    // the Locater and travels 400 - 150 - 9 = 241 to the ring's face, 9 being 0.06 * 150.
    const Case cases[] = {
        // Axis X handle: from 12.5 to 150 along +X, radius 6.25.
        {"axis X middle", Manipulator::pickAxisX, p + math::Vector3(80, 100, 0), down, 1, 100.0f - 6.25f},
        {"axis X inside the centre gap", Manipulator::pickAxisX, p + math::Vector3(5, 100, 0), down, 0, -1},
        {"axis X past its end", Manipulator::pickAxisX, p + math::Vector3(160, 100, 0), down, 0, -1},
        {"axis X end cap", Manipulator::pickAxisX, p + math::Vector3(300, 0, 0), left, 1, 150.0f},
        {"axis Y", Manipulator::pickAxisY, p + math::Vector3(100, 80, 0), left, 1, 100.0f - 6.25f},
        {"axis Z", Manipulator::pickAxisZ, p + math::Vector3(0, 100, 80), down, 1, 100.0f - 6.25f},
        {"axis Z missed", Manipulator::pickAxisZ, p + math::Vector3(0, 100, -80), down, 0, -1},
        // Centre sphere: radius 12.5.
        {"centre", Manipulator::pickCenter, math::Vector3(0, 0, 0), forward, 1, 1000.0f - 12.5f},
        {"centre missed", Manipulator::pickCenter, math::Vector3(20, 0, 0), forward, 0, -1},
        // Ring Z: radius 150 about Z; a ray along -Z through its band hits it.
        {"ring Z band", Manipulator::pickRingZ, math::Vector3(150, 0, 0), forward, 1, -1},
        {"ring Z inside", Manipulator::pickRingZ, math::Vector3(50, 0, 0), forward, 0, -1},
        {"ring Y side", Manipulator::pickRingY, p + math::Vector3(0, 0, 400), forward, 1, 250.0f - 150.0f * 0.06f},
        // Free rotation: inside the 127.5 sphere, away from every ring.
        {"free rotation", Manipulator::pickFreeRotation, math::Vector3(60, 60, 0), forward, 1, -1},
        {"free rotation through a ring", Manipulator::pickFreeRotation, p + math::Vector3(0, 0, 400), forward, 0, -1},
        {"free rotation missed", Manipulator::pickFreeRotation, math::Vector3(200, 200, 0), forward, 0, -1},
    };
    for (const Case& c : cases) {
        // The distance starts at -1 for each case, and it is compared only for hits whose expected
        // distance is not negative.
        f32 distance = -1.0f;
        EXPECT_EQ(c.pick(c.origin, c.direction, distance), c.hit) << c.what;
        if (c.hit && c.distance >= 0.0f) {
            // A tolerance of 0.5 is allowed on every checked distance.
            EXPECT_NEAR(distance, c.distance, 0.5f) << c.what;
        }
    }
}

TEST_F(Gizmo, WithoutCameraOrLocaterNothingIsHit)
{
    const math::Vector3 origin(0, 0, 0), forward(0, 0, -1);
    f32 distance = 0.0f;
    // Only the Locater is set here; SetUp never made the camera current.
    render::setCurrentLocater(target);  // no camera
    EXPECT_FALSE(Manipulator::pickCenter(origin, forward, distance));
    EXPECT_FALSE(Manipulator::pickAxisZ(origin, forward, distance));
    math::Vector3 o, d;
    EXPECT_FALSE(Manipulator::getPickRayAt(0.0f, 0.0f, o, d));
    render::setCurrentLocater(nullptr);
    camera->makeCurrent(0, 0);  // no Locater
    EXPECT_FALSE(Manipulator::pickFreeRotation(origin, forward, distance));
    EXPECT_FALSE(Manipulator::pickCenter(origin, forward, distance));
    // This diagnostic is expected from the picks made after the Locater was cleared.
    EXPECT_TRUE(capture.contains("ターゲットがない状態で操作軸判定が行われました"));
    // A Locater behind the camera gives a negative scale: no gizmo to hit.
    target->eye = math::Vector3(0.0f, 0.0f, 1000.0f);
    render::setCurrentLocater(target);
    EXPECT_LT(Manipulator::getGizmoScale(), 0.0f);
    // This ray starts behind the camera and runs along -Z through the Locater's position at z =
    // 1000, but the negative scale still means nothing is hit.
    EXPECT_FALSE(Manipulator::pickCenter(math::Vector3(0, 0, 2000), forward, distance));
}

}  // namespace

// The collision module's cylinder pick goes through the unit cylinder the
// debug drawing shows: hits where it is drawn, misses beside its ends.
TEST_F(Gizmo, CylinderPickUsesTheDebugCylinder)
{
    // The cylinder runs 100 units up +Y, 1000 in front of the origin, with radius 10; every ray
    // below travels along -Z from z = 0.
    const math::Vector3 first(0.0f, 0.0f, -1000.0f), second(0.0f, 100.0f, -1000.0f);
    const math::Vector3 forward(0.0f, 0.0f, -1.0f);
    const struct {
        math::Vector3 origin;
        bool hit;
    } rays[] = {
        {math::Vector3(0.0f, 50.0f, 0.0f), true},
        {math::Vector3(5.0f, 10.0f, 0.0f), true},
        {math::Vector3(0.0f, 150.0f, 0.0f), false},
        {math::Vector3(0.0f, -20.0f, 0.0f), false},
        {math::Vector3(30.0f, 50.0f, 0.0f), false},
    };
    for (const auto& ray : rays) {
        float distance = -1.0f;
        EXPECT_EQ(collision::rayIntersectCylinder(ray.origin, forward, first, second, 10.0f, &distance), ray.hit)
            << ray.origin.x << "," << ray.origin.y;
        if (ray.hit) {
            // The ray meets the side where its x offset cuts the radius-10 circle; for x = 5 the
            // distance is 1000 - sqrt(75), about 991.34.
            EXPECT_NEAR(distance, 1000.0f - std::sqrt(100.0f - ray.origin.x * ray.origin.x), 0.6f);
        }
    }
    float distance = 0.0f;
    // The overload that takes a mathUtil::Cylinder gives the same hit as the endpoint form.
    EXPECT_TRUE(collision::rayIntersectCylinder(math::Vector3(0.0f, 50.0f, 0.0f), forward,
                                                mathUtil::Cylinder(first, second, 10.0f), &distance));

    // With the primitives gone, the pick must fail and leave exactly this one failed check.
    render::prim::term();
    diag::Capture noMesh;
    EXPECT_FALSE(collision::rayIntersectCylinder(math::Vector3(0.0f, 50.0f, 0.0f), forward, first, second, 10.0f,
                                                 &distance));
    EXPECT_EQ(noMesh.failedChecks(),
              std::vector<std::string>{"プリミティブの初期化が行われていないため、衝突判定が行えません"});
    // Re-initialising keeps TearDown's prim::term paired with an init.
    render::prim::init();
}
