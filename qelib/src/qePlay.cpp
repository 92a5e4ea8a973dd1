/*
 * Holds the play animation system in three layers. A play resource is read from and written to a
 * binary stream as jobs, with their initial values, timelines and sub-resource paths, plus loop
 * records, and is then linked into a parent/child tree. TaskPlayRoot is the task that runs one
 * started play: it steps play time each update, spawns and kills one task per job as time crosses
 * the job's start and end, and applies timeline values to the live tasks. The Play system owns the
 * registered plays and job types, and maps each play handle to its running root. Roots remove
 * themselves from that map when they release their play.
 */
#include "qePlay.h"

#include "qeEngine.h"
#include "qeForm.h"
#include "qePlayJob.h"
#include "qeTaskModel.h"

#include <algorithm>
#include <cstring>

namespace qe {

// ---------------------------------------------------------------- job types

namespace play {

// Answers null when there is no type info or factory; otherwise the factory's object is taken as a
// task.
task::TaskBase* JobTypeInfoAdapter::createTask() const
{
    if (!typeInfo || !typeInfo->factory) return nullptr;
    return static_cast<task::TaskBase*>(typeInfo->factory());
}

// ---------------------------------------------------------------- timelines

TimeLine::TimeLine(const JobTypeInfoAdapter* type, const TypeInfo::Property* timeLineProperty, s32 timeLineIndex)
    : jobType(type), property(timeLineProperty), index(timeLineIndex)
{
    // A timeline without its type or property reports and stays step-less with no interpolator.
    if (!type || !timeLineProperty) {
        QE_FAIL("必ず型情報は設定されていないとならない");
        return;
    }
    // Step properties jump from key to key. The others get an interpolator chosen by their value
    // type's index, or by -1 when the property has no value type.
    step_ = timeLineProperty->isStep();
    if (!step_) interpolator_ = getInterpolator(timeLineProperty->valueType ? timeLineProperty->valueType->index : -1);
}

// Keeps the keys sorted by frame with a binary search. An existing frame is replaced only with
// overwrite; otherwise it answers false and keeps the old key. The loader passes false, so the
// first key of a duplicated frame wins.
b32 TimeLine::setKey(s32 frame, const Value& value, b32 overwrite)
{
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
    // A time before the first key has no value, and the caller's out is left untouched.
    if (next == keys_.begin()) return false;
    const Key& key = *(next - 1);
    // After the last key, or with step or without an interpolator, the value holds at the last key
    // at or before t.
    if (next == keys_.end() || step_ || !interpolator_) {
        *out = key.value;
        return true;
    }
    const PlayTime keyTime = frameToTime(key.frame);
    // The fraction between the two surrounding keys, in [0, 1). For keys at frames 0 and 10 and t
    // at frame 5, x is 0.5.
    const f32 x = f32(t - keyTime) / f32(frameToTime(next->frame) - keyTime);
    interpolator_(out, key.value, next->value, x);
    return true;
}

// from and to are relative to the job's start. Step timelines fire every key whose time lies in
// (from, to], in frame order. The others set just the value evaluated at to.
void TimeLine::apply(task::TaskBase* task, PlayTime from, PlayTime to) const
{
    if (keys_.empty() || !property || !property->setter) return;
    if (property->isStep()) {
        for (const Key& key : keys_) {
            const PlayTime time = frameToTime(key.frame);
            if (time > to) break;
            if (time > from) property->setter(task, index, &key.value, *property);
        }
        return;
    }
    // When to is before the first key, nothing is set.
    Value value;
    if (evaluate(to, &value)) property->setter(task, index, &value, *property);
}

// ---------------------------------------------------------------- jobs

void JobData::onFinalRelease()
{
    // Drops the job's references to its timelines and loaded sub-resources. Children are only
    // cleared, because the play's job map holds their references.
    for (TimeLine* timeLine : timeLines) timeLine->release();
    timeLines.clear();
    for (auto& [type, entry] : resources) {
        if (entry.resource) entry.resource->release();
    }
    resources.clear();
    children.clear();
    type = nullptr;
}

// Linear search matching both the property's key hash and the timeline's element index; null when
// none matches.
const TimeLine* JobData::findTimeLine(u32 keyHash, s32 timeLineIndex) const
{
    for (const TimeLine* timeLine : timeLines) {
        if (timeLine->property && timeLine->property->keyHash == keyHash && timeLine->index == timeLineIndex) {
            return timeLine;
        }
    }
    return nullptr;
}

// Initial values whose property or setter is missing are skipped. The others are set in list
// order, which fillDefaults sorted by property order.
void JobData::applyInitialValues(task::TaskBase* task) const
{
    for (const InitialValue& initial : initialValues) {
        if (initial.property && initial.property->setter) {
            initial.property->setter(task, initial.index, &initial.value, *initial.property);
        }
    }
}

}  // namespace play

// ---------------------------------------------------------------- play files

namespace resource {

namespace {

// Registers the play resource type once, at static initialisation.
const RegisterType<Play> registerPlay;

// Seven characters plus the terminating NUL fill the 8 tag bytes that are written and compared.
constexpr char TimeLineTag[8] = "headtln";

// memcpy reads and writes unaligned, host-order words at any byte offset of a block.
template <class T>
T readWord(const u8* block, u32 offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
}

template <class T>
void writeWord(u8* block, u32 offset, T value)
{
    std::memcpy(block + offset, &value, sizeof(T));
}

// Counts in a file are believed only as far as the bytes behind them go.
b32 fitsInStream(StreamBase& stream, u64 count, u64 itemSize)
{
    // Dividing the remaining bytes keeps count * itemSize from overflowing. With 100 bytes left
    // and 40-byte items at most 2 fit, so a count of 3 is refused.
    if (count > stream.getRemaining() / itemSize) {
        QE_FAIL("データ数がファイルの大きさを超えている");
        return false;
    }
    return true;
}

}  // namespace
}  // namespace resource

namespace play {

// Refuses empty paths, paths starting with '/' or '\\', drive paths such as "C:x", and any
// component that is exactly "..". "fx/../a" fails, while "a..b/c" passes.
b32 isInsideResourceRoot(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
    if (path.size() > 1 && path[1] == ':') return false;
    size_t begin = 0;
    // Each component runs from begin to the next separator or the end. After the last one, begin
    // becomes size + 1 and the loop stops. A trailing separator yields one empty component.
    while (begin <= path.size()) {
        size_t end = path.find_first_of("/\\", begin);
        if (end == std::string::npos) end = path.size();
        if (path.compare(begin, end - begin, "..") == 0 && end - begin == 2) return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace play

namespace resource {
namespace {

// No Play system means no job types, so every job fails to resolve its type.
const play::JobTypeInfoAdapter* findJobType(u32 hash)
{
    const system::Play* plays = system::Play::getInstance();
    return plays ? plays->findJobType(hash) : nullptr;
}

}  // namespace

// Releases the play's reference to each job; loops and text go with them.
void Play::clear()
{
    for (auto& [number, job] : jobs) job->release();
    jobs.clear();
    loops.clear();
    text.clear();
}

// The final release runs the tree check, which reports any inconsistency, before the jobs are
// dropped.
void Play::onFinalRelease()
{
    checkTree();
    clear();
}

play::JobData* Play::findJob(s32 number) const
{
    const auto found = jobs.find(number);
    return found == jobs.end() ? nullptr : found->second;
}

// Number 0 is refused because a parent number of 0 marks a root job. Duplicates are refused so
// that each number names one job.
b32 Play::addJob(play::JobData* job)
{
    if (!job || job->number == 0 || jobs.count(job->number)) {
        QE_FAIL("ジョブマップへの格納に失敗(ジョブ番号の重複?)");
        return false;
    }
    jobs.emplace(job->number, job);
    return true;
}

// A loop covers (end - max(length, 1), end). It is refused when its end lies past the play, when
// its end duplicates another's, or when it overlaps one. With (60,100) kept, (70,80) is refused,
// while (40,60) only touches and is accepted.
b32 Play::addLoop(const play::LoopRecord& record)
{
    if (record.end > totalLength || loops.count(record.end)) return false;
    const s32 start = record.end - std::max(record.length, 1);
    for (const auto& [end, other] : loops) {
        const s32 otherStart = other.end - std::max(other.length, 1);
        const auto inside = [](s32 point, s32 low, s32 high) { return low < point && point < high; };
        if (inside(start, otherStart, other.end) || inside(record.end, otherStart, other.end) ||
            inside(otherStart, start, record.end) || inside(other.end, start, record.end)) {
            return false;
        }
    }
    loops.emplace(record.end, record);
    return true;
}

// Numbers the jobs in map order; TaskPlayRoot uses these ordinals as slot indexes. It then relists
// each job under its parent and finishes with the tree check.
b32 Play::rebuildTree()
{
    b32 ok = true;
    u32 ordinal = 0;
    for (auto& [number, job] : jobs) {
        job->children.clear();
        job->ordinal = ordinal++;
    }
    for (auto& [number, job] : jobs) {
        if (job->parentNumber == 0) continue;
        play::JobData* parent = findJob(job->parentNumber);
        if (!parent) continue;  // reported by the tree check
        // A failed insert means the parent already lists a child under that number.
        if (!parent->children.emplace(number, job).second) {
            QE_FAIL("ツリーの異常");
            ok = false;
        }
    }
    return checkTree() && ok;
}

// First checks that every non-root job is listed under an existing parent. Then it walks down from
// the root jobs and requires the count of jobs reached to equal the job count. For jobs 1 (root),
// 2 (parent 3) and 3 (parent 2), only 1 is reached out of 3, so the check fails.
b32 Play::checkTree() const
{
    for (const auto& [number, job] : jobs) {
        if (job->parentNumber == 0) continue;
        const play::JobData* parent = findJob(job->parentNumber);
        if (!parent) {
            QE_FAIL("親階層がおかしい");
            return false;
        }
        const auto child = parent->children.find(number);
        if (child == parent->children.end() || !child->second) {
            QE_FAIL("子階層がおかしい");
            return false;
        }
    }
    // Count the jobs reachable from the root jobs; a cycle of parents leaves
    // its jobs uncounted.
    size_t counted = 0;
    std::vector<const play::JobData*> pending;
    for (const auto& [number, job] : jobs) {
        if (job->parentNumber == 0) pending.push_back(job);
    }
    b32 ok = true;
    // The count bound stops the walk once more jobs were reached than exist, as when one job is
    // listed under several parents.
    while (!pending.empty() && counted <= jobs.size()) {
        const play::JobData* job = pending.back();
        pending.pop_back();
        ++counted;
        for (const auto& [childNumber, child] : job->children) {
            if (child->parentNumber != job->number) {
                QE_FAIL("親番号の不一致");
                ok = false;
                continue;
            }
            pending.push_back(child);
        }
    }
    if (counted != jobs.size()) {
        QE_FAIL("数が合わない");
        return false;
    }
    return ok;
}

// Always starts from an empty play. The version comes from the resource header passed in, and a
// null header reads as version 0, which is refused.
b32 Play::load(StreamBase& stream, const u8* header)
{
    clear();
    const u32 version = header ? readWord<u32>(header, HeaderVersionOffset) : 0;
    if (version != Version) {
        QE_FAIL("play file of version %u; only version %u is known", version, Version);
        return false;
    }
    if (readContents(stream)) return true;
    // Jobs of a play refused partway were never linked into a tree: none is
    // kept, so that its release reports nothing more.
    clear();
    return false;
}

// Stream order: a play header, the job count with that many jobs, then the loop records. No bytes
// may follow.
b32 Play::readContents(StreamBase& stream)
{
    u8 header[play::PlayHeaderSize];
    if (!stream.readExact(header, sizeof(header))) return false;
    // Play header words: job count at 0, loop count at 4, total length in frames at 8.
    const u32 jobCount = readWord<u32>(header, 0);
    const u32 loopCount = readWord<u32>(header, 4);
    totalLength = readWord<s32>(header, 8);
    if (!fitsInStream(stream, jobCount, play::JobHeaderSize)) return false;

    for (u32 i = 0; i < jobCount; ++i) {
        auto* job = new play::JobData();
        if (!readJob(stream, *job)) {
            job->release();
            return false;
        }
        if (!addJob(job)) {
            job->release();
            return false;
        }
    }
    // Loops are read after all jobs. addLoop's answer is ignored, so a refused loop record is
    // simply dropped.
    if (!fitsInStream(stream, loopCount, play::LoopRecordSize)) return false;
    for (u32 i = 0; i < loopCount; ++i) {
        u8 block[play::LoopRecordSize];
        if (!stream.readExact(block, sizeof(block))) return false;
        addLoop({readWord<s32>(block, 0), readWord<s32>(block, 4), readWord<s32>(block, 8), readWord<s32>(block, 12)});
    }
    b32 ok = true;
    // Trailing bytes mark the load as failed, but the tree is still rebuilt and checked.
    if (stream.getRemaining() != 0) {
        QE_FAIL("ロード終端に達して無い");
        ok = false;
    }
    return rebuildTree() && ok;
}

// Job header: number, parent number, type hash, initial value count, start and length in frames,
// timeline count, path count and two plain words, each 4 bytes. The initial values, timeline
// chunks and sub-resource paths follow in that order.
b32 Play::readJob(StreamBase& stream, play::JobData& job)
{
    u8 header[play::JobHeaderSize];
    if (!stream.readExact(header, sizeof(header))) return false;
    job.number = readWord<s32>(header, 0);
    job.parentNumber = readWord<s32>(header, 4);
    const u32 typeHash = readWord<u32>(header, 8);
    const u32 initialCount = readWord<u32>(header, 12);
    job.start = readWord<s32>(header, 16);
    job.length = readWord<s32>(header, 20);
    const u32 timeLineCount = readWord<u32>(header, 24);
    const u32 pathCount = readWord<u32>(header, 28);
    job.wordA = readWord<u32>(header, 32);
    job.wordB = readWord<u32>(header, 36);

    // Without its type a job can neither make tasks nor resolve properties.
    job.type = findJobType(typeHash);
    if (!job.type || !job.type->getTypeInfo()) {
        QE_FAIL("タスクタイプが特定できない");
        return false;
    }
    const play::TypeInfo& type = *job.type->getTypeInfo();

    if (!fitsInStream(stream, initialCount, play::InitialValueSize)) return false;
    for (u32 i = 0; i < initialCount; ++i) {
        u8 block[play::InitialValueSize];
        if (!stream.readExact(block, sizeof(block))) return false;
        // A record naming a property that is gone or no longer takes initial values is skipped
        // with a warning. Its bytes were already read, so the stream stays aligned.
        const play::TypeInfo::Property* property = type.findProperty(readWord<u32>(block, 0));
        if (!property || !property->takesInitialValue()) {
            messageBox(MessageKind::Warning, "初期化属性のある要素が削除されたか、属性が変更された");
            continue;
        }
        // Record layout: key hash at 0, element index at 4, value bytes from offset 16.
        play::JobData::InitialValue initial{property, readWord<s32>(block, 4), {}};
        std::memcpy(initial.value.bytes, block + 16, sizeof(initial.value.bytes));
        job.initialValues.push_back(initial);
    }
    // Runs after the file's values are in, so only the properties the file does not name get
    // defaults.
    fillDefaults(job);

    if (!fitsInStream(stream, timeLineCount, play::TimeLineChunkSize)) return false;
    for (u32 i = 0; i < timeLineCount; ++i) {
        u8 chunk[play::TimeLineChunkSize];
        if (!stream.readExact(chunk, sizeof(chunk))) return false;
        // A tag mismatch means the stream lost its place, so the whole job is refused.
        if (std::memcmp(chunk, TimeLineTag, sizeof(TimeLineTag)) != 0) {
            QE_FAIL("シグネチャ不一致");
            return false;
        }
        const play::TypeInfo::Property* property = type.findProperty(readWord<u32>(chunk, 8));
        const s32 valueType = readWord<s32>(chunk, 12);
        const u32 keyCount = readWord<u32>(chunk, 20);
        // Checked before the type test so that the skip below cannot run past the end of the
        // stream.
        if (!fitsInStream(stream, keyCount, play::KeySize)) return false;
        // A known property whose value type changed would read the key bytes wrongly, so this is
        // fatal rather than skipped.
        if (property && property->valueType && property->valueType->index != valueType) {
            QE_FAIL("プリミティブ型の不一致");
            return false;
        }
        if (!property || !property->takesTimeline()) {
            messageBox(MessageKind::Warning, "タイムライン属性のある要素が削除されたか、属性が変更された");
            // An unknown or no-longer-animated property's keys are skipped as a block of keyCount
            // * KeySize bytes.
            if (!stream.seekExact(s64(u64(keyCount) * play::KeySize), eSeekCurrent)) return false;
            continue;
        }
        // The timeline belongs to the job at once, so an early return below still releases it with
        // the job.
        auto* timeLine = new play::TimeLine(job.type, property, readWord<s32>(chunk, 16));
        job.timeLines.push_back(timeLine);
        for (u32 k = 0; k < keyCount; ++k) {
            u8 key[play::KeySize];
            if (!stream.readExact(key, sizeof(key))) return false;
            play::Value value;
            std::memcpy(value.bytes, key + 16, sizeof(value.bytes));
            // Key layout: frame at 0, value bytes from 16. overwrite is false, so the first key of
            // a repeated frame is kept.
            timeLine->setKey(readWord<s32>(key, 0), value, false);
        }
    }
    return readResourcePaths(stream, job, pathCount);
}

// Every property that takes an initial value and has a getter, but that the file did not name,
// gets the value a freshly created task reports at element index -1. One probe task is created on
// first need and used for all of them. All initial values are then sorted by the property's order
// field.
void Play::fillDefaults(play::JobData& job)
{
    const play::TypeInfo& type = *job.type->getTypeInfo();
    task::TaskBase* probe = nullptr;
    for (const auto& entry : type.getProperties()) {
        const play::TypeInfo::Property& property = entry.second;
        if (!property.takesInitialValue() || !property.getter) continue;
        const bool named = std::any_of(job.initialValues.begin(), job.initialValues.end(),
                                       [&](const auto& initial) { return initial.property->keyHash == entry.first; });
        if (named) continue;
        // When the probe cannot be created, returns before sorting, keeping only the values read
        // so far.
        if (!probe && !(probe = job.type->createTask())) return;
        play::Value value;
        property.getter(probe, -1, &value, property);
        job.initialValues.push_back({&property, -1, value});
    }
    std::sort(job.initialValues.begin(), job.initialValues.end(),
              [](const auto& a, const auto& b) { return a.property->order < b.property->order; });
    // The probe never joins the task list; it is killed and its creation reference released.
    if (probe) {
        probe->kill();
        probe->release();
    }
}

b32 Play::readResourcePaths(StreamBase& stream, play::JobData& job, u32 count)
{
    // Each path takes at least its length word and NUL.
    if (!fitsInStream(stream, count, 5)) return false;
    const system::Resource* resources = system::Resource::getInstance();
    for (u32 i = 0; i < count; ++i) {
        std::string path;
        // A read that returns 0 and leaves the path empty counts as a failed read.
        if (readString(stream, path) == 0 && path.empty()) {
            QE_FAIL("型情報が特定できない");
            return false;
        }
        if (!play::isInsideResourceRoot(path)) {
            QE_FAIL("リソースルートの外を指すパス: %s", path.c_str());
            return false;
        }
        const ResourceTypeInfo* typeInfo = resources ? resources->findTypeInfo(path.c_str()) : nullptr;
        if (!typeInfo) {
            QE_FAIL("型情報が特定できない");
            return false;
        }
        // No job takes a play; one that named itself would load without end.
        if (typeInfo == &Play::TypeInfo::instance()) {
            QE_FAIL("プレイをサブリソースにはできない: %s", path.c_str());
            return false;
        }
        // The resource's own type must match the type looked up from the path. A mismatched object
        // is released and the job refused.
        ResourceBase* loaded = typeInfo->loadFromRoot(path.c_str());
        if (loaded && &loaded->getTypeInfo() != typeInfo) {
            QE_FAIL("型情報の不一致");
            loaded->release();
            return false;
        }
        // One resource per type. A second path of the same type is released and warned about. A
        // failed load is warned about but keeps its entry with a null resource, so the path is
        // still saved.
        const bool added = job.resources.emplace(typeInfo, play::JobData::ResourceEntry{path, loaded}).second;
        if (!added && loaded) loaded->release();
        if (!added || !loaded) {
            messageBox(MessageKind::Warning, "サブリソースの読み込みに失敗しました。ファイルが存在するか確認してください。%s",
                       path.c_str());
        }
    }
    return true;
}

// Writes the same layout readContents reads. Chaining every write as ok && write stops writing at
// the first failure, so a failed stream is not written further.
b32 Play::save(StreamBase& stream)
{
    u8 header[play::PlayHeaderSize] = {};
    writeWord<u32>(header, 0, u32(jobs.size()));
    writeWord<u32>(header, 4, u32(loops.size()));
    writeWord<s32>(header, 8, totalLength);
    writeWord<u32>(header, 12, 1);
    b32 ok = stream.writeExact(header, sizeof(header));
    for (const auto& [number, job] : jobs) {
        u8 block[play::JobHeaderSize] = {};
        writeWord<s32>(block, 0, number);
        writeWord<s32>(block, 4, job->parentNumber);
        // Writes the name hash that load looks the type up by, or 0 for a job without type info.
        writeWord<u32>(block, 8, job->type && job->type->getTypeInfo() ? job->type->getTypeInfo()->nameHash : 0);
        writeWord<u32>(block, 12, u32(job->initialValues.size()));
        writeWord<s32>(block, 16, job->start);
        writeWord<s32>(block, 20, job->length);
        writeWord<u32>(block, 24, u32(job->timeLines.size()));
        writeWord<u32>(block, 28, u32(job->resources.size()));
        writeWord<u32>(block, 32, job->wordA);
        writeWord<u32>(block, 36, job->wordB);
        ok = ok && stream.writeExact(block, sizeof(block));
        for (const auto& initial : job->initialValues) {
            u8 record[play::InitialValueSize] = {};
            writeWord<u32>(record, 0, initial.property->keyHash);
            writeWord<s32>(record, 4, initial.index);
            std::memcpy(record + 16, initial.value.bytes, sizeof(initial.value.bytes));
            ok = ok && stream.writeExact(record, sizeof(record));
        }
        for (const play::TimeLine* timeLine : job->timeLines) {
            u8 chunk[play::TimeLineChunkSize] = {};
            std::memcpy(chunk, TimeLineTag, sizeof(TimeLineTag));
            writeWord<u32>(chunk, 8, timeLine->property->keyHash);
            writeWord<s32>(chunk, 12, timeLine->property->valueType->index);
            writeWord<s32>(chunk, 16, timeLine->index);
            writeWord<u32>(chunk, 20, timeLine->getKeyCount());
            ok = ok && stream.writeExact(chunk, sizeof(chunk));
            for (const play::TimeLine::Key& key : timeLine->getKeys()) {
                u8 record[play::KeySize] = {};
                writeWord<s32>(record, 0, key.frame);
                std::memcpy(record + 16, key.value.bytes, sizeof(key.value.bytes));
                ok = ok && stream.writeExact(record, sizeof(record));
            }
        }
        // Paths are written in map order, one per entry, including those whose load failed.
        for (const auto& [type, entry] : job->resources) ok = ok && writeString(entry.path, stream);
    }
    for (const auto& [end, loop] : loops) {
        u8 record[play::LoopRecordSize];
        writeWord<s32>(record, 0, loop.reserved0);
        writeWord<s32>(record, 4, loop.length);
        writeWord<s32>(record, 8, loop.reserved8);
        writeWord<s32>(record, 12, loop.end);
        ok = ok && stream.writeExact(record, sizeof(record));
    }
    // Only reports; a broken tree does not change the result.
    checkTree();
    return ok;
}

}  // namespace resource

// ---------------------------------------------------------------- play roots

namespace play {

// Holds its own reference to the play until releasePlay. Handle 0 is reported, since Play::start
// never issues it.
TaskPlayRoot::TaskPlayRoot(resource::Play* play, PlayHandle handle) : play_(play), handle_(handle)
{
    if (!play) QE_FAIL("TaskPlayRoot:arg==null");
    if (handle == 0) QE_FAIL("Invalid PlayHandle");
    if (play_) play_->addRef();
}

TaskPlayRoot::~TaskPlayRoot() { releasePlay(); }

// One slot per job, indexed by the ordinal that rebuildTree assigned. Each slot holds a job
// reference, released in releasePlay.
b32 TaskPlayRoot::setup()
{
    if (!play_) return true;
    slots_.resize(play_->jobs.size());
    for (const auto& [number, job] : play_->jobs) {
        job->addRef();
        slots_[job->ordinal].job = job;
    }
    return true;
}

// Answers only when the job's ordinal points at its own slot and that slot's task is still alive.
task::TaskBase* TaskPlayRoot::getJobTask(const JobData* job) const
{
    if (!job || job->ordinal >= slots_.size() || slots_[job->ordinal].job != job) return nullptr;
    const task::TaskBase* task = slots_[job->ordinal].task;
    return task && task->isAlive() ? slots_[job->ordinal].task : nullptr;
}

// A task found dead is killed and released here, so the slot is empty before the next spawn.
task::TaskBase* TaskPlayRoot::liveTask(Slot& slot)
{
    if (slot.task && !slot.task->isAlive()) dropTask(slot);
    return slot.task;
}

void TaskPlayRoot::dropTask(Slot& slot)
{
    if (!slot.task) return;
    slot.task->kill();
    slot.task->release();
    slot.task = nullptr;
}

// Looks for a loop whose end frame was crossed in (previous, current]. A pending release lets that
// crossing pass once. A loop of length 0 or less holds time. Otherwise the overshoot is wrapped to
// the loop's start frame.
TaskPlayRoot::LoopStep TaskPlayRoot::stepLoops()
{
    for (const auto& [endFrame, loop] : play_->loops) {
        const PlayTime end = frameToTime(endFrame);
        if (!(previousTime_ < end && end <= currentTime_)) continue;
        if (releaseFlag_) {
            releaseFlag_ = false;
            return LoopStep::None;
        }
        // Returning Hold before time advances leaves previous and current unchanged, so the same
        // crossing holds again on every update until a release is requested.
        if (loop.length <= 0) return LoopStep::Hold;
        // Example: loop end at frame 100 with length 40. Overshooting by d gives d mod the time of
        // 40 frames plus the time of frame 60, so playback resumes just past frame 60.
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
    // Checked after loop handling: a wrap keeps the play alive, and reaching the total length
    // kills the root.
    if (currentTime_ >= frameToTime(play_->totalLength)) {
        kill();
        return;
    }
    const bool looped = loop == LoopStep::Looped;
    // Only root jobs are stepped here; stepJob recurses into their children.
    for (Slot& slot : slots_) {
        if (slot.job && slot.job->parentNumber == 0) stepJob(*slot.job, this, looped, previousTime_, currentTime_);
    }
    previousTime_ = currentTime_;
    // The delta is multiplied by a million, so a delta of 1/60 adds 16,666 after truncation.
    currentTime_ += PlayTime(getDeltaTime() * 1000000.0f);
}

// Decides spawn and kill by whether the step from previous to current crossed the job's start or
// end. Backward steps, after a loop wrap, swap the two edges. When both edges are crossed, neither
// happens. A live task gets its timelines applied over the step, then the same step goes to each
// child with this job's task as parent.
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
    if (previous < current) {
        spawn = previous < start && start <= current;
        kill = previous < end && end <= current;
    } else if (previous > current) {
        spawn = current < end && end <= previous;
        kill = current < start && start <= previous;
    }
    task::TaskBase* task = liveTask(slot);
    // A child whose parent has no task reports and is not spawned.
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
        // After a wrap or backward step, only the last frame's span before current is applied, so
        // step keys from the skipped range do not fire.
        const PlayTime from = (looped || previous > current) ? current - FrameMicroseconds : previous;
        if (from != current) {
            // Times are passed relative to the job's start because keys count frames from it.
            for (const TimeLine* timeLine : job.timeLines) timeLine->apply(task, from - start, current - start);
        }
    }
    for (const auto& [number, child] : job.children) stepJob(*child, task, looped, previous, current);
}

// Creates the job's task, takes the slot's own reference, sets its parent, resources, time scale
// and initial values, and only then pushes it to the task system.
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
    task->parent = parentTask;
    for (const auto& [type, entry] : job.resources) {
        if (entry.resource) task->setResource(entry.resource);
    }
    // The task runs at the root's own time scale.
    task->timeScale = getTimeScale();
    job.applyInitialValues(task);
    tasks->push(task, 7);
}

void TaskPlayRoot::killJobTasks()
{
    for (Slot& slot : slots_) dropTask(slot);
}

// Releases the play and all job tasks before the base class clears the parent, so no spawned task
// outlives the detachment.
void TaskPlayRoot::clearParent()
{
    releasePlay();
    parentRef_.reset();
    Locater::clearParent();
}

// Job tasks are killed before the job references go, and the play's reference goes last. Running
// again, as the destructor does after clearParent, finds the slots empty and the play null.
void TaskPlayRoot::releasePlay()
{
    killJobTasks();
    for (Slot& slot : slots_) {
        if (slot.job) slot.job->release();
    }
    slots_.clear();
    if (play_) {
        play_->release();
        play_ = nullptr;
    }
    // Removes this root from the system's handle map; the system ignores a handle that names
    // another root.
    if (system::Play* plays = system::Play::getInstance()) plays->forgetRoot(handle_, this);
}

// parent holds the raw pointer and parentRef_ the tracked reference. When parentRef_ is later
// empty while parent is set, the parent has been destroyed.
void TaskPlayRoot::attachTo(task::TaskBase* parentTask, s32 joint)
{
    parent = parentTask;
    parentRef_.reset(parentTask);
    jointId_ = joint;
}

void TaskPlayRoot::detachFromDeadParent()
{
    if (!parent || parentRef_.get()) return;
    // The parent has been destroyed: stay where the play was last drawn.
    math::Transform last;
    // Decomposes the last world matrix into the local transform, so the detached play keeps its
    // world position, rotation and scale.
    d3dx::D3DXMatrixDecompose(&last.scale, &last.rotation, &last.translation, &worldMatrix);
    setTransform(last);
    parent = nullptr;
    jointId_ = -1;
}

void TaskPlayRoot::lateUpdate()
{
    detachFromDeadParent();
    // When findParentLocater(false) finds an ancestor but findParentLocater(true) does not, the
    // world matrix is likewise frozen into the local transform before the base update.
    if (findParentLocater(false) && !findParentLocater(true)) {
        math::Transform last;
        d3dx::D3DXMatrixDecompose(&last.scale, &last.rotation, &last.translation, &worldMatrix);
        setTransform(last);
    }
    Locater::lateUpdate();
}

// Local scale, rotation and position, then the joint's matrix when attached to a model joint, then
// the ancestor's world matrix. Row-vector order, so the rightmost matrix applies last.
void TaskPlayRoot::computeWorldMatrix(math::Matrix& out)
{
    out = math::composeMatrix(*getScale(), *getQuat(), *getPos());
    if (parent && !parentRef_.get()) return;  // detached at the next update
    task::Locater* ancestor = findParentLocater(false);
    if (!ancestor) return;
    // A joint id with a non-model ancestor, or a missing joint, falls back to the ancestor's plain
    // world matrix.
    if (jointId_ >= 0) {
        if (auto* model = dynamic_cast<task::Model*>(ancestor)) {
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
    // Both play times are shown read-only in the root's form.
    gui::addElemValue<s64>(form, &previousTime_, "直前Play時間", 1);
    gui::addElemValue<s64>(form, &currentTime_, "現在Play時間", 1);
}

}  // namespace play

// ---------------------------------------------------------------- the system

namespace system {

Play::~Play()
{
    term();
    jobTypes_.clear();
}

// Restarts from nothing. Clearing then re-registering the locater and model job types makes a
// second init succeed instead of failing on duplicate hashes.
b32 Play::init(const EngineInitParams*)
{
    term();
    jobTypes_.clear();
    const b32 ok = addJobType(play::locaterJobType()) && addJobType(play::modelJobType());
    initialized = ok;
    return ok;
}

// Running roots are killed before the registered plays lose the system's references.
void Play::term()
{
    clearAll();
    for (auto& [id, play] : plays_) play->release();
    plays_.clear();
    initialized = 0;
}

// The play id is not used; every play path is the resource root, or empty without a resource
// system.
std::string Play::getPlayPath(s32) const
{
    const Resource* resources = Resource::getInstance();
    return resources ? resources->getRootPath() : std::string();
}

// Answers 0 for an unregistered id or a missing task system. Otherwise it creates a root holding
// the play, places it at position, maps it by a new handle and queues it.
PlayHandle Play::start(s32 playId, const math::Vector3& position)
{
    const auto found = plays_.find(playId);
    if (found == plays_.end()) return 0;
    Task* tasks = Task::getInstance();
    if (!QE_CHECK(tasks != nullptr, "タスクシステムが存在しない")) return 0;
    // Pre-increment starts handles at 1, so 0 can mean failure.
    const PlayHandle handle = ++handleCounter_;
    auto* root = new play::TaskPlayRoot(found->second, handle);
    if (!root) return 0;
    root->setPos(position);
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
    if (!root || !root->isAlive()) return false;
    const size_t before = roots_.size();
    root->kill();
    // The root's kill is expected to remove its handle from the map at once; anything else is
    // reported.
    if (roots_.size() + 1 != before) {
        QE_FAIL("正常にTaskPlayRootタスクが削除されていない");
    }
    return true;
}

// Only sets the request; the root uses it at the next loop end it crosses.
b32 Play::releaseLoop(PlayHandle handle)
{
    play::TaskPlayRoot* root = findRoot(handle);
    if (!root) return false;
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
    if (!root || !model || !model->findJoint(jointId)) return false;
    root->attachTo(model, jointId);
    return true;
}

// Kills over a copy, because each kill removes its root from roots_ while the loop runs. Entries
// still left afterwards are reported and dropped.
void Play::clearAll()
{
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

// Registers by the type's name hash. A second type with the same hash is refused and reported, so
// the first stays.
b32 Play::addJobType(play::JobTypeInfoAdapter& adapter)
{
    if (!adapter.getTypeInfo()) return false;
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

// Takes the system's own reference to the play; a null play or an id already in use is refused.
b32 Play::registerPlay(s32 playId, resource::Play* play)
{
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

}  // namespace system
}  // namespace qe
