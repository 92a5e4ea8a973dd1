// The scripted object task: the script runs before the object task's own
// drawing, its form ends with the script controls after the collision
// switches, and its final release gives back both the script and the
// collision object it registered.
#include "TaskScript.h"

#include "qeTaskObject.h"
#include "scriptDriverFixture.h"
#include "sysCollision.h"

namespace {

int g_order = 0;
int nextOrder() { return ++g_order; }

class ScriptObject : public TaskScriptT<qe::task::ObjectBase, 8> {
public:
    void drawCollisionDebug() override { collisionDrawnAt = nextOrder(); }
    int collisionDrawnAt = -1;
};

class TaskScriptObject : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        startScriptSystem();
        collision_ = new qe::system::Collision();
        collision_->init(nullptr);
        SquirrelObject root = SquirrelVM::GetRootTable();
        RegisterGlobal(root, &nextOrder, "nextOrder");
    }
    void TearDown() override
    {
        delete collision_;
        ScriptDriverFixture::TearDown();
    }

    qe::system::Collision* collision_ = nullptr;
};

TEST_F(TaskScriptObject, ScriptDrivesTheObjectTaskAndReleaseGivesEverythingBack)
{
    ResScript* script = loadScript("object", "::updates <- 0;\n"
                                             "::renderedAt <- -1;\n"
                                             "function updateProc(self) { ::updates += 1; }\n"
                                             "function renderProc(self) { ::renderedAt = nextOrder(); }\n");
    auto* task = new ScriptObject();
    ASSERT_TRUE(task->setResource(script));
    auto* sphere = new qe::collision::Object();
    ASSERT_TRUE(sphere->setSphere(10.0f));
    task->setCollision(sphere);
    ASSERT_TRUE(task->registerCollision());
    qe::collision::World* world = collision_->getWorld();
    EXPECT_EQ(world->getDynamicObjectCount(), 1u);

    EXPECT_TRUE(task->setup());
    task->update();
    EXPECT_EQ(globalInt("updates"), 1);
    task->showCollision = 1;
    task->render();
    EXPECT_GT(globalInt("renderedAt"), 0);
    EXPECT_GT(task->collisionDrawnAt, globalInt("renderedAt"));

    // The object task's form, then the script picker and the reload button.
    qe::gui::FormInfo* form = task->createFormInfo();
    ASSERT_NE(form, nullptr);
    ASSERT_GE(form->elements.size(), 3u);
    const auto end = form->elements.end();
    EXPECT_STREQ(end[-3]->label, "コリジョンオフセット");
    EXPECT_STREQ(end[-2]->label, "タスクスクリプト");
    EXPECT_STREQ(end[-1]->label, "スクリプトリロード");
    delete form;

    const int scriptReferences = script->getRefCount();
    task->release();
    EXPECT_EQ(script->getRefCount(), scriptReferences - 1);
    EXPECT_EQ(world->getDynamicObjectCount(), 0u);
    EXPECT_EQ(sphere->getRefCount(), 1);  // the test's own
    sphere->release();
}

}  // namespace
