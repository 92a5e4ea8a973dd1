// Play files: reading, checking and writing a play's jobs, their time lines,
// initial values, resources, loops and the job tree.
#include "qePlay.h"

#include "qePlayJob.h"

#include <algorithm>
#include <cstring>

namespace qe::resource {

namespace {

// Every time line chunk starts with these eight bytes, the closing NUL included, because sizeof
// counts it; readJob compares all eight and save writes all eight.
constexpr char kTimeLineTag[8] = "headtln";

// Copies a T out of the block through memcpy, so an offset needs no alignment; the bytes are taken
// in the host's own order.
template <class T>
T readWord(const u8* block, u32 offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
}

// Mirror of readWord: stores the value's bytes at the offset, with no alignment needed.
template <class T>
void writeWord(u8* block, u32 offset, T value)
{
    std::memcpy(block + offset, &value, sizeof(T));
}

// Counts in a file are believed only as far as the bytes behind them go.
b32 fitsInStream(StreamBase& stream, u64 count, u64 itemSize)
{
    // Dividing the remaining bytes instead of multiplying the count keeps a huge count from
    // overflowing. With 100 bytes left and 40-byte items, at most 2 fit, so a count of 3 fails.
    // This only bounds the count; the items are still read one by one.
    if (count > stream.getRemaining() / itemSize) {
        QE_FAIL("データ数がファイルの大きさを超えている");
        return false;
    }
    return true;
}

}  // namespace
}  // namespace qe::resource

namespace qe::play {

b32 isInsideResourceRoot(const std::string& path)
{
    // Only relative paths pass. An empty path, one starting with a slash or backslash, and one
    // with a colon as its second character (drive form) are refused.
    if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
    if (path.size() > 1 && path[1] == ':') return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        // Splits on both separators. A segment of exactly two dots refuses the path, so "a/../b"
        // fails while "a..b" passes; an empty segment from a doubled or trailing separator is
        // passed over.
        size_t end = path.find_first_of("/\\", begin);
        if (end == std::string::npos) end = path.size();
        if (path.compare(begin, end - begin, "..") == 0 && end - begin == 2) return false;
        // After the last segment, begin becomes size plus one, which ends the loop.
        begin = end + 1;
    }
    return true;
}

}  // namespace qe::play

namespace qe::resource {
namespace {

// Without a play system instance there are no job types, so every lookup fails.
const play::JobTypeInfoAdapter* findJobType(u32 hash)
{
    const system::Play* plays = system::Play::getInstance();
    return plays ? plays->findJobType(hash) : nullptr;
}

}  // namespace

void Play::clear()
{
    // Releases each job once, then empties the maps and text; totalLength keeps its value.
    for (auto& [number, job] : jobs) job->release();
    jobs.clear();
    loops.clear();
    text.clear();
}

void Play::onFinalRelease()
{
    // The tree is checked before the jobs go, so a broken link is reported at release; the result
    // is not used.
    checkTree();
    clear();
}

play::JobData* Play::findJob(s32 number) const
{
    const auto found = jobs.find(number);
    return found == jobs.end() ? nullptr : found->second;
}

b32 Play::addJob(play::JobData* job)
{
    // Number 0 is refused because a parentNumber of 0 marks a root job in this file. On refusal
    // the caller still owns the job and must release it, as readContents does.
    if (!job || job->number == 0 || jobs.count(job->number)) {
        QE_FAIL("ジョブマップへの格納に失敗(ジョブ番号の重複?)");
        return false;
    }
    jobs.emplace(job->number, job);
    return true;
}

b32 Play::addLoop(const play::LoopRecord& record)
{
    // Loops are keyed by their end frame, so a second loop with the same end is refused, as is one
    // ending past totalLength.
    if (record.end > totalLength || loops.count(record.end)) return false;
    // A loop covers the open span from end minus length to end; a length of 0 or less counts as 1.
    const s32 start = record.end - std::max(record.length, 1);
    for (const auto& [end, other] : loops) {
        const s32 otherStart = other.end - std::max(other.length, 1);
        const auto inside = [](s32 point, s32 low, s32 high) { return low < point && point < high; };
        // Spans may touch but not overlap. Take an existing loop ending at 10 with length 4,
        // covering 6 to 10. A loop ending at 14 with length 4 (10 to 14) is accepted. One ending
        // at 12 (8 to 12) is refused, because 8 lies inside 6..10.
        if (inside(start, otherStart, other.end) || inside(record.end, otherStart, other.end) ||
            inside(otherStart, start, record.end) || inside(other.end, start, record.end)) {
            return false;
        }
    }
    loops.emplace(record.end, record);
    return true;
}

b32 Play::rebuildTree()
{
    b32 ok = true;
    u32 ordinal = 0;
    // First pass: each job's children are emptied and it gets its ordinal in the map's iteration
    // order; the second pass links each job under its parent, keyed by its own number.
    for (auto& [number, job] : jobs) {
        job->children.clear();
        job->ordinal = ordinal++;
    }
    for (auto& [number, job] : jobs) {
        if (job->parentNumber == 0) continue;
        play::JobData* parent = findJob(job->parentNumber);
        if (!parent) continue;  // reported by the tree check
        // A second child with the same number in one parent is refused and turns the result false,
        // but linking goes on for the rest.
        if (!parent->children.emplace(number, job).second) {
            QE_FAIL("ツリーの異常");
            ok = false;
        }
    }
    // checkTree runs even when linking failed, so its reports come out as well.
    return checkTree() && ok;
}

b32 Play::checkTree() const
{
    // First pass: every job with a parent must find that parent and be listed in the parent's
    // children.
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
    // Walks depth first from every root job, counting each job taken off the stack.
    std::vector<const play::JobData*> pending;
    for (const auto& [number, job] : jobs) {
        if (job->parentNumber == 0) pending.push_back(job);
    }
    b32 ok = true;
    // The bound stops the walk once more jobs have been counted than exist, so a malformed tree
    // cannot keep it going.
    while (!pending.empty() && counted <= jobs.size()) {
        const play::JobData* job = pending.back();
        pending.pop_back();
        ++counted;
        for (const auto& [childNumber, child] : job->children) {
            // A child whose parentNumber does not name this job is not walked into. Its subtree
            // stays uncounted, which can also fail the count check below.
            if (child->parentNumber != job->number) {
                QE_FAIL("親番号の不一致");
                ok = false;
                continue;
            }
            pending.push_back(child);
        }
    }
    // Any job not reached from a root, such as one in a cycle of parents, leaves counted short of
    // the map size.
    if (counted != jobs.size()) {
        QE_FAIL("数が合わない");
        return false;
    }
    return ok;
}

b32 Play::load(StreamBase& stream, const u8* header)
{
    // Whatever was held before is released first, even if this load is then refused.
    clear();
    // A null header reads as version 0.
    const u32 version = header ? readWord<u32>(header, kHeaderVersionOffset) : 0;
    if (version != kVersion) {
        QE_FAIL("play file of version %u; only version %u is known", version, kVersion);
        return false;
    }
    if (readContents(stream)) return true;
    // Jobs of a play refused partway were never linked into a tree: none is
    // kept, so that its release reports nothing more.
    clear();
    return false;
}

b32 Play::readContents(StreamBase& stream)
{
    u8 header[play::kPlayHeaderSize];
    if (!stream.readExact(header, sizeof(header))) return false;
    // The play header holds the job count at 0, the loop count at 4 and the total length at 8.
    const u32 jobCount = readWord<u32>(header, 0);
    const u32 loopCount = readWord<u32>(header, 4);
    // totalLength must be set before the loops are read, since addLoop refuses any loop ending
    // past it.
    totalLength = readWord<s32>(header, 8);
    // Every job takes at least its header, so a job count larger than the remaining bytes allow is
    // refused before any job is allocated.
    if (!fitsInStream(stream, jobCount, play::kJobHeaderSize)) return false;

    for (u32 i = 0; i < jobCount; ++i) {
        auto* job = new play::JobData();
        // A job that fails to read or to be added is released here. Jobs already added stay in the
        // map until load clears them.
        if (!readJob(stream, *job)) {
            job->release();
            return false;
        }
        if (!addJob(job)) {
            job->release();
            return false;
        }
    }
    if (!fitsInStream(stream, loopCount, play::kLoopRecordSize)) return false;
    for (u32 i = 0; i < loopCount; ++i) {
        u8 block[play::kLoopRecordSize];
        if (!stream.readExact(block, sizeof(block))) return false;
        // The loop record's words at 0, 4, 8 and 12 are passed in file order.
        addLoop({readWord<s32>(block, 0), readWord<s32>(block, 4), readWord<s32>(block, 8), readWord<s32>(block, 12)});
    }
    b32 ok = true;
    // Bytes left after the last loop mean the counts did not describe the file. The tree is still
    // rebuilt so its checks report too, but the load fails.
    if (stream.getRemaining() != 0) {
        QE_FAIL("ロード終端に達して無い");
        ok = false;
    }
    return rebuildTree() && ok;
}

b32 Play::readJob(StreamBase& stream, play::JobData& job)
{
    u8 header[play::kJobHeaderSize];
    // Reads one job in file order: fixed header, initial values, time line chunks with their keys,
    // then resource paths; save writes the same order.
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
    // The hash looked up is the one save writes from the type's nameHash.
    if (!job.type || !job.type->getTypeInfo()) {
        QE_FAIL("タスクタイプが特定できない");
        return false;
    }
    const play::TypeInfo& type = *job.type->getTypeInfo();

    if (!fitsInStream(stream, initialCount, play::kInitialValueSize)) return false;
    // Each record holds the property's key hash at 0, its index at 4 and its value bytes from 16.
    // A property that is gone or no longer takes initial values only warns and is skipped, so
    // older files still load.
    for (u32 i = 0; i < initialCount; ++i) {
        u8 block[play::kInitialValueSize];
        if (!stream.readExact(block, sizeof(block))) return false;
        const play::TypeInfo::Property* property = type.findProperty(readWord<u32>(block, 0));
        if (!property || !property->takesInitialValue()) {
            messageBox(MessageKind::Warning, "初期化属性のある要素が削除されたか、属性が変更された");
            continue;
        }
        play::JobData::InitialValue initial{property, readWord<s32>(block, 4), {}};
        std::memcpy(initial.value.bytes, block + 16, sizeof(initial.value.bytes));
        job.initialValues.push_back(initial);
    }
    // Properties the file did not name get values read from a fresh task.
    fillDefaults(job);

    if (!fitsInStream(stream, timeLineCount, play::kTimeLineChunkSize)) return false;
    for (u32 i = 0; i < timeLineCount; ++i) {
        u8 chunk[play::kTimeLineChunkSize];
        if (!stream.readExact(chunk, sizeof(chunk))) return false;
        // A chunk that does not start with the tag means the stream has lost its place, so the job
        // fails.
        if (std::memcmp(chunk, kTimeLineTag, sizeof(kTimeLineTag)) != 0) {
            QE_FAIL("シグネチャ不一致");
            return false;
        }
        const play::TypeInfo::Property* property = type.findProperty(readWord<u32>(chunk, 8));
        const s32 valueType = readWord<s32>(chunk, 12);
        const u32 keyCount = readWord<u32>(chunk, 20);
        // The key count is checked against the stream before it is used, whether its keys are
        // skipped or read.
        if (!fitsInStream(stream, keyCount, play::kKeySize)) return false;
        // A known property whose saved value type differs fails the load, since its key bytes
        // would be read as the wrong type.
        if (property && property->valueType && property->valueType->index != valueType) {
            QE_FAIL("プリミティブ型の不一致");
            return false;
        }
        if (!property || !property->takesTimeline()) {
            messageBox(MessageKind::Warning, "タイムライン属性のある要素が削除されたか、属性が変更された");
            // A missing or non-timeline property is skipped by seeking past its keys, which keeps
            // the stream on the next chunk.
            if (!stream.seekExact(s64(u64(keyCount) * play::kKeySize), eSeekCurrent)) return false;
            continue;
        }
        // The time line is put into job.timeLines before its keys are read, so it is already there
        // if a key read fails.
        auto* timeLine = new play::TimeLine(job.type, property, readWord<s32>(chunk, 16));
        job.timeLines.push_back(timeLine);
        for (u32 k = 0; k < keyCount; ++k) {
            u8 key[play::kKeySize];
            if (!stream.readExact(key, sizeof(key))) return false;
            play::Value value;
            // Each key holds its frame at 0 and its value bytes from 16.
            std::memcpy(value.bytes, key + 16, sizeof(value.bytes));
            timeLine->setKey(readWord<s32>(key, 0), value, false);
        }
    }
    return readResourcePaths(stream, job, pathCount);
}

void Play::fillDefaults(play::JobData& job)
{
    const play::TypeInfo& type = *job.type->getTypeInfo();
    task::TaskBase* probe = nullptr;
    for (const auto& entry : type.getProperties()) {
        const play::TypeInfo::Property& property = entry.second;
        // Only properties that take an initial value and have a getter get a default; those
        // already read from the file are left alone.
        if (!property.takesInitialValue() || !property.getter) continue;
        const bool named = std::any_of(job.initialValues.begin(), job.initialValues.end(),
                                       [&](const auto& initial) { return initial.property->keyHash == entry.first; });
        if (named) continue;
        // One probe task is made on first need and shared by all missing properties; if it cannot
        // be made, no default is added.
        if (!probe && !(probe = job.type->createTask())) return;
        play::Value value;
        // Index -1 is passed, and -1 is also the index stored with the default.
        property.getter(probe, -1, &value, property);
        job.initialValues.push_back({&property, -1, value});
    }
    // Sorting by order, the order of addProperty calls, puts values from the file and defaults
    // into one fixed order whatever order the file held.
    std::sort(job.initialValues.begin(), job.initialValues.end(),
              [](const auto& a, const auto& b) { return a.property->order < b.property->order; });
    if (probe) {
        // The probe served only as a source of defaults, so it is killed and released here.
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
        if (readString(stream, path) == 0 && path.empty()) {
            QE_FAIL("型情報が特定できない");
            return false;
        }
        // Absolute, drive-letter and parent-step paths are refused before anything is looked up or
        // loaded.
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
        ResourceBase* loaded = typeInfo->loadFromRoot(path.c_str());
        // A resource that loaded but has another type than its path named is released and fails
        // the job.
        if (loaded && &loaded->getTypeInfo() != typeInfo) {
            QE_FAIL("型情報の不一致");
            loaded->release();
            return false;
        }
        // Resources are keyed by type, so a second path of a type already present is not kept; its
        // resource is released and a warning is shown. A path whose load failed is still recorded
        // with no resource, so save writes it back.
        const bool added = job.resources.emplace(typeInfo, play::JobData::ResourceEntry{path, loaded}).second;
        if (!added && loaded) loaded->release();
        if (!added || !loaded) {
            messageBox(MessageKind::Warning, "サブリソースの読み込みに失敗しました。ファイルが存在するか確認してください。%s",
                       path.c_str());
        }
    }
    return true;
}

b32 Play::save(StreamBase& stream)
{
    // The header mirrors readContents: job count at 0, loop count at 4, total length at 8, and the
    // word at 12 written as 1.
    u8 header[play::kPlayHeaderSize] = {};
    writeWord<u32>(header, 0, u32(jobs.size()));
    writeWord<u32>(header, 4, u32(loops.size()));
    writeWord<s32>(header, 8, totalLength);
    writeWord<u32>(header, 12, 1);
    // Each later write runs only while ok is true, so after the first failed write nothing more is
    // written and false is returned.
    b32 ok = stream.writeExact(header, sizeof(header));
    for (const auto& [number, job] : jobs) {
        u8 block[play::kJobHeaderSize] = {};
        writeWord<s32>(block, 0, number);
        writeWord<s32>(block, 4, job->parentNumber);
        // A job without type info writes hash 0.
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
            u8 record[play::kInitialValueSize] = {};
            writeWord<u32>(record, 0, initial.property->keyHash);
            writeWord<s32>(record, 4, initial.index);
            std::memcpy(record + 16, initial.value.bytes, sizeof(initial.value.bytes));
            ok = ok && stream.writeExact(record, sizeof(record));
        }
        for (const play::TimeLine* timeLine : job->timeLines) {
            u8 chunk[play::kTimeLineChunkSize] = {};
            std::memcpy(chunk, kTimeLineTag, sizeof(kTimeLineTag));
            writeWord<u32>(chunk, 8, timeLine->property->keyHash);
            writeWord<s32>(chunk, 12, timeLine->property->valueType->index);
            writeWord<s32>(chunk, 16, timeLine->index);
            writeWord<u32>(chunk, 20, timeLine->getKeyCount());
            ok = ok && stream.writeExact(chunk, sizeof(chunk));
            for (const play::TimeLine::Key& key : timeLine->getKeys()) {
                u8 record[play::kKeySize] = {};
                writeWord<s32>(record, 0, key.frame);
                std::memcpy(record + 16, key.value.bytes, sizeof(key.value.bytes));
                ok = ok && stream.writeExact(record, sizeof(record));
            }
        }
        // Only each resource's path is written; loading reads the resources again from these
        // paths.
        for (const auto& [type, entry] : job->resources) ok = ok && writeString(entry.path, stream);
    }
    // Loops are written in the map's order, each as four words at 0, 4, 8 and 12.
    for (const auto& [end, loop] : loops) {
        u8 record[play::kLoopRecordSize];
        writeWord<s32>(record, 0, loop.reserved0);
        writeWord<s32>(record, 4, loop.length);
        writeWord<s32>(record, 8, loop.reserved8);
        writeWord<s32>(record, 12, loop.end);
        ok = ok && stream.writeExact(record, sizeof(record));
    }
    // The tree check only reports; its result does not change what save returns.
    checkTree();
    return ok;
}

}  // namespace qe::resource
