// Stage objects: event areas and their box, the elements that make and read
// back background, reflection and event tasks, and their script classes.
#include "StageElements.h"
#include "TaskBackground.h"
#include "TaskStage.h"

#include "qeCollision.h"
#include "qeCollisionModel.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "objectTaskFixture.h"
#include "scriptTestRun.h"

#include <cstring>
#include <functional>
#include <type_traits>

namespace {

using qe::math::QUATERNION;
using qe::math::Vector3;

// Installs the stage element tasks once for the whole suite. held_ keeps each resource registered
// by registered() until TearDown releases it.
class StageObjects : public ObjectTaskFixture {
protected:
    static void SetUpTestSuite() { installStageElementTasks(); }

    void TearDown() override
    {
        // Releases the registered resources before the base fixture tears the resource system
        // down.
        for (qe::Object* object : held_) object->release();
        ObjectTaskFixture::TearDown();
    }

    // A resource made here, registered under a path as if loaded from it.
    template <class R>
    R* registered(R* resource, const std::string& name)
    {
        // The path lies under root_, so an element that names this path finds this same object, as
        // the round-trip test checks by pointer.
        resource->setPath(root_.string() + "/" + name);
        qe::system::Resource::getInstance()->add(resource);
        held_.push_back(resource);
        return resource;
    }

    // The script's global integer; -1 when it is missing.
    static int globalOr(const char* name)
    {
        SquirrelObject value = SquirrelVM::GetRootTable().GetValue(name);
        return value.IsNull() ? -1 : static_cast<int>(value.ToInteger());
    }

    std::vector<qe::Object*> held_;
};

// The element applied to the task it makes, then a new element of the type
// read back from that task: the same block and paths.
template <class Element>
void expectRoundTrip(qe::u32 type, Element& element, const std::function<void(qe::task::TaskBase&)>& checkTask,
                     const std::function<void(std::type_identity_t<Element>&)>& prepareBack = {})
{
    // The task made by the element must exist before both copies. One copy goes from the element
    // to the task, and the other goes from the task into a fresh element of the same type.
    qe::task::TaskBase* task = element.createTask();
    ASSERT_NE(task, nullptr);
    element.copyToTask(*task);
    checkTask(*task);
    auto* back = static_cast<Element*>(newStageElement(type));
    // prepareBack sets fields on the fresh element before the copy, for a test whose field the
    // task does not fill in. Because its type goes through std::type_identity_t, Element is
    // deduced from element alone, so a lambda can be passed here.
    if (prepareBack) prepareBack(*back);
    back->copyFromTask(*task);
    // memcmp compares the block byte for byte, so floats must come back with exactly the same
    // bits.
    EXPECT_EQ(std::memcmp(&back->block, &element.block, sizeof element.block), 0);
    EXPECT_EQ(back->paths, element.paths);
    back->release();
    task->release();
}

QUATERNION yaw(float degrees)
{
    QUATERNION q;
    q.rotationY(degrees);
    return q;
}

TEST_F(StageObjects, EventBoxHoldsItsTargetOnlyStrictlyInside)
{
    struct Case {
        const char* name;
        Vector3 halfExtents;
        qe::b32 floorOffset;
        QUATERNION rotation;
        Vector3 target;  // the event stands at (100, 0, 0)
        bool inside;
    };
    const Vector3 box(50.0f, 50.0f, 50.0f);
    // The event stands at (100, 0, 0) with half extents of 50. With floorOffset set, the box rests
    // on its base and spans y from 0 to 100, so y = 99 and y = 0.1 are inside, while y = 100, y =
    // -0.1 and x = 150 are not. Centred, it spans y from -50 to 50. The long box spans z from -10
    // to 10, so z = 90 lies inside only after a 90-degree yaw puts its long side along z.
    const Case cases[] = {
        {"resting on its base, near the top", box, 1, {}, {100.0f, 99.0f, 0.0f}, true},
        {"on the top face", box, 1, {}, {100.0f, 100.0f, 0.0f}, false},
        {"just above the base", box, 1, {}, {100.0f, 0.1f, 0.0f}, true},
        {"just below the base", box, 1, {}, {100.0f, -0.1f, 0.0f}, false},
        {"on a side face", box, 1, {}, {150.0f, 10.0f, 0.0f}, false},
        {"centred, below the origin", box, 0, {}, {100.0f, -49.0f, 0.0f}, true},
        {"centred, on the top face", box, 0, {}, {100.0f, 50.0f, 0.0f}, false},
        {"long box along x, not turned", {100.0f, 50.0f, 10.0f}, 0, {}, {100.0f, 0.0f, 90.0f}, false},
        {"long box along x, turned to z", {100.0f, 50.0f, 10.0f}, 0, yaw(90.0f), {100.0f, 0.0f, 90.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* event = new TaskEvent();
        event->setPos(Vector3(100.0f, 0.0f, 0.0f));
        event->setQuat(c.rotation);
        // The scale set here is the box's half extents.
        event->setScale(c.halfExtents);
        event->floorOffset = c.floorOffset;
        auto* target = new TaskObjectBase();
        target->setPos(c.target);
        EXPECT_FALSE(event->isTargetInside());  // no target yet
        event->setTarget(target);
        EXPECT_EQ(event->isTargetInside() != 0, c.inside);
        // A killed target is never inside, and goes at the late update.
        target->kill();
        EXPECT_FALSE(event->isTargetInside());
        event->lateUpdate();
        EXPECT_EQ(event->getTarget(), nullptr);
        target->release();
        event->release();
    }
}

TEST_F(StageObjects, EventCallsMainEveryFrameItsTargetIsInside)
{
    ResScript* withMain = loadScript("event", "::mains <- 0;\n"
                                              "function main(self) { ::mains += 1; }\n");
    ResScript* withoutMain = loadScript("plain", "::updates <- 0;\n"
                                                 "function updateProc(self) { ::updates += 1; }\n");
    auto* target = new TaskObjectBase();
    // Both events share one target. For the default box, y = 10 counts as inside and y = 200 as
    // outside.
    for (ResScript* script : {withMain, withoutMain}) {
        auto* event = new TaskEvent();
        // The script is set, then the target, then setup, before the first update.
        ASSERT_TRUE(event->setResource(script));
        event->setTarget(target);
        ASSERT_TRUE(event->setup());
        target->setPos(Vector3(0.0f, 10.0f, 0.0f));
        // Three frames inside the box run main three times. The frame outside the box and the
        // frame with the event disabled do not run it. updateProc runs in all five updates.
        for (int frame = 0; frame < 3; ++frame) event->update();
        target->setPos(Vector3(0.0f, 200.0f, 0.0f));
        event->update();
        target->setPos(Vector3(0.0f, 10.0f, 0.0f));
        event->eventEnabled = 0;
        event->update();
        event->release();
    }
    EXPECT_EQ(globalOr("mains"), 3);
    EXPECT_EQ(globalOr("updates"), 5);  // the script without "main" only updates
    target->release();
}

// Elements applied to the tasks they make, then read back from them, give
// the same blocks and paths.
TEST_F(StageObjects, ElementsRoundTripThroughLiveTasks)
{
    auto* model = registered(new qe::resource::Model(), "rock.mdl");
    auto* collisionModel = registered(new qe::resource::ModelCollision(), "rock.col");
    auto* motion = registered(new qe::resource::MotionPack(), "rock.mot");
    ResScript* script = loadScript("rock", "function updateProc(self) {}\n");
    ASSERT_NE(script, nullptr);

    qe::math::Transform placed;
    placed.scale = Vector3(2.0f, 3.0f, 4.0f);
    placed.rotation = yaw(30.0f);
    placed.translation = Vector3(10.0f, -20.0f, 30.0f);

    // Types 0 and 4 both make a TaskBackground from the same paths.
    for (const qe::u32 type : {0u, 4u}) {
        SCOPED_TRACE(type);
        auto* element = static_cast<ResStageEnv::ElementModel*>(newStageElement(type));
        // The paths are given in the order model, collision model, script, motion pack, and the
        // checks below confirm each one lands in its getter.
        element->paths = {model->getPath(), collisionModel->getPath(), script->getPath(), motion->getPath()};
        element->block.transform = placed;
        element->block.collisionOffset = Vector3(0.0f, 5.0f, 0.0f);
        expectRoundTrip(type, *element, [&](qe::task::TaskBase& task) {
            auto* background = dynamic_cast<TaskBackground*>(&task);
            ASSERT_NE(background, nullptr);
            EXPECT_EQ(background->getModel(), model);
            EXPECT_EQ(background->getCollisionModel(), collisionModel);
            EXPECT_EQ(background->getCollision()->background, 1);
            // Stage geometry: attacks that pass through the stage leave it out.
            EXPECT_EQ(background->getCollision()->getFilterGroup(), qe::collision::FilterStage);
            EXPECT_EQ(background->driver.getScript(), script);
            EXPECT_EQ(background->getMotionPack(), motion);
        });
        element->release();
    }

    // The reflection element takes two paths: a model and a script.
    auto* reflection = static_cast<ResStageEnv::ElementReflection*>(newStageElement(5));
    reflection->paths = {model->getPath(), script->getPath()};
    reflection->block.transform = placed;
    expectRoundTrip(
        5, *reflection, [](qe::task::TaskBase& task) { EXPECT_NE(dynamic_cast<TaskReflection*>(&task), nullptr); },
        [](ResStageEnv::ElementReflection& back) { back.block.reservedUp = Vector3(); });  // written back as (0, 1, 0)
    reflection->release();

    auto* event = static_cast<ResStageEnv::ElementEventTask*>(newStageElement(12));
    event->paths = {script->getPath()};
    // The block's scale becomes the event's half extents, and onBase 0 becomes a floorOffset of 0,
    // as checked below.
    event->block.position = Vector3(1.0f, 2.0f, 3.0f);
    event->block.rotation = yaw(45.0f);
    event->block.scale = Vector3(60.0f, 70.0f, 80.0f);
    event->block.onBase = 0;
    expectRoundTrip(12, *event, [](qe::task::TaskBase& task) {
        auto* area = dynamic_cast<TaskEvent*>(&task);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->halfExtents.z, 80.0f);
        EXPECT_EQ(area->floorOffset, 0u);
    });
    event->release();
}

TEST_F(StageObjects, ScriptClassesOfBackgroundsAndEvents)
{
    struct Case {
        const char* source;
        const char* error;  // empty: runs cleanly
    };
    // setTarget takes backgrounds and object bases but refuses a vector or null, and
    // setEnableEvent refuses an integer. getPosElem(2) on (1, 2, 3) gives 3, index 5 is out of
    // range, and a background has no setTarget.
    const Case cases[] = {
        {"local b = TaskBackground(); b.setPos(Vec3(1.0, 2.0, 3.0)); ::r <- b.getPosElem(2).tointeger();", ""},
        {"local b = TaskBackground(); ::r <- b.isCopiedMaterial() ? 1 : 0; b.copyMaterial();", ""},
        {"local e = TaskEvent(); e.setTarget(TaskBackground()); e.setTarget(TaskObjectBase()); ::r <- 1;", ""},
        {"local e = TaskEvent(); e.setEnableEvent(false); ::r <- e.isEnableEvent() ? 1 : 0;", ""},
        {"local e = TaskEvent(); e.setRenderScale(Vec3(2.0, 2.0, 2.0)); e.setRenderOffset(Vec3(0.0, 1.0, 0.0));", ""},
        {"TaskEvent().setTarget(Vec3())", "Incorrect function argument"},
        {"TaskEvent().setTarget(null)", "Incorrect function argument"},
        {"TaskEvent().setEnableEvent(1)", "Incorrect function argument"},
        {"TaskEvent().getLocalPos(1.0)", "Incorrect function argument"},
        {"TaskBackground().getPosElem(5)", "getPosElem: index out of range"},
        {"TaskBackground().setTarget(TaskObjectBase())", "the index 'setTarget' does not exist"},
    };
    for (const Case& c : cases) {
        const std::string error = runScriptSource(c.source);
        // An empty expected error selects a clean run.
        if (c.error[0] == '\0') {
            EXPECT_EQ(error, "") << c.source;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.source << " -> " << error;
        }
    }
    // Degrees: straight ahead is 0, the local +x side a quarter turn.
    EXPECT_EQ(runScriptSource("local e = TaskEvent(); e.setQuat(Quat()); "
                              "local side = e.getLocalAngle(Vec3(1.0, 0.0, 0.0)) - 90.0; "
                              "::r <- (e.getLocalAngle(Vec3(0.0, 0.0, 1.0)) == 0.0 && side < 0.001 && side > -0.001) "
                              "? 1 : 0;"),
              "");
    // The last run sets ::r only when both angles match.
    EXPECT_EQ(globalOr("r"), 1);
}

}  // namespace
