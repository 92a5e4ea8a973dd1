/*
 * Turns play descriptions into resource::Play objects and back. buildPlay reads the total length,
 * then each job through readJob, then the loops, and only then calls rebuildTree, so a job may
 * name a parent listed after it. readJob finds the job type through the system::Play instance, so
 * that system must be running with its job types registered, or every type is unknown. Initial
 * values and timeline keys pass through valueFrom, and dumpPlay writes them back through
 * valueJson. Both use the same store/load byte layout, so a dump builds the same values again.
 */
#include "playDescription.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>
#include <cstring>

namespace plygen {

using namespace qe;
using qe::play::TypeInfo;
using qe::play::Value;

namespace {

// The shortest text that reads back as the same float, so dumps show 0.1, not 0.10000000149.
Json floatJson(f32 value)
{
    // std::to_chars without a precision writes the shortest text that reads back as the same f32.
    // For example 0.1f gives "0.1", and std::stod turns that into the double 0.1 rather than
    // 0.100000001490116.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return std::stod(std::string(text, end));
}

template <class T>
void store(Value& value, size_t slot, T part)
{
    // Packs component slot of type T at byte offset slot * sizeof(T). For example the third f32 of
    // a TypeFloat3 lands at bytes 8 to 11, and valueJson reads it back with load<f32>(value, 2).
    std::memcpy(value.bytes + slot * sizeof(T), &part, sizeof(T));
}

template <class T>
T load(const Value& value, size_t slot)
{
    T part;
    std::memcpy(&part, value.bytes + slot * sizeof(T), sizeof(T));
    return part;
}

struct Shape {
    // A count of 0 also covers any type not listed in shapeOf. valueFrom then accepts only an
    // empty array for that type and stores nothing.
    int count;      // components; 0 for a scalar
    bool floating;  // f32 components (else s32)
};

// Only the vector and quaternion types get components. Scalar and byte types are handled in
// valueFrom/valueJson before they reach this.
Shape shapeOf(s32 type)
{
    switch (type) {
    case play::TypeFloat2: return {2, true};
    case play::TypeFloat3: return {3, true};
    case play::TypeFloat4:
    case play::TypeQuaternion: return {4, true};
    case play::TypeInt2: return {2, false};
    case play::TypeInt3: return {3, false};
    case play::TypeInt4: return {4, false};
    default: return {0, false};
    }
}

template <class T>
T integerFrom(const Json& j, const std::string& where)
{
    // A float such as 1.0 is refused here even though it is whole, because it is not stored as a
    // JSON integer.
    if (!j.is_number_integer()) throw DescriptionError(where + ": expects an integer");
    if constexpr (std::is_signed_v<T>) {
        // Signed targets widen to s64 and then check the bounds of T. For example 200 for an s8
        // exceeds 127 and is refused.
        const s64 value = j.get<s64>();
        if (value < s64(std::numeric_limits<T>::min()) || value > s64(std::numeric_limits<T>::max())) {
            throw DescriptionError(where + ": out of range");
        }
        return T(value);
    } else {
        // Unsigned targets accept only values held as unsigned, and nlohmann's parser stores every
        // non-negative integer that way. So -1 is refused for any unsigned type, and 256 fails the
        // u8 maximum of 255.
        if (j.is_number_unsigned() ? j.get<u64>() > u64(std::numeric_limits<T>::max()) : true) {
            throw DescriptionError(where + ": out of range");
        }
        return T(j.get<u64>());
    }
}

// Any JSON number is accepted, integer or not. A TypeF32 caller then narrows the result to f32.
f64 numberFrom(const Json& j, const std::string& where)
{
    if (!j.is_number()) throw DescriptionError(where + ": expects a number");
    return j.get<f64>();
}

Value valueFrom(s32 type, const Json& j, const std::string& where)
{
    Value value;
    switch (type) {
    case play::TypeS8: store(value, 0, integerFrom<s8>(j, where)); return value;
    case play::TypeS16: store(value, 0, integerFrom<s16>(j, where)); return value;
    case play::TypeS32: store(value, 0, integerFrom<s32>(j, where)); return value;
    case play::TypeS64: store(value, 0, integerFrom<s64>(j, where)); return value;
    case play::TypeU8: store(value, 0, integerFrom<u8>(j, where)); return value;
    case play::TypeU16: store(value, 0, integerFrom<u16>(j, where)); return value;
    case play::TypeU32: store(value, 0, integerFrom<u32>(j, where)); return value;
    case play::TypeU64: store(value, 0, integerFrom<u64>(j, where)); return value;
    case play::TypeF32: store(value, 0, f32(numberFrom(j, where))); return value;
    case play::TypeF64: store(value, 0, numberFrom(j, where)); return value;
    // true and false are stored as 1 and 0, and any other integer is kept as it is. valueJson
    // turns 0 and 1 back into booleans but leaves, say, 5 as 5, so either form builds the same
    // bytes.
    case play::TypeB32: store(value, 0, j.is_boolean() ? s32(j.get<bool>()) : integerFrom<s32>(j, where)); return value;
    case play::TypeUByte4:
        if (!j.is_array() || j.size() != 4) throw DescriptionError(where + ": expects 4 bytes");
        // Each of the four bytes goes through integerFrom<u8>, so each must be a non-negative
        // integer from 0 to 255.
        for (int i = 0; i < 4; ++i) value.bytes[i] = integerFrom<u8>(j[i], where);
        return value;
    default: break;
    }
    const Shape shape = shapeOf(type);
    // The array length must match the type exactly. For example [1, 2] for a TypeFloat3 property
    // reports "expects 3 components".
    if (!j.is_array() || int(j.size()) != shape.count) {
        throw DescriptionError(where + ": expects " + std::to_string(shape.count) + " components");
    }
    for (int i = 0; i < shape.count; ++i) {
        if (shape.floating) {
            store(value, i, f32(numberFrom(j[i], where)));
        } else {
            // Integer vectors are always stored as s32 components, whatever range the property
            // uses.
            store(value, i, integerFrom<s32>(j[i], where));
        }
    }
    return value;
}

Json valueJson(s32 type, const Value& value)
{
    switch (type) {
    case play::TypeS8: return load<s8>(value, 0);
    case play::TypeS16: return load<s16>(value, 0);
    case play::TypeS32: return load<s32>(value, 0);
    case play::TypeS64: return load<s64>(value, 0);
    case play::TypeU8: return load<u8>(value, 0);
    case play::TypeU16: return load<u16>(value, 0);
    case play::TypeU32: return load<u32>(value, 0);
    case play::TypeU64: return load<u64>(value, 0);
    case play::TypeF32: return floatJson(load<f32>(value, 0));
    case play::TypeF64: return load<f64>(value, 0);
    case play::TypeB32: {
        const s32 flag = load<s32>(value, 0);
        // Only 0 and 1 come back as false and true; any other flag stays a number so its bits
        // survive a rebuild.
        return flag == 0 || flag == 1 ? Json(flag == 1) : Json(flag);
    }
    case play::TypeUByte4: return Json::array({value.bytes[0], value.bytes[1], value.bytes[2], value.bytes[3]});
    default: break;
    }
    const Shape shape = shapeOf(type);
    Json out = Json::array();
    for (int i = 0; i < shape.count; ++i) {
        // Float components go through floatJson so the dump shows short decimals, while integer
        // components are written as they are.
        out.push_back(shape.floating ? floatJson(load<f32>(value, i)) : Json(load<s32>(value, i)));
    }
    return out;
}

const TypeInfo::Property& findProperty(const play::JobData& job, const Json& entry, const std::string& where)
{
    const std::string key = entry.at("property").get<std::string>();
    // The property key is hashed and looked up in the job type's TypeInfo. A job type therefore
    // accepts only the keys its own TypeInfo lists.
    const TypeInfo::Property* property = job.type->getTypeInfo()->findProperty(play::hashName(key.c_str()));
    if (!property) throw DescriptionError(where + ": no property \"" + key + "\"");
    return *property;
}

void readJob(play::JobData& job, const Json& j)
{
    job.number = j.at("number").get<s32>();
    const std::string where = "job " + std::to_string(job.number);
    // Zero is refused; dumpPlay leaves "parent" out when the parent number is 0, and readJob reads
    // a missing "parent" as 0.
    if (job.number == 0) throw DescriptionError(where + ": job numbers start at 1");
    job.parentNumber = j.value("parent", 0);
    const std::string typeName = j.at("type").get<std::string>();
    const system::Play* plays = system::Play::getInstance();
    // Without a running system::Play instance no type can be found, and the job fails as an
    // unknown job type.
    job.type = plays ? plays->findJobType(play::hashName(typeName.c_str())) : nullptr;
    if (!job.type) throw DescriptionError(where + ": unknown job type \"" + typeName + "\"");
    job.start = j.value("start", 0);
    job.length = j.at("length").get<s32>();
    if (j.contains("words")) {
        // "words" needs two entries, and both are read together. dumpPlay leaves the pair out only
        // when it is (1, 0), so a description without it keeps whatever JobData starts with.
        job.wordA = j["words"].at(0).get<u32>();
        job.wordB = j["words"].at(1).get<u32>();
    }
    for (const Json& entry : j.value("initial", Json::array())) {
        const TypeInfo::Property& property = findProperty(job, entry, where);
        if (!property.takesInitialValue()) throw DescriptionError(where + ": \"" + property.key + "\" takes no initial value");
        // An entry without "index" gets 0, matching dumpPlay, which writes the index only when it
        // is nonzero.
        job.initialValues.push_back({&property, entry.value("index", 0),
                                     valueFrom(property.valueType->index, entry.at("value"), where + "." + property.key)});
    }
    for (const Json& entry : j.value("timelines", Json::array())) {
        const TypeInfo::Property& property = findProperty(job, entry, where);
        if (!property.takesTimeline()) throw DescriptionError(where + ": \"" + property.key + "\" takes no timeline");
        // The timeline is pushed onto the job before its keys are read. If a key fails to parse,
        // it therefore stays with the job that buildPlay releases.
        auto* timeLine = new play::TimeLine(job.type, &property, entry.value("index", 0));
        job.timeLines.push_back(timeLine);
        for (const Json& key : entry.at("keys")) {
            const s32 frame = key.at("frame").get<s32>();
            const Value value = valueFrom(property.valueType->index, key.at("value"), where + "." + property.key);
            // A false return from setKey is reported as a second key at the same frame.
            if (!timeLine->setKey(frame, value, false)) {
                throw DescriptionError(where + "." + property.key + ": two keys at frame " + std::to_string(frame));
            }
        }
    }
    const system::Resource* resources = system::Resource::getInstance();
    for (const Json& entry : j.value("resources", Json::array())) {
        const std::string path = entry.get<std::string>();
        const resource::ResourceTypeInfo* type = resources ? resources->findTypeInfo(path.c_str()) : nullptr;
        // The root check runs before the type check, so a path outside the root is reported as
        // such even when its type is also unknown.
        if (!play::isInsideResourceRoot(path)) throw DescriptionError(where + ": \"" + path + "\" leaves the resource root");
        if (!type) throw DescriptionError(where + ": \"" + path + "\" is no resource type");
        // Resources are keyed by their type, so a job holds at most one resource of each type; a
        // second one makes emplace return false.
        if (!job.resources.emplace(type, play::JobData::ResourceEntry{path, nullptr}).second) {
            throw DescriptionError(where + ": a second " + type->getTypeName() + " resource");
        }
    }
}

}  // namespace

resource::Play* buildPlay(const Json& description)
{
    auto* play = new resource::Play();
    try {
        play->totalLength = description.at("length").get<s32>();
        for (const Json& j : description.value("jobs", Json::array())) {
            auto* job = new play::JobData();
            try {
                // Until addJob hands the job to the play, it belongs to this loop, so it is
                // released here when readJob throws or its number is already taken.
                readJob(*job, j);
            } catch (...) {
                job->release();
                throw;
            }
            // The duplicate check needs the number that readJob has read, which is why it comes
            // after readJob.
            if (play->findJob(job->number)) {
                job->release();
                throw DescriptionError("job " + std::to_string(j.at("number").get<s32>()) + " given twice");
            }
            play->addJob(job);
        }
        for (const Json& j : description.value("loops", Json::array())) {
            play::LoopRecord loop;
            loop.end = j.at("end").get<s32>();
            loop.length = j.at("length").get<s32>();
            if (j.contains("reserved")) {
                loop.reserved0 = j["reserved"].at(0).get<s32>();
                loop.reserved8 = j["reserved"].at(1).get<s32>();
            }
            // A false return from addLoop is reported as a loop that does not fit the play.
            if (!play->addLoop(loop)) throw DescriptionError("loop ending at " + std::to_string(loop.end) + " does not fit");
        }
        // Parents are linked only after every job is added, so their order in the description does
        // not matter; a parent number naming no job, or a cycle, should make this fail.
        if (!play->rebuildTree()) throw DescriptionError("the jobs' parents do not make a tree");
    } catch (...) {
        // Any failure, whether a DescriptionError or a JSON access error from at() or get(),
        // releases the partly built play before the exception leaves.
        play->release();
        throw;
    }
    return play;
}

Json dumpPlay(const resource::Play& play)
{
    Json out;
    out["kind"] = "play";
    out["length"] = play.totalLength;
    Json jobs = Json::array();
    // Jobs are written in the order the play's jobs container keeps them, keyed by job number.
    for (const auto& [number, job] : play.jobs) {
        Json j;
        j["number"] = number;
        if (job->parentNumber) j["parent"] = job->parentNumber;
        // A job with no type is dumped with an empty type name, which buildPlay would refuse as an
        // unknown job type.
        j["type"] = job->type ? job->type->getTypeInfo()->name : "";
        j["start"] = job->start;
        j["length"] = job->length;
        if (job->wordA != 1 || job->wordB != 0) j["words"] = Json::array({job->wordA, job->wordB});
        if (!job->resources.empty()) {
            Json paths = Json::array();
            for (const auto& [type, entry] : job->resources) paths.push_back(entry.path);
            std::sort(paths.begin(), paths.end());  // the file's order carries no meaning
            j["resources"] = paths;
        }
        Json initial = Json::array();
        for (const auto& value : job->initialValues) {
            if (value.index == -1) continue;  // filled in from a fresh task at load
            Json entry{{"property", value.property->key}};
            if (value.index != 0) entry["index"] = value.index;
            entry["value"] = valueJson(value.property->valueType->index, value.value);
            initial.push_back(entry);
        }
        if (!initial.empty()) j["initial"] = initial;
        Json timeLines = Json::array();
        for (const play::TimeLine* timeLine : job->timeLines) {
            Json entry{{"property", timeLine->property->key}};
            if (timeLine->index != 0) entry["index"] = timeLine->index;
            Json keys = Json::array();
            for (const auto& key : timeLine->getKeys()) {
                keys.push_back({{"frame", key.frame}, {"value", valueJson(timeLine->property->valueType->index, key.value)}});
            }
            entry["keys"] = keys;
            timeLines.push_back(entry);
        }
        if (!timeLines.empty()) j["timelines"] = timeLines;
        jobs.push_back(j);
    }
    out["jobs"] = jobs;
    if (!play.loops.empty()) {
        Json loops = Json::array();
        for (const auto& [end, loop] : play.loops) {
            // Each loop is written under the end key it is stored by, with "reserved" only when
            // either reserved word is nonzero, matching buildPlay's defaults.
            Json entry{{"end", end}, {"length", loop.length}};
            if (loop.reserved0 || loop.reserved8) entry["reserved"] = Json::array({loop.reserved0, loop.reserved8});
            loops.push_back(entry);
        }
        out["loops"] = loops;
    }
    return out;
}

}  // namespace plygen
