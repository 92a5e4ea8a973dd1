// The task system: every object of the game that lives across frames is a
// task in one of eight lists, stepped once per frame through a four-state
// life cycle and five phase walks.
#pragma once

#include "qeMath.h"
#include "qeObject.h"
#include "qeSingleton.h"

#include <cstddef>
#include <typeinfo>

namespace qe::gui { class FormInfo; }

namespace qe::task {

class TaskBase : public Object {
public:
    enum State : s32 { StateNew = 0, StateRunning = 1, StateKillRequested = 2, StateDead = 3 };
    enum Flag : u32 { FlagUpdate = 1, FlagRender = 2 };

    TaskBase() = default;
    ~TaskBase() override = default;

    // Tasks live in the memory system's "Task" heap. A failed allocation
    // yields a null task (the new-expression skips the constructor). At the
    // heap's limit the task is refused: it is made outside the heap and is
    // killed when pushed, so it never runs (one report until the heap has
    // room again).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory) noexcept;
    static bool isRefused(const TaskBase* task);

    b32 isAlive() const override { return state == StateNew || state == StateRunning; }
    gui::FormInfo* createFormInfo() override;
    // The last reference of a task that is inside one of its own calls is
    // destroyed only when that call has returned.
    void release() override;

    virtual b32 setup() { return true; }
    virtual void preUpdate() {}
    virtual void update() {}
    virtual void postUpdate() {}
    virtual void postCollision() {}
    virtual void lateUpdate();
    virtual void render() {}
    virtual void terminate() {}
    virtual b32 isRenderEnable() const { return (flags & FlagRender) != 0; }
    virtual b32 isUpdateEnable() const { return (flags & FlagUpdate) != 0; }
    virtual f32 getDeltaTime() const;
    virtual f32 getTimeScale() const { return timeScale; }
    virtual bool isLocater() const { return false; }
    virtual void buildForm(gui::FormInfo* form);
    virtual void clearParent() { parent = nullptr; }

    // In state 0 or 1: clearParent and request the kill; otherwise nothing.
    void kill();

    u32 setupDone = 0;
    s32 state = StateNew;
    u32 flags = FlagUpdate | FlagRender;
    TaskBase* parent = nullptr;  // holds no reference
    f32 timeScale = 1.0f;

private:
    friend class TaskWalkPin;
    u32 walkPins_ = 0;          // walks currently inside a call of this task
    bool destroyPending_ = false;  // last reference went while pinned
};

// A task with a position, rotation and scale, a world matrix composed through
// its Locater ancestors and a culling radius.
class Locater : public TaskBase {
public:
    Locater() = default;

    void update() override {}
    void lateUpdate() override;
    void render() override { drawDebug(); }
    bool isLocater() const override { return true; }
    void buildForm(gui::FormInfo* form) override;

    virtual void drawDebug();
    virtual math::Transform* getTransform() { return &transform; }
    virtual void setTransform(const math::Transform& value) { transform = value; }
    virtual math::Vector3* getPos() { return &transform.translation; }
    virtual void setPos(const math::Vector3& value) { transform.translation = value; }
    virtual math::Vector3* getScale() { return &transform.scale; }
    virtual void setScale(const math::Vector3& value) { transform.scale = value; }
    virtual math::QUATERNION* getQuat() { return &transform.rotation; }
    virtual void setQuat(const math::QUATERNION& value) { transform.rotation = value; }
    virtual void computeWorldMatrix(math::Matrix& out);

    void addPos(const math::Vector3& v);
    // The point in this Locater's own frame (parents not included).
    math::Vector3 getLocalPos(const math::Vector3& world);
    f32 getLocalAngleRadian(const math::Vector3& world);
    b32 isCurrent() const;
    Locater* findParentLocater(bool stopAtDead) const;
    // The form's "reset rotation" button; the arguments are not used.
    void resetRotation(int, int);

    // Records the culling-shape drawing; installed by the renderer's debug
    // primitives when they start.
    static void (*debugShapeHook)(const math::Vector3& centre, f32 radius);

    math::Transform transform;
    math::Matrix worldMatrix;
    f32 radius = 50.0f;
    f32 cullingRadius = 50.0f;
    u32 showCullingShape = 1;
};

// A task just made, or null: at its limit the task heap answers an object
// that never runs, given back here before anything refers to it.
template <class Task>
Task* madeTask(Task* task)
{
    if (task && TaskBase::isRefused(task)) {
        task->release();
        return nullptr;
    }
    return task;
}

}  // namespace qe::task

namespace qe::render {
// The Locater selected in a tool window or spawned from the game view; no
// reference is held.
void setCurrentLocater(task::Locater* locater);
task::Locater* getCurrentLocater();
}  // namespace qe::render

namespace qe::system {

class Task : public SystemBase, public Singleton<Task> {
public:
    static constexpr int kListCount = 8;

    struct Node {
        task::TaskBase* task;
        Node* prev;
        Node* next;
        bool removed;  // unlinked once no walk can still hold it
    };

    Task() = default;
    ~Task() override;

    b32 init(const EngineInitParams* params) override;
    void term() override { clearAll(); }
    void update() override;  // the state walk

    // Appends the task to the list, keeping the creator's reference. A null
    // task is ignored; a list index outside 0..7 is refused.
    void push(task::TaskBase* task, int list);

    void preUpdate();
    void postUpdate();
    void afterCollision();
    void lateUpdateTasks();
    void renderTasks();
    void killAll();
    void killList(int list);
    void clearAll();

    // First node of list i (null for an empty list or an index outside 0..7).
    const Node* firstNode(int list) const;
    // Tasks in the list (removed nodes not counted).
    std::size_t countTasks(int list) const;
    std::size_t countAllTasks() const;

    template <class T>
    T* findTaskOfType() const
    {
        for (int list = 0; list < kListCount; ++list) {
            for (const Node* node = lists_[list].head; node; node = node->next) {
                if (node->removed) continue;
                if (T* found = dynamic_cast<T*>(node->task); found && found->isAlive()) return found;
            }
        }
        return nullptr;
    }

private:
    struct List {
        Node* head = nullptr;
        Node* tail = nullptr;
    };

    template <class Step>
    void walk(Step step);
    void stateStep(List& list, Node* node);
    void removeNode(List& list, Node* node);
    void purgeRemovedNodes();

    List lists_[kListCount];
    int walkDepth_ = 0;
    bool purgePending_ = false;
};

}  // namespace qe::system
