/*
 * Runs play files as trees of timed jobs. Each job's type creates its task, and its timelines
 * drive that task's properties. system::Play keeps registered plays by id, started plays by
 * handle, and job types by name hash. Play::start creates a TaskPlayRoot that holds a reference on
 * the play and on each job. Each update the root advances its microsecond clock, handles loop
 * points, spawns or kills job tasks as the clock crosses their windows, and applies their
 * timelines. When the root releases its play, it removes itself from the system's handle map
 * through forgetRoot.
 */
#include "qePlay.h"

#include "qeEngine.h"
#include "qeForm.h"
#include "qePlayJob.h"
#include "qeTaskModel.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- job types

namespace qe::play {

task::TaskBase* JobTypeInfoAdapter::createTask() const
{
    // No task without a type record or without a factory in it.
    if (!typeInfo || !typeInfo->factory) return nullptr;
    return static_cast<task::TaskBase*>(typeInfo->factory());
}

// ---------------------------------------------------------------- timelines

TimeLine::TimeLine(const JobTypeInfoAdapter* type, const TypeInfo::Property* timeLineProperty, s32 timeLineIndex)
    : jobType(type), property(timeLineProperty), index(timeLineIndex)
{
    if (!type || !timeLineProperty) {
        QE_FAIL("必ず型情報は設定されていないとならない");
        return;
    }
    step_ = timeLineProperty->isStep();
    // With no value type the index is -1. A null interpolator then makes evaluate hold the
    // previous key's value, just as a step property does.
    if (!step_) interpolator_ = getInterpolator(timeLineProperty->valueType ? timeLineProperty->valueType->index : -1);
}

b32 TimeLine::setKey(s32 frame, const Value& value, b32 overwrite)
{
    // The binary search relies on keys_ staying ascending by frame. Inserting at lower_bound keeps
    // that order, and a frame never appears twice.
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), frame,
                                     [](const Key& key, s32 f) { return key.frame < f; });
    if (at != keys_.end() && at->frame == frame) {
        if (!overwrite) return false;
        at->value = value;
        return true;
    }
    keys_.insert(at, Key{frame, value});
    return true;
}

b32 TimeLine::evaluate(PlayTime t, Value* out) const
{
    // The first key after t; the one before it is the last key at or before t.
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), t,
                                       [](PlayTime time, const Key& key) { return time < frameToTime(key.frame); });
    // A t before the first key's time has no value.
    if (next == keys_.begin()) return false;
    const Key& key = *(next - 1);
    // After the last key the last value holds. Step properties and missing interpolators also hold
    // the earlier key without blending.
    if (next == keys_.end() || step_ || !interpolator_) {
        *out = key.value;
        return true;
    }
    const PlayTime keyTime = frameToTime(key.frame);
    // Fraction between the two keys: with key times 1000 and 3000 and t = 2000, x = 0.5. x is 0 at
    // a key and stays below 1.
    const f32 x = f32(t - keyTime) / f32(frameToTime(next->frame) - keyTime);
    interpolator_(out, key.value, next->value, x);
    return true;
}

void TimeLine::apply(task::TaskBase* task, PlayTime from, PlayTime to) const
{
    // A timeline with no keys, or a property without a setter, drives nothing.
    if (keys_.empty() || !property || !property->setter) return;
    if (property->isStep()) {
        for (const Key& key : keys_) {
            const PlayTime time = frameToTime(key.frame);
            // Keys are ascending, so the scan stops at the first key past the interval end.
            if (time > to) break;
            // The strict test against from excludes a key exactly at from, because the previous
            // call, whose interval ended there, already fired it.
            if (time > from) property->setter(task, index, &key.value, *property);
        }
        return;
    }
    Value value;
    // Before the first key nothing is set, so the task keeps its initial value.
    if (evaluate(to, &value)) property->setter(task, index, &value, *property);
}

// ---------------------------------------------------------------- jobs

void JobData::onFinalRelease()
{
    // Each timeline and resource entry holds one reference, released here. Children are only
    // cleared, not released.
    for (TimeLine* timeLine : timeLines) timeLine->release();
    timeLines.clear();
    for (auto& [type, entry] : resources) {
        if (entry.resource) entry.resource->release();
    }
    resources.clear();
    children.clear();
    type = nullptr;
}

const TimeLine* JobData::findTimeLine(u32 keyHash, s32 timeLineIndex) const
{
    for (const TimeLine* timeLine : timeLines) {
        // First match wins. A timeline whose property is null never matches.
        if (timeLine->property && timeLine->property->keyHash == keyHash && timeLine->index == timeLineIndex) {
            return timeLine;
        }
    }
    return nullptr;
}

void JobData::applyInitialValues(task::TaskBase* task) const
{
    for (const InitialValue& initial : initialValues) {
        if (initial.property && initial.property->setter) {
            initial.property->setter(task, initial.index, &initial.value, *initial.property);
        }
    }
}

}  // namespace qe::play

namespace qe::resource {
namespace {

// Here rather than beside the reader: every program with the play system
// links this file, and the registration must come with it.
const RegisterType<Play> registerPlay;

}  // namespace
}  // namespace qe::resource

// ---------------------------------------------------------------- play roots

namespace qe::play {

TaskPlayRoot::TaskPlayRoot(resource::Play* play, PlayHandle handle) : play_(play), handle_(handle)
{
    // The failed checks only report; the root is still built, and a null play leaves it with
    // nothing to run.
    if (!play) QE_FAIL("TaskPlayRoot:arg==null");
    if (handle == 0) QE_FAIL("Invalid PlayHandle");
    if (play_) play_->addRef();
}

TaskPlayRoot::~TaskPlayRoot() { releasePlay(); }

b32 TaskPlayRoot::setup()
{
    if (!play_) return true;
    // Slots are indexed by each job's ordinal, so the ordinals must be unique and below the job
    // count. Each slot takes one job reference, which releasePlay gives back.
    slots_.resize(play_->jobs.size());
    for (const auto& [number, job] : play_->jobs) {
        job->addRef();
        slots_[job->ordinal].job = job;
    }
    return true;
}

task::TaskBase* TaskPlayRoot::getJobTask(const JobData* job) const
{
    // Null for a job of another play, or one whose slot does not point back to it.
    if (!job || job->ordinal >= slots_.size() || slots_[job->ordinal].job != job) return nullptr;
    const task::TaskBase* task = slots_[job->ordinal].task;
    return task && task->isAlive() ? slots_[job->ordinal].task : nullptr;
}

task::TaskBase* TaskPlayRoot::liveTask(Slot& slot)
{
    // A task killed elsewhere is released here so the slot can spawn again later.
    if (slot.task && !slot.task->isAlive()) dropTask(slot);
    return slot.task;
}

void TaskPlayRoot::dropTask(Slot& slot)
{
    if (!slot.task) return;
    // The kill ends the task, and the release drops the slot's own reference.
    slot.task->kill();
    slot.task->release();
    slot.task = nullptr;
}

TaskPlayRoot::LoopStep TaskPlayRoot::stepLoops()
{
    // Loops are keyed by end frame, so the earliest end crossed in (previous, current] is handled,
    // and only one per update.
    for (const auto& [endFrame, loop] : play_->loops) {
        const PlayTime end = frameToTime(endFrame);
        if (!(previousTime_ < end && end <= currentTime_)) continue;
        // A pending release request is used up at the next loop end, letting the clock run through
        // it once.
        if (releaseFlag_) {
            releaseFlag_ = false;
            return LoopStep::None;
        }
        // A zero-length loop holds the play. update returns before advancing either time, so the
        // same end is crossed again every update until a release request.
        if (loop.length <= 0) return LoopStep::Hold;
        // Wraps the overshoot back into the loop. With end time 6000, loop time 2000 and current
        // 6500, the clock becomes 500 + 4000 = 4500.
        currentTime_ = (currentTime_ - end) % frameToTime(loop.length) + frameToTime(endFrame - loop.length);
        return LoopStep::Looped;
    }
    return LoopStep::None;
}

void TaskPlayRoot::update()
{
    detachFromDeadParent();
    if (!play_) return;
    const LoopStep loop = stepLoops();
    if (loop == LoopStep::Hold) return;
    // Checked after the loop step, so a loop ending at the total length wraps before the play can
    // end. Killing the root ends every job with it.
    if (currentTime_ >= frameToTime(play_->totalLength)) {
        kill();
        return;
    }
    const bool looped = loop == LoopStep::Looped;
    for (Slot& slot : slots_) {
        // Only top-level jobs are stepped here; stepJob recurses into the children.
        if (slot.job && slot.job->parentNumber == 0) stepJob(*slot.job, this, looped, previousTime_, currentTime_);
    }
    previousTime_ = currentTime_;
    // The clock is in microseconds. previousTime_ starts at -1, so a job starting at time 0 spawns
    // on the first update (-1 < 0 <= 0).
    currentTime_ += PlayTime(getDeltaTime() * 1000000.0f);
}

void TaskPlayRoot::stepJob(JobData& job, task::TaskBase* parentTask, bool looped, PlayTime previous, PlayTime current)
{
    if (job.ordinal >= slots_.size() || slots_[job.ordinal].job != &job) {
        QE_FAIL("対応するジョブが存在しない");
        return;
    }
    Slot& slot = slots_[job.ordinal];
    const PlayTime start = frameToTime(job.start);
    const PlayTime end = frameToTime(job.start) + frameToTime(job.length);
    bool spawn = false;
    bool kill = false;
    // Forward, a job spawns when its start falls in (previous, current] and dies when its end
    // does. After a wrap backwards the roles reverse: crossing the end re-enters the window, and
    // crossing the start leaves it. Equal times change nothing.
    if (previous < current) {
        spawn = previous < start && start <= current;
        kill = previous < end && end <= current;
    } else if (previous > current) {
        spawn = current < end && end <= previous;
        kill = current < start && start <= previous;
    }
    task::TaskBase* task = liveTask(slot);
    // When both edges fall in one step, the whole window was skipped and no task is made.
    if (spawn && !kill) {
        if (task) {
            QE_FAIL("生成時すでにタスクが存在する");
        } else if (!parentTask) {
            QE_FAIL("親が存在しないケースは無いはず");
        } else {
            spawnJob(slot, parentTask);
            task = slot.task;
        }
    } else if (kill && !spawn) {
        if (!task) QE_FAIL("破棄時にタスクが存在していない");
        dropTask(slot);
        task = nullptr;
    }
    if (task) {
        // After a loop or a backward step, the interval is narrowed to the last frame, so step
        // keys of the new position fire without replaying the whole span. Times are made job-local
        // by subtracting the job's start.
        const PlayTime from = (looped || previous > current) ? current - kFrameMicroseconds : previous;
        if (from != current) {
            for (const TimeLine* timeLine : job.timeLines) timeLine->apply(task, from - start, current - start);
        }
    }
    // Children get this job's live task as their parent. When it is null, a child's spawn reports
    // a failed check instead of spawning.
    for (const auto& [number, child] : job.children) stepJob(*child, task, looped, previous, current);
}

void TaskPlayRoot::spawnJob(Slot& slot, task::TaskBase* parentTask)
{
    JobData& job = *slot.job;
    if (!job.type) {
        QE_FAIL("_pInfoTask==null");
        return;
    }
    system::Task* tasks = system::Task::getInstance();
    if (!QE_CHECK(tasks != nullptr, "タスクシステムが存在しない")) return;
    task::TaskBase* task = job.type->createTask();
    if (!task) return;
    task->addRef();  // the slot's reference; the creator's goes to the task list
    slot.task = task;
    // The parent, resources, time scale and initial values are all set before the task is pushed
    // to the task system. Jobs are pushed with 7, whereas roots are pushed with 0.
    task->parent = parentTask;
    for (const auto& [type, entry] : job.resources) {
        if (entry.resource) task->setResource(entry.resource);
    }
    task->timeScale = getTimeScale();
    job.applyInitialValues(task);
    tasks->push(task, 7);
}

void TaskPlayRoot::killJobTasks()
{
    for (Slot& slot : slots_) dropTask(slot);
}

void TaskPlayRoot::clearParent()
{
    // Leaving a parent ends the play: its job tasks, jobs and the play itself are let go.
    releasePlay();
    parentRef_.reset();
    Locater::clearParent();
}

void TaskPlayRoot::releasePlay()
{
    // The tasks are killed before the job references are released, while the slots still point at
    // their jobs.
    killJobTasks();
    for (Slot& slot : slots_) {
        if (slot.job) slot.job->release();
    }
    slots_.clear();
    if (play_) {
        play_->release();
        play_ = nullptr;
    }
    // forgetRoot removes the handle only if it still maps to this root.
    if (system::Play* plays = system::Play::getInstance()) plays->forgetRoot(handle_, this);
}

b32 isDebugDisplayOn()
{
    const system::Play* plays = system::Play::getInstance();
    return plays && plays->isDebugDisplay();
}

void TaskPlayRoot::attachTo(task::TaskBase* parentTask, s32 joint)
{
    parent = parentTask;
    // The raw parent is kept alongside a weak handle. A set parent whose weak handle is empty
    // means the parent was destroyed.
    parentRef_.reset(parentTask);
    jointId_ = joint;
}

void TaskPlayRoot::detachFromDeadParent()
{
    if (!parent || parentRef_.get()) return;
    // The parent has been destroyed: stay where the play was last drawn.
    math::Transform last;
    // The last world matrix becomes the local transform, so the detached play stays in place.
    d3dx::D3DXMatrixDecompose(&last.scale, &last.rotation, &last.translation, &worldMatrix);
    setTransform(last);
    parent = nullptr;
    jointId_ = -1;
}

void TaskPlayRoot::lateUpdate()
{
    detachFromDeadParent();
    if (findParentLocater(false) && !findParentLocater(true)) {
        math::Transform last;
        d3dx::D3DXMatrixDecompose(&last.scale, &last.rotation, &last.translation, &worldMatrix);
        setTransform(last);
    }
    Locater::lateUpdate();
}

void TaskPlayRoot::computeWorldMatrix(math::Matrix& out)
{
    out = math::composeMatrix(*getScale(), *getQuat(), *getPos());
    // Until the next update detaches it, a play whose parent is gone uses its local transform
    // alone.
    if (parent && !parentRef_.get()) return;  // detached at the next update
    task::Locater* ancestor = findParentLocater(false);
    if (!ancestor) return;
    if (jointId_ >= 0) {
        if (auto* model = dynamic_cast<task::Model*>(ancestor)) {
            // Joint space is applied between the play's local transform and the ancestor's world
            // matrix.
            if (const module::Joint* joint = model->findJoint(jointId_)) out = out * joint->matrix;
        }
    }
    math::Matrix parentWorld;
    ancestor->computeWorldMatrix(parentWorld);
    out = out * parentWorld;
}

void TaskPlayRoot::buildForm(gui::FormInfo* form)
{
    Locater::buildForm(form);
    gui::addElemValue<s64>(form, &previousTime_, "直前Play時間", 1);
    gui::addElemValue<s64>(form, &currentTime_, "現在Play時間", 1);
}

}  // namespace qe::play

// ---------------------------------------------------------------- the system

namespace qe::system {

Play::~Play()
{
    term();
    jobTypes_.clear();
}

b32 Play::init(const EngineInitParams*)
{
    term();
    jobTypes_.clear();
    // Both built-in job types are needed; if either fails to register, the system counts as not
    // initialised.
    const b32 ok = addJobType(play::locaterJobType()) && addJobType(play::modelJobType());
    initialized = ok;
    return ok;
}

void Play::term()
{
    clearAll();
    // Gives back the references taken by registerPlay, after the roots that use the plays are
    // killed.
    for (auto& [id, play] : plays_) play->release();
    plays_.clear();
    initialized = 0;
}

std::string Play::getPlayPath(s32) const
{
    const Resource* resources = Resource::getInstance();
    return resources ? resources->getRootPath() : std::string();
}

PlayHandle Play::start(s32 playId, const math::Vector3& position)
{
    const auto found = plays_.find(playId);
    // An unregistered id returns 0, the handle that means no play.
    if (found == plays_.end()) return 0;
    Task* tasks = Task::getInstance();
    if (!QE_CHECK(tasks != nullptr, "タスクシステムが存在しない")) return 0;
    // Handles count up from 1 and are never reused within one system.
    const PlayHandle handle = ++handleCounter_;
    auto* root = new play::TaskPlayRoot(found->second, handle);
    if (!root) return 0;
    root->setPos(position);
    // The root is mapped before it is pushed, so findRoot finds it from the start.
    roots_[handle] = root;
    tasks->push(root, 0);
    return handle;
}

play::TaskPlayRoot* Play::findRoot(PlayHandle handle) const
{
    const auto found = roots_.find(handle);
    return found == roots_.end() ? nullptr : found->second;
}

b32 Play::kill(PlayHandle handle)
{
    play::TaskPlayRoot* root = findRoot(handle);
    // An unknown or already dead root is not killed again.
    if (!root || !root->isAlive()) return false;
    const size_t before = roots_.size();
    root->kill();
    // The kill is expected to remove the root from roots_ at once, through releasePlay and
    // forgetRoot.
    if (roots_.size() + 1 != before) {
        QE_FAIL("正常にTaskPlayRootタスクが削除されていない");
    }
    return true;
}

b32 Play::releaseLoop(PlayHandle handle)
{
    play::TaskPlayRoot* root = findRoot(handle);
    if (!root) return false;
    // The flag takes effect at the next loop end the root crosses.
    root->requestLoopRelease();
    return true;
}

b32 Play::attach(PlayHandle handle, task::TaskBase* parent)
{
    play::TaskPlayRoot* root = findRoot(handle);
    if (!root) return false;
    root->attachTo(parent, -1);
    return true;
}

b32 Play::attachToJoint(PlayHandle handle, task::Model* model, s32 jointId)
{
    play::TaskPlayRoot* root = findRoot(handle);
    // The joint must exist when attaching; afterwards a missing joint simply skips the joint
    // matrix.
    if (!root || !model || !model->findJoint(jointId)) return false;
    root->attachTo(model, jointId);
    return true;
}

void Play::clearAll()
{
    // The map is copied because each kill erases its root from roots_ during the loop.
    const auto roots = roots_;
    for (const auto& [handle, root] : roots) {
        if (root) root->kill();
    }
    if (!roots_.empty()) {
        QE_FAIL("プレイタスクの登録解除が正常に行われていない");
        roots_.clear();
    }
}

void Play::forgetRoot(PlayHandle handle, const play::TaskPlayRoot* root)
{
    const auto found = roots_.find(handle);
    if (found == roots_.end()) return;
    if (found->second != root) {
        QE_FAIL("ハンドルに対応するプレイタスクに不整合");
        return;
    }
    roots_.erase(found);
}

b32 Play::addJobType(play::JobTypeInfoAdapter& adapter)
{
    if (!adapter.getTypeInfo()) return false;
    // A duplicate name hash is refused and the first adapter stays.
    if (!jobTypes_.emplace(adapter.getTypeInfo()->nameHash, &adapter).second) {
        QE_FAIL("登録失敗（タイプ名の重複？)");
        return false;
    }
    return true;
}

const play::JobTypeInfoAdapter* Play::findJobType(u32 nameHash) const
{
    const auto found = jobTypes_.find(nameHash);
    return found == jobTypes_.end() ? nullptr : found->second;
}

b32 Play::registerPlay(s32 playId, resource::Play* play)
{
    // A null play or an id already taken is refused without taking a reference.
    if (!play || plays_.count(playId)) return false;
    play->addRef();
    plays_.emplace(playId, play);
    return true;
}

resource::Play* Play::findPlay(s32 playId) const
{
    const auto found = plays_.find(playId);
    return found == plays_.end() ? nullptr : found->second;
}

}  // namespace qe::system
