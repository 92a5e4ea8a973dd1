#include "qeTask.h"

#include "qeDebug.h"
#include "qeForm.h"
#include "qeGame.h"
#include "qeMain.h"
#include "qeMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace qe::task {

// Keeps a task from being destroyed while a walk is inside one of its calls;
// a release to zero in the meantime is carried out when the call returns.
class TaskWalkPin {
public:
    explicit TaskWalkPin(TaskBase* task) : task_(task) { ++task_->walkPins_; }
    ~TaskWalkPin()
    {
        if (--task_->walkPins_ == 0 && task_->destroyPending_) {
            task_->destroyPending_ = false;
            task_->onFinalRelease();
            delete task_;
        }
    }
    TaskWalkPin(const TaskWalkPin&) = delete;
    TaskWalkPin& operator=(const TaskWalkPin&) = delete;

private:
    TaskBase* task_;
};

namespace {

memory::AllocaterDummy* taskHeap()
{
    system::Memory* memory = system::Memory::getInstance();
    return memory ? memory->taskHeap : nullptr;
}

// Tasks made while the Task heap was at its limit. Main thread only.
std::set<const void*>& refusedTasks()
{
    static std::set<const void*> tasks;
    return tasks;
}

// A small header in front of every task records which allocator served it,
// so a task made before the memory system started is freed correctly.
struct alignas(std::max_align_t) TaskMemoryHeader {
    memory::AllocaterBase* heap;
};

}  // namespace

void* TaskBase::operator new(std::size_t size) noexcept
{
    const std::size_t total = size + sizeof(TaskMemoryHeader);
    memory::AllocaterDummy* heap = taskHeap();
    // At the heap's limit the new task is refused. Its creator still gets an
    // object (the game's code goes on with it as with any task), from the C
    // heap; the task system kills it when it is pushed, before its setup.
    const bool refused = heap && !heap->hasRoomFor(static_cast<u32>(total));
    if (refused) heap->reportRefusal(static_cast<u32>(total));
    memory::AllocaterBase* from = refused ? nullptr : heap;
    void* block = from ? from->alloc(static_cast<u32>(total)) : std::malloc(total);
    if (!block) {
        return nullptr;
    }
    auto* header = static_cast<TaskMemoryHeader*>(block);
    header->heap = from;
    if (refused) refusedTasks().insert(header + 1);
    return header + 1;
}

void TaskBase::operator delete(void* memory) noexcept
{
    if (!memory) {
        return;
    }
    refusedTasks().erase(memory);
    auto* header = static_cast<TaskMemoryHeader*>(memory) - 1;
    if (header->heap && header->heap == taskHeap()) {
        header->heap->free(header);
    } else {
        std::free(header);
    }
}

bool TaskBase::isRefused(const TaskBase* task)
{
    // The set holds the addresses the allocation answered: those of the
    // whole objects.
    return task && !refusedTasks().empty() && refusedTasks().count(dynamic_cast<const void*>(task)) != 0;
}

void TaskBase::release()
{
    if (!dropReference()) {
        return;
    }
    if (walkPins_ > 0) {
        destroyPending_ = true;
        return;
    }
    onFinalRelease();
    delete this;
}

gui::FormInfo* TaskBase::createFormInfo()
{
    auto* form = new (std::nothrow) gui::FormInfo;
    if (!form) {
        QE_FAIL("フォームの生成に失敗");
        return nullptr;
    }
    buildForm(form);
    form->livenessTarget = gui::makeObjectRef(this);
    form->livenessCheck = &gui::FormSubject::isAlive;
    form->owner = gui::makeObjectRef(this);
    return form;
}

void TaskBase::buildForm(gui::FormInfo* form)
{
    gui::addElemBoolBit(form, &flags, FlagUpdate, "更新", 0);
    gui::addElemBoolBit(form, &flags, FlagRender, "描画", 0);
}

void TaskBase::lateUpdate()
{
    if (parent && !parent->isAlive()) {
        parent = nullptr;
    }
}

f32 TaskBase::getDeltaTime() const
{
    const system::Main* main = system::Main::getInstance();
    const system::Game* game = system::Game::getInstance();
    const f32 frameTime = main ? main->frameTime : 1.0f / 60.0f;
    const f32 gameScale = game ? game->timeScale : 1.0f;
    return frameTime * gameScale * getTimeScale();
}

void TaskBase::kill()
{
    if (state == StateNew || state == StateRunning) {
        clearParent();
        state = StateKillRequested;
    }
}

void Locater::lateUpdate()
{
    TaskBase::lateUpdate();
    const math::Vector3& scale = *getScale();
    const f32 largest = std::max({0.0f, scale.x, scale.y, scale.z});
    cullingRadius = radius * largest;
    math::QUATERNION rotation = *getQuat();
    d3dx::D3DXQuaternionNormalize(&rotation, &rotation);
    setQuat(rotation);
    computeWorldMatrix(worldMatrix);
}

void Locater::computeWorldMatrix(math::Matrix& out)
{
    out = math::composeMatrix(*getScale(), *getQuat(), *getPos());
    Locater* ancestor = findParentLocater(false);
    if (ancestor) {
        math::Matrix parentWorld;
        ancestor->computeWorldMatrix(parentWorld);
        out = out * parentWorld;
    }
}

void Locater::drawDebug()
{
    // The culling-shape drawing is recorded by the renderer's debug requests
    // for the current Locater only.
    if (!showCullingShape || !isCurrent()) {
        return;
    }
    if (debugShapeHook) {
        debugShapeHook(*getPos(), cullingRadius);
    }
}

void (*Locater::debugShapeHook)(const math::Vector3& centre, f32 radius) = nullptr;

void Locater::addPos(const math::Vector3& v)
{
    setPos(*getPos() + v);
}

math::Vector3 Locater::getLocalPos(const math::Vector3& world)
{
    math::Matrix own = math::composeMatrix(*getScale(), *getQuat(), *getPos());
    d3dx::D3DXMatrixInverse(&own, nullptr, &own);
    math::Vector3 local = world;
    local.transformCoord(own);
    return local;
}

f32 Locater::getLocalAngleRadian(const math::Vector3& world)
{
    const math::Vector3 local = getLocalPos(world);
    return std::atan2(local.x, local.z);
}

b32 Locater::isCurrent() const
{
    return render::getCurrentLocater() == this;
}

Locater* Locater::findParentLocater(bool stopAtDead) const
{
    for (TaskBase* ancestor = parent; ancestor; ancestor = ancestor->parent) {
        if (stopAtDead && !ancestor->isAlive()) {
            return nullptr;
        }
        if (ancestor->isLocater()) {
            return static_cast<Locater*>(ancestor);
        }
    }
    return nullptr;
}

void Locater::resetRotation(int, int)
{
    transform.rotation = math::QUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
}

void Locater::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    gui::addElemVector3(form, &transform.scale.x, "スケール", 0);
    gui::addElemVector3(form, &transform.translation.x, "位置", 0);
    gui::addElemValue<float>(form, &cullingRadius, "半径", 0);
    gui::addElemClassCallBack(form, this, &Locater::resetRotation, 0, 0, "姿勢をリセット");
    gui::addElemBool(form, &showCullingShape, "カリング形状表示", 0);
}

}  // namespace qe::task

namespace qe::render {
namespace {
task::Locater* g_currentLocater = nullptr;
}

void setCurrentLocater(task::Locater* locater) { g_currentLocater = locater; }
task::Locater* getCurrentLocater() { return g_currentLocater; }
}  // namespace qe::render

namespace qe::system {

Task::~Task()
{
    for (List& list : lists_) {
        Node* node = list.head;
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        list = List{};
    }
}

b32 Task::init(const EngineInitParams* params)
{
    SystemBase::init(params);
    return true;
}

void Task::push(task::TaskBase* task, int list)
{
    if (!task) {
        return;
    }
    if (list < 0 || list >= kListCount) {
        QE_FAIL("インデックスが範囲外");
        return;
    }
    // A task refused at the Task heap's limit never runs: it ends in the next
    // state walk, as a task killed at once.
    if (task::TaskBase::isRefused(task)) task->kill();
    List& target = lists_[list];
    Node* node = new Node{task, target.tail, nullptr, false};
    if (target.tail) {
        target.tail->next = node;
    } else {
        target.head = node;
    }
    target.tail = node;
}

// Applies step(list, node) to every live node of lists 0..7. The next node is
// read after the step returns, so tasks appended meanwhile to the list being
// walked are reached. Nodes are only marked while any walk runs and unlinked
// when the outermost walk ends, so no walk holds a freed node.
// An exception out of a task's call (a script error) leaves the walk through
// the same exit, so the depth always returns to zero and later walks purge.
template <class Step>
void Task::walk(Step step)
{
    struct DepthGuard {
        Task& system;
        explicit DepthGuard(Task& owner) : system(owner) { ++system.walkDepth_; }
        ~DepthGuard()
        {
            if (--system.walkDepth_ == 0 && system.purgePending_) {
                system.purgeRemovedNodes();
            }
        }
    } guard(*this);
    for (List& list : lists_) {
        for (Node* node = list.head; node; node = node->next) {
            if (!node->removed) {
                task::TaskWalkPin pin(node->task);
                step(list, node);
            }
        }
    }
}

void Task::update()
{
    walk([this](List& list, Node* node) { stateStep(list, node); });
}

void Task::stateStep(List& list, Node* node)
{
    task::TaskBase* task = node->task;
    switch (task->state) {
    case task::TaskBase::StateNew:
        if (!task->setup()) {
            QE_WARNING("タスクのセットアップに失敗したため、タスクを即座に破棄します");
            removeNode(list, node);
            return;
        }
        task->setupDone = 1;
        task->state = task::TaskBase::StateRunning;
        [[fallthrough]];
    case task::TaskBase::StateRunning:
        if (task->isUpdateEnable()) {
            task->update();
        }
        return;
    case task::TaskBase::StateKillRequested:
        if (task->setupDone) {
            task->terminate();
        }
        task->state = task::TaskBase::StateDead;
        return;
    case task::TaskBase::StateDead:
        removeNode(list, node);
        return;
    default:
        QE_FAIL("タスク状態が異常です");
        return;
    }
}

void Task::removeNode(List& list, Node* node)
{
    task::TaskBase* task = node->task;
    node->removed = true;
    if (walkDepth_ > 0) {
        purgePending_ = true;
    } else {
        if (node->prev) node->prev->next = node->next; else list.head = node->next;
        if (node->next) node->next->prev = node->prev; else list.tail = node->prev;
        delete node;
    }
    task->release();
}

void Task::purgeRemovedNodes()
{
    purgePending_ = false;
    for (List& list : lists_) {
        Node* node = list.head;
        while (node) {
            Node* next = node->next;
            if (node->removed) {
                if (node->prev) node->prev->next = node->next; else list.head = node->next;
                if (node->next) node->next->prev = node->prev; else list.tail = node->prev;
                delete node;
            }
            node = next;
        }
    }
}

void Task::preUpdate()
{
    walk([](List&, Node* node) {
        task::TaskBase* task = node->task;
        if (task->state == task::TaskBase::StateRunning && task->isUpdateEnable()) task->preUpdate();
    });
}

void Task::postUpdate()
{
    walk([](List&, Node* node) {
        task::TaskBase* task = node->task;
        if (task->state == task::TaskBase::StateRunning && task->isUpdateEnable()) task->postUpdate();
    });
}

void Task::afterCollision()
{
    walk([](List&, Node* node) {
        task::TaskBase* task = node->task;
        if (task->state == task::TaskBase::StateRunning && task->isUpdateEnable()) task->postCollision();
    });
}

void Task::lateUpdateTasks()
{
    walk([](List&, Node* node) {
        task::TaskBase* task = node->task;
        if (task->state == task::TaskBase::StateRunning) task->lateUpdate();
    });
}

void Task::renderTasks()
{
    walk([](List&, Node* node) {
        task::TaskBase* task = node->task;
        if (task->state == task::TaskBase::StateRunning && task->isRenderEnable()) task->render();
    });
}

void Task::killList(int list)
{
    if (list < 0 || list >= kListCount) {
        return;
    }
    for (Node* node = lists_[list].head; node; node = node->next) {
        if (!node->removed) {
            node->task->kill();
        }
    }
}

void Task::killAll()
{
    for (int list = 0; list < kListCount; ++list) {
        killList(list);
    }
}

void Task::clearAll()
{
    killAll();
    for (int pass = 0; pass < 3; ++pass) {
        update();
        if (countAllTasks() == 0) {
            return;
        }
    }
    QE_FAIL("タスクが消せない異常");
}

const Task::Node* Task::firstNode(int list) const
{
    if (list < 0 || list >= kListCount) {
        return nullptr;
    }
    const Node* node = lists_[list].head;
    while (node && node->removed) node = node->next;
    return node;
}

std::size_t Task::countTasks(int list) const
{
    std::size_t count = 0;
    if (list >= 0 && list < kListCount) {
        for (const Node* node = lists_[list].head; node; node = node->next) {
            if (!node->removed) ++count;
        }
    }
    return count;
}

std::size_t Task::countAllTasks() const
{
    std::size_t count = 0;
    for (int list = 0; list < kListCount; ++list) count += countTasks(list);
    return count;
}

}  // namespace qe::system
