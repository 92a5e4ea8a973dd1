/*
 * Builds motion packs from motion descriptions and dumps packs back into that form. Each entry of
 * "motions" takes the common fields, then either explicit keys per track, as dumpMotionPack writes
 * them, or keys sampled from procedural curves over the rest pose of a skeleton read from a model
 * description named relative to the description's folder. Each motion's local reference is
 * released after it is added, and on any error every object created so far is released before the
 * exception goes on.
 */
#include "motionDescription.h"

#include "modelDescription.h"
#include "qeModel.h"
#include "qeMotion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace modelgen {

namespace {

using qe::math::Transform;
using qe::module::Motion;

constexpr float kTwoPi = 6.28318531f;

// A present key of the wrong type throws nlohmann's own type error, not DescriptionError.
template <class T>
T valueOr(const Json& j, const char* key, T fallback)
{
    return j.contains(key) ? j.at(key).get<T>() : fallback;
}

// A procedural curve on one joint: a sine swing about an axis and a sine
// offset of the position, plus a straight move spread over the frames.
struct Curve {
    qe::math::Vector3 axis{1.0f, 0.0f, 0.0f};
    float degrees = 0.0f;
    float period = 60.0f;  // frames
    float phase = 0.0f;    // in periods
    qe::math::Vector3 offset;
    qe::math::Vector3 move;  // over the whole motion

    // wave = sin(2π(frame / period + phase)); with period 60 and phase 0.25, frame 0 gives wave 1,
    // the full swing. The swing is combined with the rest rotation, scale is kept, and move grows
    // linearly, reaching move × (frames - 1) / frames on the last frame.
    Transform sample(const Transform& rest, unsigned frame, unsigned frames) const
    {
        const float wave = std::sin(kTwoPi * (float(frame) / period + phase));
        Transform key = rest;
        qe::math::QUATERNION swing;
        d3dx::D3DXQuaternionRotationAxis(&swing, &axis, degrees * qe::math::kDegToRad * wave);
        d3dx::D3DXQuaternionMultiply(&key.rotation, &swing, &rest.rotation);
        key.translation = rest.translation + offset * wave + move * (float(frame) / float(frames));
        return key;
    }
};

Curve curveFrom(const Json& j)
{
    Curve curve;
    if (j.contains("axis")) curve.axis = vector3From(j["axis"]);
    curve.degrees = valueOr<float>(j, "degrees", 0.0f);
    curve.period = valueOr<float>(j, "period", 60.0f);
    curve.phase = valueOr<float>(j, "phase", 0.0f);
    if (j.contains("offset")) curve.offset = vector3From(j["offset"]);
    if (j.contains("move")) curve.move = vector3From(j["move"]);
    // The negated test rejects zero, negative and NaN periods, all of which would break the
    // division in sample.
    if (!(curve.period > 0.0f)) throw DescriptionError("a curve's period is a positive number of frames");
    return curve;
}

void setCommonFields(Motion& motion, const Json& j)
{
    // Absent fields default to number -1, 60 frames per second and loop 1.
    motion.number = valueOr<int>(j, "number", -1);
    motion.frameRate = valueOr<float>(j, "frameRate", 60.0f);
    motion.loop = valueOr<unsigned>(j, "loop", 1);
    if (j.contains("words")) {
        // "words" must hold at least two entries, or at() throws.
        motion.words[0] = j["words"].at(0).get<std::uint32_t>();
        motion.words[1] = j["words"].at(1).get<std::uint32_t>();
    }
    // The hex text must cover the block's exact size.
    if (j.contains("block")) fromHex(j["block"].get<std::string>(), motion.block, sizeof motion.block);
    if (!(motion.frameRate > 0.0f)) throw DescriptionError("a motion's frame rate must be positive");
}

// Keys, track words and map entries as a dump writes them.
void fillExplicit(Motion& motion, const Json& j)
{
    const Json& tracks = j.at("tracks");
    const Json& map = j.value("map", Json::array());
    const unsigned frames = j.at("frames").get<unsigned>();
    if (!motion.allocate(unsigned(tracks.size()), frames, unsigned(map.size()))) {
        throw DescriptionError("the motion's key block is too large");
    }
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Json& keys = tracks[t].at("keys");
        // Each track must hold exactly one key per frame.
        if (keys.size() != frames) throw DescriptionError("every track holds one key per frame");
        for (unsigned f = 0; f < frames; ++f) motion.getKeys(unsigned(t))[f] = transformFrom(keys[f]);
        motion.getTrackWords()[t] = valueOr<std::uint32_t>(tracks[t], "word", 0);
    }
    for (size_t e = 0; e < map.size(); ++e) {
        motion.getMap()[e] = {map[e].at("joint").get<int>(), map[e].at("track").get<unsigned>()};
    }
}

// One track per joint of the skeleton, in joint order, holding the rest
// pose or the joint's curve; the map sorts the numbered joints.
void fillFromSkeleton(Motion& motion, const Json& j, const qe::module::Skeleton& skeleton)
{
    const unsigned frames = j.at("frames").get<unsigned>();
    std::vector<std::pair<int, unsigned>> map;
    std::set<int> numbers;
    // Joints numbered -1 get a track but no map entry; a repeated number is rejected.
    for (size_t i = 0; i < skeleton.joints.size(); ++i) {
        const int number = skeleton.joints[i]->number;
        if (number == -1) continue;
        if (!numbers.insert(number).second) throw DescriptionError("two joints share number " + std::to_string(number));
        map.emplace_back(number, unsigned(i));
    }
    // Sorting by joint number: joints numbered 5, -1, 2 give the map (2, track 2), (5, track 0).
    std::sort(map.begin(), map.end());
    const auto tracks = unsigned(skeleton.joints.size());
    // Zero frames are rejected here, and a failed allocation means the key block is too large.
    if (frames == 0 || !motion.allocate(tracks, frames, unsigned(map.size()))) {
        throw DescriptionError("a motion needs frames, and its key block must fit 32 bits");
    }
    std::vector<const Curve*> curves(tracks, nullptr);
    std::vector<Curve> storage;
    const Json& curveList = j.value("curves", Json::array());
    // The reserve is what keeps the pointers stored in curves valid: a reallocation in push_back
    // would move the earlier Curves.
    storage.reserve(curveList.size());
    for (const Json& c : curveList) {
        storage.push_back(curveFrom(c));
        const std::string name = c.at("joint").get<std::string>();
        const auto found = std::find_if(skeleton.joints.begin(), skeleton.joints.end(),
                                        [&](const qe::module::Joint* joint) { return joint->name == name; });
        if (found == skeleton.joints.end()) throw DescriptionError("a curve names unknown joint \"" + name + "\"");
        // When two curves name the same joint, the later one wins.
        curves[size_t(found - skeleton.joints.begin())] = &storage.back();
    }
    for (unsigned t = 0; t < tracks; ++t) {
        const Transform& rest = skeleton.joints[t]->transform;
        for (unsigned f = 0; f < frames; ++f) {
            // Joints without a curve hold their rest pose on every frame.
            motion.getKeys(t)[f] = curves[t] ? curves[t]->sample(rest, f, frames) : rest;
        }
        motion.getTrackWords()[t] = 0;
    }
    for (size_t e = 0; e < map.size(); ++e) motion.getMap()[e] = {map[e].first, map[e].second};
}

// The folder keeps its trailing slash; without a '/' it is empty, so the name is used as given.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

qe::resource::MotionPack* makeMotionPack(const Json& description, const std::string& descriptionPath)
{
    qe::module::Skeleton* skeleton = nullptr;
    if (description.contains("skeleton")) {
        skeleton = makeSkeleton(readJsonFile(folderOf(descriptionPath) + description["skeleton"].get<std::string>()));
        // makeSkeleton returns null when the model description has no skeleton.
        if (!skeleton) throw DescriptionError("the named model description has no skeleton");
    }
    auto* pack = new qe::resource::MotionPack();
    try {
        for (const Json& j : description.value("motions", Json::array())) {
            auto* motion = new Motion();
            try {
                setCommonFields(*motion, j);
                if (j.contains("tracks")) {
                    fillExplicit(*motion, j);
                } else if (skeleton) {
                    fillFromSkeleton(*motion, j, *skeleton);
                } else {
                    throw DescriptionError("a motion without tracks needs the pack's \"skeleton\"");
                }
                motion->name = valueOr<std::string>(j, "name", "NoSet");
                // A refused add is reported as a repeated motion number.
                if (!pack->addMotion(motion, false)) {
                    throw DescriptionError("two motions share number " + std::to_string(motion->number));
                }
            } catch (...) {
                motion->release();
                throw;
            }
            // The local reference is dropped once the motion is in the pack.
            motion->release();
        }
    } catch (...) {
        pack->release();
        if (skeleton) skeleton->release();
        throw;
    }
    if (skeleton) skeleton->release();
    return pack;
}

void buildMotionPack(const Json& description, const std::string& descriptionPath, const std::string& outPath)
{
    qe::resource::MotionPack* pack = makeMotionPack(description, descriptionPath);
    const bool saved = pack->saveFile(outPath.c_str());
    // The pack is released before a failed save is reported.
    pack->release();
    if (!saved) throw DescriptionError("cannot write " + outPath);
}

// Every field fillExplicit reads is written, so the dump builds the pack again; names are not
// written, so rebuilt motions take the default name.
Json dumpMotionPack(const qe::resource::MotionPack& pack)
{
    Json motions = Json::array();
    for (Motion* motion : pack.motions) {
        Json tracks = Json::array();
        for (unsigned t = 0; t < motion->getTrackCount(); ++t) {
            Json keys = Json::array();
            for (unsigned f = 0; f < motion->getFrameCount(); ++f) {
                Transform key;
                motion->getKey(t, f, key);
                keys.push_back(toJson(key));
            }
            tracks.push_back({{"word", motion->getTrackWords()[t]}, {"keys", keys}});
        }
        Json map = Json::array();
        for (unsigned e = 0; e < motion->getMapCount(); ++e) {
            map.push_back({{"joint", motion->getMap()[e].jointNumber}, {"track", motion->getMap()[e].track}});
        }
        motions.push_back({{"number", motion->number},
                           {"frameRate", motion->frameRate},
                           {"loop", motion->loop},
                           {"words", {motion->words[0], motion->words[1]}},
                           {"block", toHex(motion->block, sizeof motion->block)},
                           {"frames", motion->getFrameCount()},
                           {"tracks", tracks},
                           {"map", map}});
    }
    return Json{{"kind", "motion"}, {"motions", motions}};
}

}  // namespace modelgen
