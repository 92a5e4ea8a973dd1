/*
 * Writes FBX test files by building an aiScene in memory and handing it to the Assimp exporter in
 * its text FBX form. makeScene turns the joints into a node tree whose rest matrices come from
 * each joint's first key. writeFbxMotion adds one animation with one channel per animated joint,
 * built by makeChannel. The scene is held by a unique_ptr, so its nodes, material and animation
 * are freed after the export.
 */
#include "fbxMotionFixture.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

namespace qe::fbxtest {

namespace {

// A joint without keys rests at identity; otherwise its rest is the first key's scale, rotation (w
// first, as aiQuaternion takes it) and translation.
aiMatrix4x4 restMatrix(const JointKeys& joint)
{
    if (joint.keys.empty()) return aiMatrix4x4();
    const math::Transform& first = joint.keys.front();
    return aiMatrix4x4(aiVector3D(first.scale.x, first.scale.y, first.scale.z),
                       aiQuaternion(first.rotation.w, first.rotation.x, first.rotation.y, first.rotation.z),
                       aiVector3D(first.translation.x, first.translation.y, first.translation.z));
}

// The joints as a node tree under the root, and one material: the exporter
// needs one.
std::unique_ptr<aiScene> makeScene(const std::vector<JointKeys>& joints)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("RootNode");
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    std::map<std::string, aiNode*> nodes;
    for (const JointKeys& joint : joints) {
        aiNode* node = new aiNode(joint.name);
        node->mTransformation = restMatrix(joint);
        // A parent must come earlier in the vector than its children. An empty or not-yet-seen
        // parent name puts the joint straight under RootNode, and a repeated name makes later
        // children attach to the last node of that name.
        const auto parent = nodes.find(joint.parent);
        (parent == nodes.end() ? scene->mRootNode : parent->second)->addChildren(1, &node);
        nodes[joint.name] = node;
    }
    return scene;
}

aiNodeAnim* makeChannel(const JointKeys& joint, double framesPerSecond)
{
    auto* channel = new aiNodeAnim();
    channel->mNodeName = joint.name;
    const u32 count = u32(joint.keys.size());
    // The position, rotation and scale lists are equal in length: one key of each per frame.
    channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys = count;
    channel->mPositionKeys = new aiVectorKey[count];
    channel->mRotationKeys = new aiQuatKey[count];
    channel->mScalingKeys = new aiVectorKey[count];
    for (u32 k = 0; k < count; ++k) {
        // The exporter writes key times as seconds.
        const double time = double(k) / framesPerSecond;
        const math::Transform& key = joint.keys[k];
        channel->mPositionKeys[k] = aiVectorKey(time, aiVector3D(key.translation.x, key.translation.y, key.translation.z));
        channel->mRotationKeys[k] =
            aiQuatKey(time, aiQuaternion(key.rotation.w, key.rotation.x, key.rotation.y, key.rotation.z));
        channel->mScalingKeys[k] = aiVectorKey(time, aiVector3D(key.scale.x, key.scale.y, key.scale.z));
    }
    return channel;
}

bool exportScene(const aiScene& scene, const std::string& path)
{
    std::error_code ignored;
    // Creates the output folder first. Errors are ignored here and show up as a failed export.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    Assimp::Exporter exporter;
    return exporter.Export(&scene, "fbxa", path) == AI_SUCCESS;
}

}  // namespace

bool writeFbxMotion(const std::string& path, const std::vector<JointKeys>& joints, double framesPerSecond)
{
    std::unique_ptr<aiScene> scene = makeScene(joints);
    std::vector<aiNodeAnim*> channels;
    size_t frames = 0;
    for (const JointKeys& joint : joints) {
        // A joint without keys gets no channel but stays in the node tree from makeScene.
        if (joint.keys.empty()) continue;
        channels.push_back(makeChannel(joint, framesPerSecond));
        frames = std::max(frames, joint.keys.size());
    }
    auto* animation = new aiAnimation();
    animation->mName = "Take 001";
    animation->mTicksPerSecond = framesPerSecond;
    // The duration is the time of the last key: 31 keys at 30 fps give 1.0 s, and no keys give 0.
    animation->mDuration = frames ? double(frames - 1) / framesPerSecond : 0.0;
    animation->mNumChannels = u32(channels.size());
    animation->mChannels = new aiNodeAnim*[channels.size()];
    std::copy(channels.begin(), channels.end(), animation->mChannels);
    scene->mNumAnimations = 1;
    scene->mAnimations = new aiAnimation*[1]{animation};
    return exportScene(*scene, path);
}

bool writeFbxWithoutAnimation(const std::string& path, const std::vector<JointKeys>& joints)
{
    // The temporary scene lives until exportScene returns, then it is freed; no animation is
    // added.
    return exportScene(*makeScene(joints), path);
}

}  // namespace qe::fbxtest
