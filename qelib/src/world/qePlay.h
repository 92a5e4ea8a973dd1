// The play system: play files (timeline sequences of jobs), the registry of
// job types, and the play roots that run a started play as tasks.
#pragma once

#include "qePlayTypeInfo.h"
#include "qeResource.h"
#include "qeTask.h"

#include <map>
#include <string>
#include <vector>

namespace qe {

namespace task { class Model; }

// Number of a started play; 0 = none.
using PlayHandle = u64;

namespace play {

// What the play system knows of one job type: its type record (name hash,
// task factory, property table).
class JobTypeInfoAdapter {
public:
    struct ResourceKind {
        const resource::ResourceTypeInfo* type;
        const char* label;
    };

    virtual ~JobTypeInfoAdapter() = default;
    // The resource kinds a job of this type accepts as sub-resources.
    virtual void listResourceKinds(std::vector<ResourceKind>& out) const = 0;
    virtual b32 isJobType() const { return true; }

    TypeInfo* getTypeInfo() const { return typeInfo; }
    // A new task of the type (null when no memory could be had).
    task::TaskBase* createTask() const;

    TypeInfo* typeInfo = nullptr;
};

// The adapter of one task class T; T names its job type with
//   static constexpr const char* JobTypeName;
// and lists its resource kinds with
//   static void listResourceKinds(std::vector<JobTypeInfoAdapter::ResourceKind>&);
template <class T>
class JobAdapterT final : public JobTypeInfoAdapter {
public:
    JobAdapterT() : record_(T::JobTypeName, &makeTask, sizeof(T), -1) { typeInfo = &record_; }

    void listResourceKinds(std::vector<ResourceKind>& out) const override { T::listResourceKinds(out); }

private:
    static void* makeTask() { return static_cast<task::TaskBase*>(new T()); }
    TypeInfo record_;
};

// A timeline of one property of a job: keys (frame relative to the job's
// start, value) in ascending frame.
class TimeLine : public Object {
public:
    struct Key {
        s32 frame;
        Value value;
    };

    TimeLine(const JobTypeInfoAdapter* type, const TypeInfo::Property* property, s32 index);

    // Inserts a key at a new frame; an existing key is replaced only with
    // overwrite, else it stays and the answer is false.
    b32 setKey(s32 frame, const Value& value, b32 overwrite);
    // The value at job-local time t; false before the first key.
    b32 evaluate(PlayTime t, Value* out) const;
    // Drives the property over the job-local interval (from, to]: a step
    // property fires every key inside it once, any other takes its value at to.
    void apply(task::TaskBase* task, PlayTime from, PlayTime to) const;

    const std::vector<Key>& getKeys() const { return keys_; }
    u32 getKeyCount() const { return u32(keys_.size()); }

    const JobTypeInfoAdapter* jobType;
    const TypeInfo::Property* property;
    s32 index;

private:
    std::vector<Key> keys_;
    Interpolator interpolator_ = nullptr;  // of the property's value type
    bool step_ = true;
};

// One job of a play file.
class JobData : public Object {
public:
    struct InitialValue {
        const TypeInfo::Property* property;
        s32 index;
        Value value;
    };
    struct ResourceEntry {
        std::string path;
        resource::ResourceBase* resource = nullptr;  // one reference, may be null
    };

    void onFinalRelease() override;

    const TimeLine* findTimeLine(u32 keyHash, s32 index) const;
    // Gives every initial value to its property's setter, in property order.
    void applyInitialValues(task::TaskBase* task) const;

    s32 number = 0;
    s32 start = -1;
    s32 length = 0;
    std::vector<InitialValue> initialValues;
    std::vector<TimeLine*> timeLines;
    std::map<const resource::ResourceTypeInfo*, ResourceEntry> resources;
    s32 parentNumber = 0;
    std::map<s32, JobData*> children;
    u32 wordA = 1;
    u32 wordB = 0;
    const JobTypeInfoAdapter* type = nullptr;
    // Position in the play's job map, the index of the job's slot in a root.
    u32 ordinal = 0;
};

struct LoopRecord {
    s32 reserved0 = 0;
    s32 length = 0;
    s32 reserved8 = 0;
    s32 end = 0;
};

// True for a path that names a file below the resource root: relative, and
// never through "..".
b32 isInsideResourceRoot(const std::string& path);

// Whether the play system exists and its debug display is on.
b32 isDebugDisplayOn();

// Layout sizes of a play file after the resource header.
constexpr u32 kPlayHeaderSize = 64;
constexpr u32 kJobHeaderSize = 64;
constexpr u32 kInitialValueSize = 32;
constexpr u32 kTimeLineChunkSize = 32;
constexpr u32 kKeySize = 32;
constexpr u32 kLoopRecordSize = 16;

}  // namespace play

namespace resource {

class Play : public ResourceT<Play> {
public:
    static constexpr const char* Extension = "ply";
    static constexpr const char* TypeName = "Play";
    static constexpr u32 kVersion = 1;
    static constexpr b32 kHeaderless = false;

    void onFinalRelease() override;
    // False when any part of the file failed: a broken structure, an unknown
    // job type, counts beyond the bytes present, a path outside the resource
    // root. Properties and sub-resources that are gone only warn.
    b32 load(StreamBase& stream, const u8* header) override;
    b32 save(StreamBase& stream) override;

    play::JobData* findJob(s32 number) const;
    // Takes over the caller's reference; false (nothing taken) for a number
    // that is 0 or already present.
    b32 addJob(play::JobData* job);
    // Accepts a loop record by the loader's rules (within the total length,
    // unique end frame, no overlap).
    b32 addLoop(const play::LoopRecord& record);
    // Rebuilds the children maps and the slot ordinals; false on a broken tree.
    b32 rebuildTree();
    b32 checkTree() const;

    std::map<s32, play::JobData*> jobs;
    std::map<s32, play::LoopRecord> loops;
    s32 totalLength = 60;
    std::string text;

private:
    void clear();
    // The play header, jobs and loop records after the resource header.
    b32 readContents(StreamBase& stream);
    b32 readJob(StreamBase& stream, play::JobData& job);
    b32 readResourcePaths(StreamBase& stream, play::JobData& job, u32 count);
    void fillDefaults(play::JobData& job);
};

}  // namespace resource

namespace play {

// The task that runs one started play: it spawns and kills the tasks of the
// play's jobs as its clock passes their windows and drives their timelines.
class TaskPlayRoot : public task::Locater {
public:
    TaskPlayRoot(resource::Play* play, PlayHandle handle);
    ~TaskPlayRoot() override;

    b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void buildForm(gui::FormInfo* form) override;
    void clearParent() override;
    void computeWorldMatrix(math::Matrix& out) override;

    // The parent is followed through a weak handle: when it is destroyed the
    // play detaches and stays where it was.
    void attachTo(task::TaskBase* parentTask, s32 joint);
    void requestLoopRelease() { releaseFlag_ = true; }

    PlayHandle getHandle() const { return handle_; }
    PlayTime getCurrentTime() const { return currentTime_; }
    PlayTime getPreviousTime() const { return previousTime_; }
    resource::Play* getPlay() const { return play_; }
    // The live task of a job (null while the job is outside its window).
    task::TaskBase* getJobTask(const JobData* job) const;

private:
    // The slot holds one reference on its live task, so the pointer stays
    // valid whoever else kills it.
    struct Slot {
        JobData* job = nullptr;
        task::TaskBase* task = nullptr;
    };

    enum class LoopStep { None, Looped, Hold };
    LoopStep stepLoops();
    void stepJob(JobData& job, task::TaskBase* parentTask, bool looped, PlayTime previous, PlayTime current);
    void spawnJob(Slot& slot, task::TaskBase* parentTask);
    void detachFromDeadParent();
    // The slot's task while it is alive; a task killed by someone else is let go.
    task::TaskBase* liveTask(Slot& slot);
    static void dropTask(Slot& slot);
    void killJobTasks();
    // Kills the job tasks, drops the jobs and the play and leaves the root map.
    void releasePlay();

    resource::Play* play_ = nullptr;
    std::vector<Slot> slots_;
    PlayTime previousTime_ = -1;
    PlayTime currentTime_ = 0;
    PlayHandle handle_ = 0;
    b32 releaseFlag_ = false;
    s32 jointId_ = -1;
    WeakRef<task::TaskBase> parentRef_;
};

}  // namespace play

namespace system {

class Play : public SystemBase, public Singleton<Play> {
public:
    Play() = default;
    ~Play() override;

    b32 init(const EngineInitParams* params) override;
    void term() override;
    // The path of the play file of a play number; the engine's is the resource root.
    virtual std::string getPlayPath(s32 number) const;

    PlayHandle start(s32 playId, const math::Vector3& position);
    b32 kill(PlayHandle handle);
    b32 releaseLoop(PlayHandle handle);
    b32 attach(PlayHandle handle, task::TaskBase* parent);
    b32 attachToJoint(PlayHandle handle, task::Model* model, s32 jointId);
    void clearAll();

    // Job types: the engine's own and any the game adds.
    b32 addJobType(play::JobTypeInfoAdapter& adapter);
    const play::JobTypeInfoAdapter* findJobType(u32 nameHash) const;
    // Registers a play under a new id (one reference taken); false when the id is taken.
    b32 registerPlay(s32 playId, resource::Play* play);
    // The play registered under the id (no reference taken); null when none is.
    resource::Play* findPlay(s32 playId) const;

    play::TaskPlayRoot* findRoot(PlayHandle handle) const;
    std::size_t getRootCount() const { return roots_.size(); }

    // While on, play elements draw their debug shapes and panels.
    void setDebugDisplay(b32 on) { debugDisplay_ = on; }
    b32 isDebugDisplay() const { return debugDisplay_; }

private:
    friend class play::TaskPlayRoot;
    void forgetRoot(PlayHandle handle, const play::TaskPlayRoot* root);

    std::map<s32, resource::Play*> plays_;
    std::map<PlayHandle, play::TaskPlayRoot*> roots_;
    PlayHandle handleCounter_ = 0;
    std::map<u32, play::JobTypeInfoAdapter*> jobTypes_;
    b32 debugDisplay_ = 0;
};

}  // namespace system
}  // namespace qe
