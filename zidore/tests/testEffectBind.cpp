// Effect sequences and speech balloons tied to characters and attacks by the
// mission scripts: they follow while their task lives, stay where they were
// once it has gone (no use of the gone task), and answer false or raise a
// script error for handles, ids, joints and objects that name nothing.
#include "SysCharacter.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskBalloon.h"
#include "TaskCharacter.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "objectTaskFixture.h"
#include "qeCamera.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qeScreen.h"
#include "qeTask.h"
#include "qeView.h"
#include "recordMissionDouble.h"
#include "scriptTestRun.h"

namespace {

using qe::math::Vector3;

class EffectBind : public ObjectTaskFixture {
protected:
    // Scripts in this file call PlayEffect(7, ...) with a literal 7, so this id must stay equal to
    // the number written in those sources.
    static constexpr qe::s32 kPlay = 7;

    // Each step depends on the one before. The base fixture starts the script system, the play
    // system must be initialised before registerPlay, and the mission functions are registered
    // last so scripts can call PlayEffect and the bind functions. The 6000-long sequence outlasts
    // every frame count used below, so IsPlayingEffect stays true.
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        recorddouble::reset();
        tasks_.init(nullptr);
        ASSERT_TRUE(plays_.init(nullptr));
        auto* sequence = new qe::resource::Play();
        sequence->totalLength = 6000;
        ASSERT_TRUE(plays_.registerPlay(kPlay, sequence));
        // The fixture gives up its reference after registering and never touches the sequence
        // again.
        sequence->release();
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        // Cleared last so that diagnostics raised during set-up do not show in the failedChecks()
        // checks at the ends of the tests.
        capture_.clear();
    }
    void TearDown() override
    {
        // Tasks are cleared before the camera goes. The view camera is unset before the release,
        // so the view never points at a released camera.
        tasks_.clearAll();
        if (camera_) {
            qe::render::setViewCamera(0, nullptr);
            camera_->release();
        }
        ObjectTaskFixture::TearDown();
    }

    // A task on its list whose script hands it to the mission scripts as the
    // global `name` at its set-up.
    template <class T>
    T* spawn(const char* name, int list, const Vector3& at)
    {
        // For name "chara" this builds "function setupProc(self) { ::chara <- self; }". The global
        // exists only after setupProc runs in a frame, which is why each test calls frame() before
        // any script uses it.
        const std::string source = std::string("function setupProc(self) { ::") + name + " <- self; }\n";
        auto* task = new T();
        // EXPECT rather than ASSERT: gtest's ASSERT macros need a function returning void, and
        // this one returns the task.
        qe::b32 attached = false;
        task->attachScript(attached, loadScript(name, source));
        EXPECT_TRUE(attached);
        task->setPos(at);
        tasks_.push(task, list);
        return task;
    }

    // A character that stays where it is put.
    TaskCharacter* spawnCharacter(const char* name, const Vector3& at)
    {
        // List 2 is the list every character in these tests is pushed to.
        TaskCharacter* chara = spawn<TaskCharacter>(name, 2, at);
        // With gravity off, positions set by setPos stay exact, so the expected coordinates need
        // no fall term.
        chara->gravityEnabled = 0;
        return chara;
    }

    void frame() { runFrame(tasks_); }

    // The play root is found by its handle narrowed to PlayHandle. A handle that names nothing
    // records a failure and returns the zero vector. Otherwise the result is the translation row
    // (_41, _42, _43) of the root's world matrix.
    Vector3 placeOf(qe::s64 handle)
    {
        qe::play::TaskPlayRoot* root = plays_.findRoot(static_cast<qe::PlayHandle>(handle));
        EXPECT_NE(nullptr, root) << handle;
        if (!root) return Vector3();
        qe::math::Matrix world;
        root->computeWorldMatrix(world);
        return Vector3(world._41, world._42, world._43);
    }

    // Puts the eye 1000 units up +Z looking at the origin and makes the camera current for view 0.
    // The balloon placements and toScreenPos need a current camera. TearDown releases it through
    // camera_.
    void makeCamera()
    {
        camera_ = new qe::task::Camera;
        camera_->eye = Vector3(0.0f, 0.0f, 1000.0f);
        camera_->target = qe::math::kVector3Zero;
        camera_->buildViewProjection();
        camera_->makeCurrent(0, 0);
    }

    // Returns the script's error text, or "" when the source ran without raising.
    static std::string run(const std::string& source) { return runScriptSource(source); }

    qe::system::Task tasks_;
    qe::system::Play plays_;
    SysCharacter characters_;
    SysUI ui_;
    // Stays null unless makeCamera runs, so TearDown only touches a camera that was made.
    qe::task::Camera* camera_ = nullptr;
};

// Compares axis by axis within 1e-3, labelling each failure with `what`.
void expectNear(const Vector3& expected, const Vector3& got, const char* what)
{
    EXPECT_NEAR(expected.x, got.x, 1e-3f) << what;
    EXPECT_NEAR(expected.y, got.y, 1e-3f) << what;
    EXPECT_NEAR(expected.z, got.z, 1e-3f) << what;
}

TEST_F(EffectBind, EffectFollowsItsCharacterAndStaysWhereItDied)
{
    TaskCharacter* chara = spawnCharacter("chara", Vector3(100.0f, 0.0f, 0.0f));
    // The weak reference empties once the character is freed, so the test can see when the script
    // global was the last holder.
    const qe::WeakRef<TaskCharacter> held(chara);
    frame();
    // The effect is played at (0, 10, 0) and bound, so that position acts as an offset from the
    // character. With the character moved to x 300, the effect lands at (300, 10, 0).
    ASSERT_EQ("", run("::h <- PlayEffect(7, Vec3(0, 10, 0));\n"
                      "if (!BindEffect(::h, ::chara)) throw \"BindEffect\";"));
    const qe::s64 handle = globalInt("h");
    chara->setPos(Vector3(300.0f, 0.0f, 0.0f));
    frame();
    expectNear(Vector3(300.0f, 10.0f, 0.0f), placeOf(handle), "bound");

    // Placed once in the character's space: turned with it, then left alone.
    chara->transform.rotation.rotationAxis(qe::math::AXIS_Y, 1.5707964f);
    // The character is turned 90 degrees about Y. The adjust offset (10, 0, 0) in its space
    // becomes (0, 0, -10), and adding its position (300, 0, 0) gives (300, 0, -10). The result is
    // placed once and not followed afterwards.
    ASSERT_EQ("", run("::g <- PlayEffect(7, Vec3(10, 0, 0));\n"
                      "if (!AdjustEffect(::g, ::chara)) throw \"AdjustEffect\";"));
    const qe::s64 adjusted = globalInt("g");
    expectNear(Vector3(300.0f, 0.0f, -10.0f), placeOf(adjusted), "adjusted");
    chara->setPos(Vector3(0.0f, 0.0f, 0.0f));
    frame();
    expectNear(Vector3(300.0f, 0.0f, -10.0f), placeOf(adjusted), "adjusted, not bound");
    // The bound offset (0, 10, 0) lies on the turning axis, so the turn leaves it unchanged and
    // the effect lands at (0, 10, 0) over the character's new origin.
    expectNear(Vector3(0.0f, 10.0f, 0.0f), placeOf(handle), "bound, turned");

    // Killed: the sequence keeps its last place and plays on; once the
    // character is freed nothing reaches for it.
    chara->kill();
    // A killed character refuses new binds: BindEffect must answer false.
    EXPECT_EQ("", run("if (BindEffect(PlayEffect(7, Vec3()), ::chara)) throw \"bound to the dead\";"));
    for (int i = 0; i < 3; ++i) frame();
    // Dropping the script's global lets the killed character be freed on the next frame. The bound
    // effect must then not reach for it.
    ASSERT_EQ("", run("::chara <- null;"));
    frame();
    EXPECT_EQ(nullptr, held.get());
    for (int i = 0; i < 3; ++i) frame();
    expectNear(Vector3(0.0f, 10.0f, 0.0f), placeOf(handle), "after the character");
    // 6000 is far beyond the few frames run, so the effect is still playing.
    EXPECT_EQ("", run("if (!IsPlayingEffect(::h)) throw \"ended\";"));
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(EffectBind, EffectRidesAJointOrAnAttackUntilTheAttackEnds)
{
    TaskCharacter* chara = spawnCharacter("chara", Vector3());
    // Joint 3 sits 50 units up Y. Its matrix is built from the same translation with unit scale
    // and identity rotation, so the joint's place is (0, 50, 0) in character space.
    chara->skeleton = new qe::module::Skeleton();
    auto* joint = new qe::module::Joint();
    joint->number = 3;
    joint->transform.translation = Vector3(0.0f, 50.0f, 0.0f);
    joint->matrix = qe::math::composeMatrix(qe::math::kVector3One, qe::math::kQuaternionIdentity,
                                            joint->transform.translation);
    chara->skeleton->addJoint(joint, true);
    auto* attack = spawn<TaskAttackBase>("attack", TaskAttackBase::kTaskList, Vector3(0.0f, 0.0f, 40.0f));
    attack->setCollisionSphere(10.0f);
    // needOwner 0 lets the attack live without an owner. lifeTime 0.5 ends it on its own.
    attack->hitRecord.needOwner = 0;
    attack->hitRecord.lifeTime = 0.5f;
    const qe::WeakRef<TaskAttackBase> heldAttack(attack);
    frame();

    // Joint 4 does not exist, and 4294967299 is 2^32 + 3, which would name joint 3 if cut to 32
    // bits, so both must answer false. Only the plain 3 binds.
    ASSERT_EQ("", run("::h <- PlayEffect(7, Vec3());\n"
                      "::onJoint <- [BindEffectToJoint(::h, ::chara, 4), BindEffectToJoint(::h, ::chara, 4294967299),\n"
                      "              BindEffectToJoint(::h, ::chara, 3)];\n"
                      "::a <- PlayEffect(7, Vec3(0, 1, 0));\n"
                      "if (!BindEffectAttack(::a, ::attack)) throw \"BindEffectAttack\";"));
    EXPECT_EQ("", run("if (::onJoint[0] || ::onJoint[1] || !::onJoint[2]) throw \"joint\";"));
    chara->setPos(Vector3(20.0f, 0.0f, 0.0f));
    frame();
    // Joint offset (0, 50, 0) plus the character at (20, 0, 0) gives (20, 50, 0).
    expectNear(Vector3(20.0f, 50.0f, 0.0f), placeOf(globalInt("h")), "joint");
    // The attack at (0, 0, 40) plus the played offset (0, 1, 0) gives (0, 1, 40).
    expectNear(Vector3(0.0f, 1.0f, 40.0f), placeOf(globalInt("a")), "attack");

    attack->setPos(Vector3(0.0f, 0.0f, 80.0f));
    // Runs at most 60 frames, stopping early once the attack is gone. The effect follows it to z
    // 80 meanwhile.
    for (int i = 0; i < 60 && heldAttack.get(); ++i) frame();
    ASSERT_EQ("", run("::attack <- null;"));
    frame();
    EXPECT_EQ(nullptr, heldAttack.get()) << "the attack outlived its half second";
    frame();
    // With the attack gone, the effect keeps its last place (0, 1, 80).
    expectNear(Vector3(0.0f, 1.0f, 80.0f), placeOf(globalInt("a")), "after the attack");
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(EffectBind, BalloonFollowsOrIsPlacedAtItsCharacter)
{
    makeCamera();
    TaskCharacter* chara = spawnCharacter("chara", Vector3(100.0f, 50.0f, 0.0f));
    frame();
    // Both balloons come from the UI system as ids. The ids are handed to the scripts as
    // root-table integers.
    const qe::s32 follower = ui_.issueBalloon("follow", "", -1, BalloonParam(), 0.0f);
    const qe::s32 placed = ui_.issueBalloon("placed", "", -1, BalloonParam(), 0.0f);
    SquirrelVM::GetRootTable().SetValue("follower", static_cast<SQInteger>(follower));
    SquirrelVM::GetRootTable().SetValue("placed", static_cast<SQInteger>(placed));
    // The follower tracks the character with offset (5, -20); the placed balloon is put once at
    // the character with offset (3, 4).
    ASSERT_EQ("", run("if (!BindBalloonChara(::follower, ::chara, Point(5, -20))) throw \"bind\";\n"
                      "if (!SetBalloonPosChara(::placed, ::chara, Point(3, 4))) throw \"place\";"));
    // The expected pixel comes from the same projection the balloon uses, so the checks depend
    // only on the offsets.
    const qe::Point2 at = qe::screen::toScreenPos(camera_, Vector3(100.0f, 50.0f, 0.0f));
    TaskBalloonBase* placedSign = ui_.getBalloon(placed);
    ASSERT_NE(nullptr, placedSign);
    EXPECT_EQ(at.x + 3, placedSign->screenX);
    EXPECT_EQ(at.y + 4, placedSign->screenY);

    chara->setPos(Vector3(-100.0f, 0.0f, 0.0f));
    frame();
    TaskBalloonBase* followSign = ui_.getBalloon(follower);
    ASSERT_NE(nullptr, followSign);
    const qe::Point2 moved = qe::screen::toScreenPos(camera_, Vector3(-100.0f, 0.0f, 0.0f));
    EXPECT_EQ(moved.x + 5, followSign->screenX);
    EXPECT_EQ(moved.y - 20, followSign->screenY);
    EXPECT_EQ(at.x + 3, placedSign->screenX) << "placed once only";

    // The character goes: the balloon lets it go and stays.
    chara->kill();
    ASSERT_EQ("", run("::chara <- null;"));
    for (int i = 0; i < 3; ++i) frame();
    // The anchor is dropped once the character is gone, but the balloon keeps its last screen
    // position.
    EXPECT_EQ(nullptr, followSign->getAnchor());
    EXPECT_EQ(moved.x + 5, followSign->screenX);

    // Without a camera the screen position is (-1, -1).
    camera_->release();
    camera_ = nullptr;
    qe::render::setViewCamera(0, nullptr);
    spawnCharacter("other", Vector3());
    frame();
    ASSERT_EQ("", run("if (!SetBalloonPosChara(::placed, ::other, Point(3, 4))) throw \"place\";"));
    // With no camera the base position is (-1, -1), and the offset (3, 4) gives (2, 3).
    EXPECT_EQ(2, placedSign->screenX);
    EXPECT_EQ(3, placedSign->screenY);
}

TEST_F(EffectBind, HostileArgumentsNameNothingOrRaise)
{
    spawnCharacter("chara", Vector3());
    frame();
    const qe::s32 balloon = ui_.issueBalloon("b", "", -1, BalloonParam(), 0.0f);
    SquirrelVM::GetRootTable().SetValue("balloon", static_cast<SQInteger>(balloon));
    ASSERT_EQ("", run("::h <- PlayEffect(7, Vec3());"));
    struct Case {
        // `call` is script source; `error` is the text the run must return, with "" meaning it ran
        // without raising.
        const char* call;
        const char* error;
    };
    // ::h + 2^32 and ::balloon + 2^32 share their low 32 bits with live ids, so only a comparison
    // of the whole value refuses them. The Point at int's ends must be accepted and clamped. Wrong
    // classes must raise rather than answer.
    const Case cases[] = {
        // Handles and ids that name nothing, also once cut to 32 bits.
        {"if (BindEffect(77, ::chara) || BindEffect(::h + 4294967296, ::chara)) throw \"bound\";", ""},
        {"if (AdjustEffect(-5, ::chara) || BindEffectToJoint(0, ::chara, 0)) throw \"bound\";", ""},
        {"if (BindEffect(::h, NullChara()) || AdjustEffect(::h, NullChara())) throw \"bound\";", ""},
        {"if (BindEffectToJoint(::h, ::chara, -1)) throw \"no skeleton\";", ""},
        {"if (BindBalloonChara(::balloon + 4294967296, ::chara, Point())) throw \"cut\";", ""},
        {"if (SetBalloonPosChara(999, ::chara, Point()) || BindBalloonChara(::balloon, NullChara(), Point()))"
         " throw \"placed\";",
         ""},
        // Offsets at the ends of int: kept inside the pixel range.
        {"if (!SetBalloonPosChara(::balloon, ::chara, Point(2147483647, -2147483647 - 1))) throw \"refused\";", ""},
        // Objects of other classes.
        {"BindEffect(::h, Vec3());", "Incorrect function argument"},
        {"BindEffectAttack(::h, ::chara);", "Incorrect function argument"},
        {"BindBalloonChara(::balloon, ::h, Point());", "Incorrect function argument"},
    };
    // Cases run in order on the same balloon and effect; each case's source is printed with its
    // failure.
    for (const Case& test : cases) EXPECT_EQ(test.error, run(test.call)) << test.call;
    TaskBalloonBase* sign = ui_.getBalloon(balloon);
    ASSERT_NE(nullptr, sign);
    // After the INT_MAX/INT_MIN offsets, x lies on the positive side and y on the negative side.
    // No anchor was set, because every BindBalloonChara case was refused.
    EXPECT_GT(sign->screenX, 0);
    EXPECT_LT(sign->screenY, 0);
    EXPECT_EQ(nullptr, sign->getAnchor());
    EXPECT_TRUE(capture_.failedChecks().empty());
}

}  // namespace
