// The global functions of the mission scripts through the real VM: the
// registration table against the list of names and signatures, the functions
// still to come, the argument rules of every wired function, and what the
// wired natives do to the game clock, the fade and the game pad.
#include "GameZo.h"
#include "SquirrelBindArgs.h"
#include "missionFuncs.h"
#include "missionFuncsBind.h"
#include "missionFuncsNative.h"
#include "missionFunctionTable.h"
#include "qeDebug.h"
#include "qeGamePad.h"
#include "qeRandom.h"
#include "qeRender.h"
#include "scriptTestRun.h"
#include "sysScript.h"
#include "winTime.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// A task class that no script class is made for.
class UnboundTask : public qe::Object {};
// This specialization gives UnboundTask a class name that no script class is created under, which
// the unregistered-class test relies on.
template <>
struct TaskClassName<UnboundTask> {
    static constexpr const char* value = "UnboundTask";
};

namespace {

// Every global function in registration order, as scripts see it.
const char* const kExpectedFunctions = R"(
JumpMission: int -> -
BootMissionThread: string, int -> int
BootGlobalThread: string, int -> int
IsDevelop: - -> bool
GetTitleCode: - -> int
CheckCommandLine: string -> bool
GetMissionNo: - -> int
GetMissionSceneID: - -> int
GetPixelShaderVersion: - -> int
GetFrameRate: - -> int
GetDeltaTime: - -> float
GetGlobalTime: - -> float
GetSystemTime: - -> float
GetMissionTime: - -> float
ResetGameMissionTime: - -> -
CalcRatioRaound: int, int, float -> float
GetRandFloat: float, float -> float
GetNoise: float -> float
GetRandSign: - -> int
SetMoveZako: bool -> -
SetMoveBoss: bool -> -
SetMoveEnemy: bool -> -
LoadStageResource: string, int -> bool
LocateStage: int -> int
ClearStageResource: int -> -
ClearStageResourceAll: - -> -
PushTaskPlayer: Vec3 -> TaskCharacter
PushTaskDova: Vec3 -> TaskCharacter
PushTaskGameCamera: - -> bool
PushTaskFreeCamera: - -> bool
SetEnableCameraOrtho: bool -> bool
EntryCharacter: Vec3, string -> bool
EntryCharacterSpecific: int, Vec3, int -> TaskCharacter
IsExistCharacterSpecific: int -> bool
GetCharacterSpecific: int -> TaskCharacter
ClearCharacterSpecific: int -> -
LoadCharacterLocation: int, string -> bool
LocateCharacter: int -> int
ReleaseCharacterLocation: int -> -
CountResourceCharacter: int -> int
CountLocateCharacter: int -> int
KillZako: - -> int
KillGimmick: - -> int
ResetUniqueCharacter: - -> -
IsInEnemySpell: - -> bool
SetInEnemySpell: bool -> -
IsRecording: - -> bool
BeginRecord: int -> bool
EndRecord: - -> bool
StopRecord: - -> bool
SaveRecord: - -> bool
ReloadRecord: - -> -
GetRankingCount: - -> int
GetRanking: int -> StageRecord
PushRanking: StageRecord -> int
PushRankingCurrent: - -> int
SaveRanking: - -> bool
IsExMode: - -> bool
SetExMode: bool -> -
AddDeadCount: - -> -
AddFallCount: - -> -
GetRecordCount: - -> int
ClearRecord: - -> -
JumpContinue: - -> -
AddScore: int -> -
ResetHitCount: - -> -
GetTotalRecord: - -> StageRecord
IsExistPlayer: - -> bool
IsPlayerLand: - -> bool
GetPlayer: - -> TaskPlayer
GetPlayerChara: - -> TaskCharacter
GetPlayerPos: - -> Vec3
SetPlayerPos: Vec3 -> -
SetPlayerControl: bool -> -
SetPlayerInvincible: bool -> -
SetPlayerAngleY: float -> -
SetPlayerVelocity: Vec3 -> -
AddPlayerVelocity: Vec3 -> -
SetPlayerSkillCounterRender: bool -> -
IsOnPlayerBackground: TaskBackground -> bool
SetEnableLumetLight: bool -> -
FadeIn: float, float -> -
FadeOut: float, float -> -
IsInFade: - -> bool
GetFadeLayer: - -> int
SetFadeLayer: int -> -
BeginLoadingScreen: - -> -
EndLoadingScreen: - -> -
BlockWait: float -> -
ClosePackStream: - -> -
SetFadeColor: ColorFloat -> -
SetFadeForce: bool -> -
PlaySE: int -> bool
PlaySELoop: int, int -> bool
StopSE: int -> -
IsPlayingSE: int -> bool
StopSpecificSE: - -> -
PlayBGM: int -> bool
FadeOutBGM: float -> bool
IsInFadeOutBGM: - -> bool
SetCameraRotX: float, float -> -
SetCameraRotY: float, float -> -
SetCameraDist: float, float -> -
SetCameraFar: float, float -> -
SetCameraOffset: Vec3, float -> -
IsEnableAutoCameraAdjust: - -> bool
SetEnableAutoCameraAdjust: bool -> -
AddAutoAdjustTarget: TaskCharacter -> -
SetAutoCameraDist: float, float -> -
SetShadowRangeY: float, float, float -> -
SetShadowDist: float, float -> -
ShakeCamera: float, float, float, bool -> bool
IsShakingCamera: - -> bool
stopShakingCamera: - -> -
setCameraShakingRange: float -> -
IsEnableShadowDir: - -> bool
IsEnableShadowPoint: - -> bool
IsEnableDeferred: - -> bool
IsCapableDefferd: - -> bool
IsEnableHDR: - -> bool
SetEnableHDR: bool -> -
SetEnableShadowDir: bool -> -
SetEnableShadowPoint: bool -> -
SetEnableDeferred: bool -> -
PlayEffect: int, Vec3 -> int
RotateEffect: int, Vec3 -> bool
KillEffect: int -> bool
StepEffect: int -> bool
BindEffect: int, TaskCharacter -> bool
BindEffectAttack: int, TaskAttackBase -> bool
BindEffectBG: int, TaskBackground -> bool
SetEffectPos: int, Vec3 -> bool
AdjustEffect: int, TaskCharacter -> bool
AdjustEffectEvent: int, TaskBackground -> bool
BindEffectToJoint: int, TaskCharacter, int -> bool
GetEffectTime: int -> float
ClearEffectAll: - -> -
SetPlayerEffect: int, int -> int
IsPlayingEffect: int -> bool
GetGraphHandle: string, bool -> S64
CloseGraphHandle: S64 -> -
GetGraphNull: - -> S64
DrawGraph: S64, int, GraphParam -> bool
DrawChar: int, int, GraphString -> int
DrawString: string, int, GraphString -> -
ToScreenPos: Vec3 -> Point
LoadMinimap: string, RangeF, RangeF -> bool
ActivateMinimap: bool -> -
SetMinimapParam: Point, Size, float -> -
SetMinimapColor: ColorFloat -> -
GetBalloonMessageSpeed: - -> float
GetBaloonFadeTime: - -> float
GetBalloonFadeOut: - -> float
SetBalloonMessageSpeed: float -> -
SetBaloonFadeTime: float -> -
SetBalloonFadeOut: float -> -
DrawBalloon: string, BalloonParam -> int
IssueBalloon: string, BalloonParam, float -> int
IssueBalloonEx: string, string, int, BalloonParam, float -> int
KillBalloon: int -> bool
BindBalloonChara: int, TaskCharacter, Point -> bool
SetBalloonPosChara: int, TaskCharacter, Point -> bool
IsExpandBalloon: int -> bool
SetExpandSpeed: int, float -> bool
DrawSkillIcon: int, Point, Size, int -> bool
DrawSkillFrame: Point, Size, int, ColorFloat -> bool
DebugSphere: Vec3, float, int, float -> -
DebugCylinder: Vec3, float, float, int, float -> -
DebugCylinderDir: Vec3, Vec3, float, int, float -> -
DebugConeDir: Vec3, Vec3, float, int, float -> -
DrawFullScreenSprite: int, ColorFloat, float -> -
IsButtonDown: int -> bool
IsButtonTrg: int -> bool
IsButtonUp: int -> bool
IsPovDown: int -> bool
IsPovTrg: int -> bool
IsPovUp: int -> bool
IsAxisHold: int, int, bool -> bool
IsAxisTrg: int, int, bool -> bool
IsAxisRelease: int, int, bool -> bool
GetButtonHoldingTime: int -> float
GetPovHoldingTime: int -> float
GetAxisHoldingTime: int, int, bool -> float
SetButtonHoldingTime: int, float -> -
SetPovHoldingTime: int, float -> -
SetAxisHoldingTime: int, int, bool, float -> -
GetVolumeSE: - -> float
GetVolumeBGM: - -> float
SetVolumeSE: float -> -
SetVolumeBGM: float -> -
GetVolumeRatioBGM: - -> float
SetVolumeRatioBGM: float -> -
GetDirLightColor: - -> ColorFloat
SetDirLightColor: ColorFloat -> -
SetLightIntensity: int, ColorFloat -> -
GetParamTonemap: - -> ParamTonemap
SetParamTonemap: ParamTonemap -> -
IsPause: - -> bool
SetPause: bool -> -
ShutdownGame: - -> -
IssuePlain: AttackPlain, AttackCollision -> TaskAttackFound
IssueSlash: AttackSlash, AttackCollision -> TaskAttackFound
IssueForward: AttackForward, AttackCollision -> TaskAttackFound
NullChara: - -> TaskCharacter
_updateDownLift: TaskBackground, Vec3, float, float, float, float -> float
_updateFloatingLift: TaskBackground, Vec3, Vec3, int, int, float -> -
_updateRollingLift: TaskBackground, Vec3, float, int, float, bool -> -
_saveSoundConfig: - -> bool
_extendSkillPoint: - -> bool
_drawScoreLine: string, bool, StageRecord, Point, int, float, int, S64 -> -
_drawSenpuVolume: TaskObjectBase, float, float -> -
_affectSenpu: TaskObjectBase, float, float, float, float -> bool
_isInAABB: Vec3, Vec3, Vec3 -> bool
_setLightTest: bool -> -
)";

// Empty lines are dropped, so the newlines that open and close the raw string add no rows.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// "int, Vec3 -> bool" -> {"int", "Vec3"}.
std::vector<std::string> parameterKinds(const std::string& signature)
{
    // Everything before " -> " is the parameter list, and "-" means none. Otherwise each
    // comma-separated kind loses its leading spaces, so "Vec3, float -> -" gives {"Vec3",
    // "float"}.
    std::vector<std::string> kinds;
    const std::string parameters = signature.substr(0, signature.find(" -> "));
    if (parameters == "-") return kinds;
    std::istringstream stream(parameters);
    for (std::string kind; std::getline(stream, kind, ',');) {
        kinds.push_back(kind.substr(kind.find_first_not_of(' ')));
    }
    return kinds;
}

// rfind from position 0 can only match at the start, so "TaskCharacter" counts and "ParamTonemap"
// does not.
bool isTaskClass(const std::string& kind) { return kind.rfind("Task", 0) == 0; }

// A script expression of the kind, as a call would pass it.
std::string argumentOf(const std::string& kind)
{
    // Scalars get literals and task kinds get the empty ::emptyTaskX instances from
    // defineTaskStandIns. Every other class gets a default-constructed instance such as "Vec3()".
    if (kind == "int") return "0";
    if (kind == "float") return "0.0";
    if (kind == "bool") return "false";
    if (kind == "string") return "\"\"";
    if (isTaskClass(kind)) return "::empty" + kind;
    // Attack records issued without an owner must not need one.
    if (kind.starts_with("Attack") && kind != "AttackCollision") {
        // An immediately called function sets needOwner on a fresh record and returns it.
        // "AttackSlash" thus gives an expression whose value is an AttackSlash with needOwner
        // false.
        return "(function(r) { r.needOwner = false; return r; })(" + kind + "())";
    }
    return kind + "()";
}

// A value of another kind than the parameter's.
std::string wrongArgumentOf(const std::string& kind)
{
    // Each wrong value is close to the right one: 1.0 for an int and 1 for a float, so ints and
    // floats must not be accepted for each other. Any class gets Vec3(), and Vec3 itself gets
    // ColorFloat(), so a class never meets an instance of its own.
    if (kind == "int") return "1.0";
    if (kind == "float") return "1";
    if (kind == "bool") return "1";
    if (kind == "string") return "1";
    return kind == "Vec3" ? "ColorFloat()" : "Vec3()";
}

std::string callOf(const std::string& name, const std::vector<std::string>& arguments)
{
    // {"0", "false"} with name X gives "X(0, false);", and no arguments give "X();".
    std::string call = name + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) call += (i ? ", " : "") + arguments[i];
    return call + ");";
}

// Script classes carrying the task classes' type tags, for the classes the
// game has not bound yet, and an instance of each that holds no task.
template <class T>
void defineTaskStandIn()
{
    // The class is made only when the root table has no slot of that name, so a class the game
    // already binds keeps its own definition. Its tag is then registered with registerEngineTag.
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const char* name = TaskClassName<T>::value;
    if (!SquirrelVM::GetRootTable().Exists(name)) {
        SquirrelObject newClass;
        ASSERT_TRUE(CreateClass(vm, newClass, engineClassTag<T>(), name));
        registerEngineTag(engineClassTag<T>());
    }
}

// Sets the root slot to an instance of T's class that refers to the object
// (none for null) without owning it.
template <class T>
void setTaskGlobal(const std::string& slot, qe::Object* object)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    // The stack top is saved so that it can be restored after the root table, key and instance are
    // pushed. sq_newslot at -3 stores the instance in the root table under slot.
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, slot.c_str(), -1);
    // The reference is weak, so releasing the object elsewhere leaves the instance with a
    // reference that no longer resolves. releaseObjectRef is handed over as the release hook for
    // ref. A null object gives an instance with neither.
    auto* ref = object ? new ScriptObjectRef{qe::WeakRef<qe::Object>(object), false} : nullptr;
    ASSERT_TRUE(CreateNativeClassInstance(vm, TaskClassName<T>::value, ref, ref ? &releaseObjectRef : nullptr));
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}

void defineTaskStandIns()
{
    // Classes come first because setTaskGlobal creates each instance by its class name.
    defineTaskStandIn<TaskObjectBase>();
    defineTaskStandIn<TaskCharacter>();
    defineTaskStandIn<TaskPlayer>();
    defineTaskStandIn<TaskAttackBase>();
    defineTaskStandIn<TaskAttackFound>();
    defineTaskStandIn<TaskBackground>();
    setTaskGlobal<TaskObjectBase>("emptyTaskObjectBase", nullptr);
    setTaskGlobal<TaskCharacter>("emptyTaskCharacter", nullptr);
    setTaskGlobal<TaskPlayer>("emptyTaskPlayer", nullptr);
    setTaskGlobal<TaskAttackBase>("emptyTaskAttackBase", nullptr);
    setTaskGlobal<TaskAttackFound>("emptyTaskAttackFound", nullptr);
    setTaskGlobal<TaskBackground>("emptyTaskBackground", nullptr);
}

class MissionFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The VM is made before the functions are registered into its root table. game_ and pad_
        // are built before SetUp runs; the natives act on them, as the clock, fade and pad tests
        // read them back.
        script_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
    }

    void TearDown() override
    {
        // Setting the request back to -1 keeps a JumpMission made by one test from reaching the
        // next.
        requestMission(-1);
        script_.term();
    }

    static std::string run(const std::string& source) { return runScriptSource(source); }

    // The value of a script expression as a double (NaN when the run fails
    // or gives no number or bool).
    static double number(const std::string& expression)
    {
        // The expression is stored in the root slot result, so any expression, not only a
        // statement, can be evaluated.
        if (!run("::result <- (" + expression + ");").empty()) return NAN;
        const SquirrelObject value = SquirrelVM::GetRootTable().GetValue("result");
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        sq_pushobject(vm, value.GetObjectHandle());
        double result = NAN;
        // Bools read as 1 or 0, and integers go through ToInteger to keep their exact value.
        // Strings, null and instances leave NaN, which no EXPECT_EQ matches.
        if (value.GetType() == OT_BOOL) {
            SQBool b = SQFalse;
            sq_getbool(vm, -1, &b);
            result = b ? 1.0 : 0.0;
        } else if (value.GetType() == OT_INTEGER || value.GetType() == OT_FLOAT) {
            SQFloat f = 0;
            sq_getfloat(vm, -1, &f);
            result = value.GetType() == OT_INTEGER ? static_cast<double>(value.ToInteger()) : f;
        }
        // The value pushed for reading is popped, leaving the stack as it was.
        sq_pop(vm, 1);
        return result;
    }

    static std::vector<const MissionFunction*> functions(bool available)
    {
        std::vector<const MissionFunction*> found;
        // available selects either the wired entries (true) or those still to come (false). The
        // pointers point into the table that missionFunctionTable returns.
        for (const MissionFunction& function : missionFunctionTable()) {
            if (function.available == available) found.push_back(&function);
        }
        return found;
    }

    SysScript script_;
    qe::system::GameZo game_;
    qe::system::GamePad pad_;
};

// ---------------------------------------------------------------- registration

TEST_F(MissionFunctions, TableHoldsEveryFunctionInOrderWithItsSignature)
{
    std::vector<std::string> table;
    // Rows take the same "Name: signature" form as kExpectedFunctions, so any rename, reordering
    // or signature change shows up by its row number, counted from 1.
    for (const MissionFunction& function : missionFunctionTable()) {
        table.push_back(std::string(function.name) + ": " + function.signature());
    }
    const std::vector<std::string> expected = splitLines(kExpectedFunctions);
    ASSERT_EQ(214u, expected.size());
    ASSERT_EQ(expected.size(), table.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], table[i]) << "row " << i + 1;
}

TEST_F(MissionFunctions, RegistrationFillsTheRootTableWithNativeClosuresAndScene)
{
    SquirrelObject root = SquirrelVM::GetRootTable();
    EXPECT_EQ(OT_CLASS, root.GetValue("Scene").GetType());
    std::set<std::string> names;
    for (const MissionFunction& function : missionFunctionTable()) {
        names.insert(function.name);
        EXPECT_EQ(OT_NATIVECLOSURE, root.GetValue(function.name).GetType()) << function.name;
    }
    EXPECT_EQ(214u, names.size());  // no name twice
}

TEST_F(MissionFunctions, EveryFunctionIsWired)
{
    std::vector<std::string> pending;
    // Collecting the names of unwired entries makes a failure list what is still pending.
    for (const MissionFunction* function : functions(false)) pending.push_back(function->name);
    EXPECT_EQ(std::vector<std::string>{}, pending);
}

// ---------------------------------------------------------------- argument rules

TEST_F(MissionFunctions, WiredFunctionsTakeExactKindsAndIgnoreExtraArguments)
{
    defineTaskStandIns();  // the instances that hold no task, for functions that take one
    // For each wired function, the right arguments must run without error, with or without an
    // extra trailing 7. Functions with parameters must then refuse no arguments and, position by
    // position, a wrong kind or null. FadeIn (float, float) is tried as FadeIn(0.0, 0.0),
    // FadeIn(0.0, 0.0, 7), FadeIn(), FadeIn(1, 0.0), FadeIn(null, 0.0), FadeIn(0.0, 1) and
    // FadeIn(0.0, null).
    for (const MissionFunction* function : functions(true)) {
        const std::vector<std::string> kinds = parameterKinds(function->signature());
        std::vector<std::string> good;
        for (const std::string& kind : kinds) good.push_back(argumentOf(kind));
        std::vector<std::string> extra = good;
        extra.push_back("7");
        EXPECT_EQ("", run(callOf(function->name, good))) << function->name;
        EXPECT_EQ("", run(callOf(function->name, extra))) << function->name << " with an extra argument";
        if (kinds.empty()) continue;
        EXPECT_EQ("Incorrect function argument", run(callOf(function->name, {}))) << function->name;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            for (const std::string& bad : {wrongArgumentOf(kinds[i]), std::string("null")}) {
                // Only one position differs from the good arguments at a time, so the error
                // belongs to that argument.
                std::vector<std::string> arguments = good;
                arguments[i] = bad;
                EXPECT_EQ("Incorrect function argument", run(callOf(function->name, arguments)))
                    << function->name << " with " << bad << " as argument " << i + 1;
            }
        }
    }
}

// A native that takes a task, as the functions on characters and
// backgrounds do, and one that gives a task back.
const qe::Object* g_received = nullptr;
bool g_receivedEmpty = false;

void takeCharacter(TaskArg<TaskCharacter> character)
{
    // Both empty() and object() are recorded so that a test can tell an empty task from one that
    // arrived.
    g_receivedEmpty = character.empty();
    g_received = character.object();
}

qe::Object* g_handedOut = nullptr;
// The TaskRef is built from g_handedOut, which the test sets before each call.
TaskRef<TaskCharacter> handOutCharacter() { return {g_handedOut}; }

TEST_F(MissionFunctions, TaskArgumentsAreExactClassesAndEmptyOrDeadTasksArriveEmpty)
{
    defineTaskStandIns();
    SquirrelObject root = SquirrelVM::GetRootTable();
    RegisterGlobal(root, &takeCharacter, "takeCharacter");
    RegisterGlobal(root, &handOutCharacter, "handOutCharacter");

    // live stays alive through the cases. dying is released right after its instance is made, so
    // its weak reference no longer resolves. player wraps live in the TaskPlayer class, showing
    // that a matching object in another class is refused.
    auto* live = new qe::Object();
    auto* dying = new qe::Object();
    setTaskGlobal<TaskCharacter>("liveCharacter", live);
    setTaskGlobal<TaskCharacter>("deadCharacter", dying);
    setTaskGlobal<TaskPlayer>("player", live);
    dying->release();

    struct Case {
        const char* call;
        const char* error;
        const qe::Object* received;
    };
    const Case cases[] = {
        {"takeCharacter(::liveCharacter)", "", live},
        {"takeCharacter(::liveCharacter, 3)", "", live},
        {"takeCharacter(::emptyTaskCharacter)", "", nullptr},
        {"takeCharacter(::deadCharacter)", "", nullptr},
        {"takeCharacter(::player)", "Incorrect function argument", nullptr},  // another task class
        {"takeCharacter(::emptyTaskBackground)", "Incorrect function argument", nullptr},
        {"takeCharacter(null)", "Incorrect function argument", nullptr},
        {"takeCharacter(Vec3())", "Incorrect function argument", nullptr},
        {"takeCharacter()", "Incorrect function argument", nullptr},
    };
    for (const Case& test : cases) {
        // Both records are reset, so a refused call, which never reaches the native, leaves them
        // null and false.
        g_received = nullptr;
        g_receivedEmpty = false;
        const std::string error = run(std::string(test.call) + ";");
        EXPECT_EQ(test.error, error) << test.call;
        EXPECT_EQ(test.received, g_received) << test.call;
        // Only a call that reached the native has its emptiness checked: it must be empty exactly
        // when nothing was received.
        if (test.error[0] == '\0') {
            EXPECT_EQ(test.received == nullptr, g_receivedEmpty) << test.call;
        }
    }

    // A task result is an instance of exactly the declared class that refers
    // to the task; a null task gives an instance that holds none.
    g_handedOut = live;
    EXPECT_EQ("", run("takeCharacter(handOutCharacter());"));
    EXPECT_EQ(live, g_received);
    g_handedOut = nullptr;
    EXPECT_EQ("", run("takeCharacter(handOutCharacter());"));
    EXPECT_TRUE(g_receivedEmpty);
    // After this release the weak reference in ::liveCharacter resolves to nothing, so the same
    // call now arrives empty.
    live->release();
    EXPECT_EQ("", run("takeCharacter(::liveCharacter);"));  // the task has gone since
    EXPECT_TRUE(g_receivedEmpty);
}

TEST_F(MissionFunctions, TaskResultOfAClassNotRegisteredIsAScriptError)
{
    // No script class carries UnboundTask's tag or name.
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    // pushResult throws SquirrelError for a class with no script class and leaves the stack height
    // as it was.
    EXPECT_THROW(TaskRef<UnboundTask>::pushResult(vm, {nullptr}), SquirrelError);
    EXPECT_EQ(top, sq_gettop(vm));
}

TEST_F(MissionFunctions, ScriptIntegersAreNarrowedToTheirLowThirtyTwoBits)
{
    EXPECT_EQ("", run("SetButtonHoldingTime(2, 1.5);"));
    // 0x100000002 keeps its low 32 bits, 2, so it reads button 2's time set just above.
    // JumpMission likewise turns 0x100000007 into 7.
    EXPECT_FLOAT_EQ(1.5f, static_cast<float>(number("GetButtonHoldingTime(0x100000002)")));
    EXPECT_EQ("", run("JumpMission(0x100000007);"));
    EXPECT_EQ(7, getPendingMission());
}

// ---------------------------------------------------------------- mission control and system

TEST_F(MissionFunctions, JumpMissionRequestsAndRefusesNumbersBelowMinusTwo)
{
    struct Case {
        const char* call;
        qe::s32 pending;
    };
    // The cases run in order against one pending request. A refused number leaves the 7 from the
    // first case pending, and so does a float, which gives an argument error that run's result
    // ignores here.
    const Case cases[] = {
        {"JumpMission(7)", 7},
        {"JumpMission(-3)", 7},   // refused: the request stays
        {"JumpMission(-2147483648)", 7},
        {"JumpMission(7.0)", 7},  // a float is no mission number
        {"JumpMission(-2)", -2},
        {"JumpMission(-1)", -1},
        {"JumpMission(105)", 105},
    };
    for (const Case& test : cases) {
        run(std::string(test.call) + ";");
        EXPECT_EQ(test.pending, getPendingMission()) << test.call;
    }
}

TEST_F(MissionFunctions, SystemQueriesWithoutAMissionScene)
{
    // The title code is set to 70 for the query and to 3 after the cases.
    setTitleCode(70);
    struct Case {
        const char* expression;
        double expected;
    };
    // Without a mission scene, the mission number reads -1, the scene ID reads 0 and
    // BootMissionThread refuses with -1. number turns the bool comparison with null into 1.
    const Case cases[] = {
        {"GetMissionNo()", -1},
        {"GetMissionSceneID()", 0},
        {"BootMissionThread(\"threadProc\", -1)", -1},
        {"IsDevelop()", 0},
        {"GetTitleCode()", 70},
        {"GetFrameRate()", 60},
        {"CheckCommandLine(\"NoSuchSwitch\")", 0},
        {"GetPixelShaderVersion()", static_cast<double>(qe::render::getShaderModel())},
        {"ResetGameMissionTime() == null", 1},  // a function without result gives null
    };
    for (const Case& test : cases) EXPECT_EQ(test.expected, number(test.expression)) << test.expression;
    setTitleCode(3);
}

TEST_F(MissionFunctions, PauseFlag)
{
    EXPECT_EQ("", run("SetPause(true);"));
    EXPECT_TRUE(isGamePause());
    EXPECT_EQ(1.0, number("IsPause()"));
    EXPECT_EQ("", run("SetPause(false);"));
    EXPECT_FALSE(isGamePause());
}

TEST_F(MissionFunctions, BlockWaitSleepsZeroToTenSeconds)
{
    struct Case {
        float seconds;
        qe::u32 milliseconds;
    };
    const Case cases[] = {
        {-1.0f, 0},   {0.0f, 0}, {0.0255f, 25}, {2.5f, 2500}, {10.0f, 10000}, {11.0f, 10000},
        {1e30f, 10000}, {INFINITY, 10000}, {-INFINITY, 0}, {NAN, 0},
    };
    for (const Case& test : cases) {
        // The seconds are clamped to 0 to 10 seconds and turned into milliseconds with the
        // fraction dropped. 0.0255 s gives 25 ms, 11 s and infinity give 10000, and negatives,
        // negative infinity and NaN give 0.
        EXPECT_EQ(test.milliseconds, globalFunc::blockWaitMilliseconds(test.seconds)) << test.seconds;
    }
    const win::DWORD start = win::timeGetTime();
    // BlockWait(-1000.0) sleeps 0 ms and BlockWait(0.02) sleeps 20 ms, so at least 20 ms must
    // pass.
    EXPECT_EQ("", run("BlockWait(-1000.0); BlockWait(0.02);"));
    const win::DWORD elapsed = win::timeGetTime() - start;
    EXPECT_GE(elapsed, 20u);
    // A wait of the wrong sign sleeps at least the ten-second cap; the two
    // waits asked for never come near it, however loaded the machine.
    EXPECT_LT(elapsed, 10000u);
}

// ---------------------------------------------------------------- time and random numbers

TEST_F(MissionFunctions, ClockQueries)
{
    // 60 updates read as 2.0 mission seconds, 30 per second, and 1.5e9 ns read as 1.5 global
    // seconds. The 0.5 time scale changes neither value; only the delta time follows
    // getScaledFrameTime.
    game_.updateCount = 60;
    game_.totalNanoseconds = 1500000000ull;
    game_.timeScale = 0.5f;
    EXPECT_FLOAT_EQ(2.0f, static_cast<float>(number("GetMissionTime()")));
    EXPECT_FLOAT_EQ(1.5f, static_cast<float>(number("GetGlobalTime()")));
    EXPECT_FLOAT_EQ(game_.getScaledFrameTime(), static_cast<float>(number("GetDeltaTime()")));
    EXPECT_NEAR(win::timeGetTime() / 1000.0, number("GetSystemTime()"), 0.5);
    // Resetting the mission time zeroes updateCount, so GetMissionTime reads 0.
    EXPECT_EQ("", run("ResetGameMissionTime();"));
    EXPECT_EQ(0u, game_.updateCount);
    EXPECT_EQ(0.0, number("GetMissionTime()"));
}

TEST_F(MissionFunctions, CalcRatioRaoundSwingsAndRests)
{
    struct Case {
        const char* call;
        qe::u64 frames;  // mission time x 30
        float expected;
    };
    // Read frames/30 as seconds. Cycle 4 with no rest rises from 0 at 0 s to 1 at 2 s and falls
    // back to 0.5 at 3 s, and at 5 s it repeats its value at 1 s. Offset 1 moves 1 s to the value
    // of 2 s. A rest of 1.0 holds 0 at 0.5 s and 1 at 1.5 s and 2.5 s.
    const Case cases[] = {
        {"CalcRatioRaound(4, 0, 0.0)", 0, 0.0f},
        {"CalcRatioRaound(4, 0, 0.0)", 30, 0.5f},
        {"CalcRatioRaound(4, 0, 0.0)", 60, 1.0f},
        {"CalcRatioRaound(4, 0, 0.0)", 90, 0.5f},
        {"CalcRatioRaound(4, 0, 0.0)", 150, 0.5f},  // the next cycle
        {"CalcRatioRaound(4, 1, 0.0)", 30, 1.0f},   // the offset shifts the phase
        {"CalcRatioRaound(4, 0, 1.0)", 0, 0.0f},
        {"CalcRatioRaound(4, 0, 1.0)", 15, 0.0f},
        {"CalcRatioRaound(4, 0, 1.0)", 45, 1.0f},
        {"CalcRatioRaound(4, 0, 1.0)", 75, 1.0f},
        {"CalcRatioRaound(2, 0, 0.5)", 6, 0.0f},
        {"CalcRatioRaound(2, 0, 0.5)", 24, 1.0f},
        {"CalcRatioRaound(2, 0, 0.5)", 36, 1.0f},
        {"CalcRatioRaound(2, 0, 0.5)", 54, 0.0f},
        // A cycle below 1 has nothing to divide by: 0.
        {"CalcRatioRaound(0, 0, 0.0)", 45, 0.0f},
        {"CalcRatioRaound(-4, 3, 0.0)", 45, 0.0f},
        // Rests of half the cycle or more leave a step at the quarter points.
        {"CalcRatioRaound(2, 0, 1.0)", 6, 0.0f},
        {"CalcRatioRaound(2, 0, 1.0)", 30, 1.0f},
        {"CalcRatioRaound(2, 0, 3.0)", 50, 0.0f},
    };
    // The capture collects the failed checks raised while the cases run, including those from the
    // cycles below 1 and the long rests.
    qe::diag::Capture capture;
    for (const Case& test : cases) {
        game_.updateCount = test.frames;
        EXPECT_NEAR(test.expected, number(test.call), 1e-6) << test.call << " at frame " << test.frames;
    }
    // Reached from a script every frame, each check reports once at most.
    int cycleReports = 0;
    int waitReports = 0;
    // Each report is matched on a fixed part of its check's message, so the count is per check,
    // not per case.
    for (const std::string& check : capture.failedChecks()) {
        cycleReports += check.find("サイクルは0より大きい必要あり") != std::string::npos;
        waitReports += check.find("waitTimeはcycleの半分を超えてはいけない") != std::string::npos;
    }
    EXPECT_LE(cycleReports, 1);
    EXPECT_LE(waitReports, 1);
}

TEST_F(MissionFunctions, RandomNumbersComeFromTheProgramsGenerator)
{
    // Seeding with 77 twice makes GetRandFloat draw the same r that the first qe::rand did. The
    // expected value can then be computed the same way: 2 plus r times (4 - 2) / 32767.
    qe::srand(77);
    const float r = static_cast<float>(qe::rand());
    qe::srand(77);
    EXPECT_FLOAT_EQ(2.0f + r * (4.0f - 2.0f) / 32767.0f, static_cast<float>(number("GetRandFloat(2.0, 4.0)")));
    // Integer bounds are refused because the parameters are floats.
    EXPECT_EQ("Incorrect function argument", run("GetRandFloat(0, 1);"));

    bool plus = false;
    bool minus = false;
    // All 64 draws must be exactly 1 or -1, and both values must appear.
    for (int i = 0; i < 64; ++i) {
        const double sign = number("GetRandSign()");
        ASSERT_TRUE(sign == 1.0 || sign == -1.0) << sign;
        (sign > 0 ? plus : minus) = true;
    }
    EXPECT_TRUE(plus && minus);

    // At 3.0 the noise reads 0, and at 0.37 it matches qe::math::gradientNoise for the same value.
    EXPECT_EQ(0.0, number("GetNoise(3.0)"));
    EXPECT_FLOAT_EQ(qe::math::gradientNoise(static_cast<float>(0.37)), static_cast<float>(number("GetNoise(0.37)")));
}

// ---------------------------------------------------------------- screen fade

TEST_F(MissionFunctions, FadeFunctionsDriveTheGameFade)
{
    EXPECT_EQ(0.0, number("IsInFade()"));
    // A 1.0 s fade-out sets a step of 16666 per frame. FadeIn over 0.5 s below gives -33333: twice
    // as large, and negative for the other direction.
    EXPECT_EQ("", run("FadeOut(1.0, 0.0);"));
    EXPECT_EQ(16666, game_.fade.stepPerFrame);
    EXPECT_EQ(1.0, number("IsInFade()"));

    // Forcing the fade jumps to the full level and stops stepping, which still counts as in fade.
    // Releasing it clears the fade, so IsInFade reads 0 even right after a FadeIn.
    EXPECT_EQ("", run("SetFadeForce(true);"));
    EXPECT_EQ(qe::system::ScreenFade::kFullLevel, game_.fade.level);
    EXPECT_EQ(0, game_.fade.stepPerFrame);
    EXPECT_EQ(1.0, number("IsInFade()"));  // fully covered counts as in fade
    // FadeIn's second argument is kept as holdTime.
    EXPECT_EQ("", run("FadeIn(0.5, 1.0);"));
    EXPECT_EQ(-33333, game_.fade.stepPerFrame);
    EXPECT_FLOAT_EQ(1.0f, game_.fade.holdTime);
    EXPECT_EQ("", run("SetFadeForce(false);"));
    EXPECT_EQ(0.0, number("IsInFade()"));

    // A fresh game reads fade layer 5.
    EXPECT_EQ(5.0, number("GetFadeLayer()"));
    EXPECT_EQ("", run("SetFadeLayer(3);"));
    EXPECT_EQ(3.0, number("GetFadeLayer()"));

    // The first three channels go to colour and the fourth to alpha.
    EXPECT_EQ("", run("SetFadeColor(ColorFloat(0.25, 0.5, 0.75, 0.5));"));
    EXPECT_FLOAT_EQ(0.25f, game_.fade.colour[0]);
    EXPECT_FLOAT_EQ(0.5f, game_.fade.colour[1]);
    EXPECT_FLOAT_EQ(0.75f, game_.fade.colour[2]);
    EXPECT_FLOAT_EQ(0.5f, game_.fade.alpha);
}

// ---------------------------------------------------------------- game pad

TEST_F(MissionFunctions, HoldingTimesOfButtonsDirectionsAndAxes)
{
    // The script's axis direction false is stored on the pad's negative side, the side
    // pad_.getAxisHoldingTime(2, 1, true) reads at the end, so the script's own true direction
    // reads 0.
    EXPECT_EQ("", run("SetButtonHoldingTime(9, 1.25); SetPovHoldingTime(3, 0.5);"
                      "SetAxisHoldingTime(2, 1, false, 2.0);"));
    struct Case {
        const char* expression;
        double expected;
    };
    // A holding time set by a script makes no button or direction down, triggered or up; only the
    // axis release reads 1.
    const Case cases[] = {
        {"GetButtonHoldingTime(9)", 1.25},
        {"GetButtonHoldingTime(0)", 0.0},
        {"GetPovHoldingTime(3)", 0.5},
        {"GetAxisHoldingTime(2, 1, false)", 2.0},
        {"GetAxisHoldingTime(2, 1, true)", 0.0},  // the other direction of the axis
        // Not tilted while the holding time still counts: a release.
        {"IsAxisRelease(2, 1, false)", 1.0},
        {"IsAxisRelease(2, 1, true)", 0.0},
        {"IsAxisHold(2, 1, false)", 0.0},
        {"IsAxisTrg(2, 1, false)", 0.0},
        {"IsButtonDown(9)", 0.0},
        {"IsButtonTrg(9)", 0.0},
        {"IsButtonUp(9)", 0.0},
        {"IsPovDown(3)", 0.0},
        {"IsPovTrg(3)", 0.0},
        {"IsPovUp(3)", 0.0},
    };
    for (const Case& test : cases) EXPECT_EQ(test.expected, number(test.expression)) << test.expression;
    // The script writes reach pad_ itself, as the pad's own getters read back here.
    EXPECT_EQ(1.25f, pad_.getButtonHoldingTime(9));
    EXPECT_EQ(2.0f, pad_.getAxisHoldingTime(2, 1, true));  // the pad's negative side
}

TEST_F(MissionFunctions, PadIndicesOutsideTheTablesReadNothingAndWriteNothing)
{
    EXPECT_EQ("", run("SetButtonHoldingTime(9, 1.25); SetPovHoldingTime(3, 0.5);"
                      "SetAxisHoldingTime(2, 1, false, 2.0);"));
    // Each read sits just outside a table, one below and one above, or at an int extreme, and must
    // give 0.
    const char* const reads[] = {
        "GetButtonHoldingTime(-1)", "GetButtonHoldingTime(10)", "GetButtonHoldingTime(-2147483648)",
        "GetPovHoldingTime(-1)",    "GetPovHoldingTime(4)",     "GetAxisHoldingTime(3, 0, true)",
        "GetAxisHoldingTime(0, 2, true)", "GetAxisHoldingTime(-1, -1, false)",
        "IsButtonDown(-1)",         "IsButtonTrg(10)",          "IsButtonUp(2147483647)",
        "IsPovDown(-1)",            "IsPovTrg(4)",              "IsPovUp(100)",
        "IsAxisHold(3, 0, true)",   "IsAxisTrg(0, 2, false)",   "IsAxisRelease(-1, 0, true)",
    };
    for (const char* read : reads) EXPECT_EQ(0.0, number(read)) << read;
    // The writes use 9.0, a value no control holds, so any write that landed would show in the
    // loop below.
    EXPECT_EQ("", run("SetButtonHoldingTime(-1, 9.0); SetButtonHoldingTime(10, 9.0);"
                      "SetPovHoldingTime(-1, 9.0); SetPovHoldingTime(4, 9.0);"
                      "SetAxisHoldingTime(3, 0, true, 9.0); SetAxisHoldingTime(0, 2, true, 9.0);"
                      "SetAxisHoldingTime(-1, 1, false, 9.0);"));
    // Every control's times are as they were.
    for (int set = 0; set < qe::system::GamePad::kSetCount; ++set) {
        // Every set is checked, and each one is expected to show the times set at the top: control
        // 9 for button 9 and control 19 for direction 3.
        for (int control = 0; control < qe::system::GamePad::kControlCount; ++control) {
            const qe::system::GamePad::Binding& binding = pad_.getBinding(set, control);
            const float hold = control == 9 ? 1.25f : (control == 19 ? 0.5f : 0.0f);
            const float negative = control == 15 ? 2.0f : 0.0f;  // stick 2, axis 1
            EXPECT_EQ(hold, binding.holdTime) << set << "/" << control;
            EXPECT_EQ(negative, binding.negativeHoldTime) << set << "/" << control;
        }
    }
}

}  // namespace
