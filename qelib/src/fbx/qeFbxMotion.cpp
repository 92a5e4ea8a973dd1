// FBX motion import through the Open Asset Import Library.
#include "qeFbxMotion.h"

#include "qeModel.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace qe::resource {

namespace {

// Assimp's own default when a file names no tick rate.
constexpr double kDefaultTicksPerSecond = 25.0;
// Ten minutes at the import rate: longer is taken as a damaged file.
constexpr double kMaxSeconds = 600.0;

template <class Key>
size_t keyBefore(const Key* keys, u32 count, double tick)
{
    const Key* after = std::upper_bound(keys, keys + count, tick, [](double t, const Key& k) { return t < k.mTime; });
    return after == keys ? 0 : size_t(after - keys - 1);
}

// The value of a key track at a tick: held before the first key and after
// the last, interpolated between (linear for vectors, spherical for
// rotations).
template <class Key, class Value, class Blend>
Value sampleKeys(const Key* keys, u32 count, double tick, const Value& rest, Blend blend)
{
    if (count == 0) return rest;
    const size_t i = keyBefore(keys, count, tick);
    if (i + 1 >= count || tick <= keys[i].mTime) return keys[i].mValue;
    const double span = keys[i + 1].mTime - keys[i].mTime;
    const float t = span > 0.0 ? float((tick - keys[i].mTime) / span) : 0.0f;
    return blend(keys[i].mValue, keys[i + 1].mValue, t);
}

aiVector3D lerpVector(const aiVector3D& from, const aiVector3D& to, float t) { return from + (to - from) * t; }

aiQuaternion slerpRotation(const aiQuaternion& from, const aiQuaternion& to, float t)
{
    aiQuaternion out;
    aiQuaternion::Interpolate(out, from, to, t);
    return out.Normalize();
}

// Assimp and the engine agree on the quaternion of a rotation; only the
// component order of the records differs.
math::Transform toTransform(const aiVector3D& scale, const aiQuaternion& rotation, const aiVector3D& translation)
{
    math::Transform out;
    out.scale = math::Vector3(scale.x, scale.y, scale.z);
    out.rotation.x = rotation.x;
    out.rotation.y = rotation.y;
    out.rotation.z = rotation.z;
    out.rotation.w = rotation.w;
    out.translation = math::Vector3(translation.x, translation.y, translation.z);
    return out;
}

// The frames of the animation at the import rate, both ends included; 0 for
// a length that is not a number or past the limit.
u32 frameCountOf(const aiAnimation& animation)
{
    const double ticksPerSecond = animation.mTicksPerSecond > 0.0 ? animation.mTicksPerSecond : kDefaultTicksPerSecond;
    const double seconds = animation.mDuration / ticksPerSecond;
    if (!(seconds >= 0.0) || seconds > kMaxSeconds) return 0;
    return u32(std::floor(seconds * kFbxMotionFrameRate + 0.5)) + 1;
}

// The track's joint numbers in ascending order, each once: the joint map the
// motion's search needs. Joints without a number (-1) or repeating one are
// left out of it and are found by their skeleton index alone.
std::vector<module::Motion::MapEntry> buildJointMap(const module::Skeleton& skeleton)
{
    std::map<s32, u32> byNumber;
    for (u32 i = 0; i < skeleton.getJointCount(); ++i) {
        const s32 number = skeleton.joints[i]->number;
        if (number != -1) byNumber.emplace(number, i);
    }
    std::vector<module::Motion::MapEntry> map;
    for (const auto& [number, track] : byNumber) map.push_back({number, track});
    return map;
}

}  // namespace

module::Motion* importFbxMotion(const char* path, const module::Skeleton& skeleton, std::string& why)
{
    Assimp::Importer importer;
    // Pivot helper nodes would take the joints' names and keys apart.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    const aiScene* scene = importer.ReadFile(path ? path : "", 0);
    if (!scene) {
        why = std::string("the file cannot be read: ") + importer.GetErrorString();
        return nullptr;
    }
    if (scene->mNumAnimations == 0 || !scene->mAnimations[0]) {
        why = "the file holds no animation";
        return nullptr;
    }
    const aiAnimation& animation = *scene->mAnimations[0];
    std::map<std::string, const aiNodeAnim*> channels;
    for (u32 c = 0; c < animation.mNumChannels; ++c) {
        if (animation.mChannels[c]) channels.emplace(animation.mChannels[c]->mNodeName.C_Str(), animation.mChannels[c]);
    }
    std::vector<const aiNodeAnim*> matched(skeleton.getJointCount(), nullptr);
    u32 matchCount = 0;
    for (u32 i = 0; i < skeleton.getJointCount(); ++i) {
        const auto found = channels.find(skeleton.joints[i]->name);
        if (found == channels.end()) continue;
        matched[i] = found->second;
        ++matchCount;
    }
    if (matchCount == 0) {
        why = "the animation names none of the model's joints";
        return nullptr;
    }
    const u32 frames = frameCountOf(animation);
    if (frames == 0) {
        why = "the animation's length is not a usable number of seconds";
        return nullptr;
    }
    const std::vector<module::Motion::MapEntry> map = buildJointMap(skeleton);
    auto* motion = new module::Motion();
    if (!motion->allocate(skeleton.getJointCount(), frames, u32(map.size()))) {
        motion->release();
        why = "the motion is too large for a motion file";
        return nullptr;
    }
    motion->frameRate = kFbxMotionFrameRate;
    motion->name = animation.mName.C_Str();
    const double ticksPerSecond = animation.mTicksPerSecond > 0.0 ? animation.mTicksPerSecond : kDefaultTicksPerSecond;
    for (u32 track = 0; track < skeleton.getJointCount(); ++track) {
        const math::Transform& rest = skeleton.joints[track]->transform;
        math::Transform* keys = motion->getKeys(track);
        const aiNodeAnim* channel = matched[track];
        if (!channel) {
            std::fill(keys, keys + frames, rest);
            continue;
        }
        const aiVector3D restScale(rest.scale.x, rest.scale.y, rest.scale.z);
        const aiVector3D restTranslation(rest.translation.x, rest.translation.y, rest.translation.z);
        const aiQuaternion restRotation(rest.rotation.w, rest.rotation.x, rest.rotation.y, rest.rotation.z);
        for (u32 f = 0; f < frames; ++f) {
            const double tick = double(f) / kFbxMotionFrameRate * ticksPerSecond;
            keys[f] = toTransform(
                sampleKeys(channel->mScalingKeys, channel->mNumScalingKeys, tick, restScale, lerpVector),
                sampleKeys(channel->mRotationKeys, channel->mNumRotationKeys, tick, restRotation, slerpRotation),
                sampleKeys(channel->mPositionKeys, channel->mNumPositionKeys, tick, restTranslation, lerpVector));
        }
    }
    std::copy(map.begin(), map.end(), motion->getMap());
    return motion;
}

}  // namespace qe::resource
