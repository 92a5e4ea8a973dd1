// The model task: playback, blending, root motion, texture scroll, mesh
// requests, debug drawing and its inspector form.
#include "qeTaskModel.h"

#include "qeDebug.h"
#include "qeForm.h"
#include "qeGame.h"
#include "qeGuiForm.h"
#include "qeRenderRequest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace qe::task {

namespace {

// Ceiling shared by motion time and blend length: setLerpMotion replaces any duration at or above
// it with 0.5, and update wraps motionTime back to 0 once it reaches it.
constexpr f32 kMaxMotionTime = 10800.0f;
constexpr u32 kFlagTextureScroll = 1u << 13;
constexpr u32 kFlagDrawMask = 1u << 14;
constexpr u32 kFlagPreTranslucent = 1u << 15;

// The neutral root-motion delta: no scale change, identity rotation and no translation; update
// starts every frame from it.
const math::Transform kZeroDelta{math::kVector3Zero, math::kQuaternionIdentity, math::kVector3Zero};

// Releases a reference-counted object and clears the pointer, so calling it twice, as the
// destructor after onFinalRelease does, releases only once.
template <class T>
void releaseAndNull(T*& object)
{
    if (object) {
        object->release();
        object = nullptr;
    }
}

// Bytewise comparison, so a matrix holding -0.0 where the identity holds 0.0 counts as not
// identity.
bool isIdentity(const math::Matrix& m) { return std::memcmp(&m, &math::kMatrixIdentity, sizeof m) == 0; }

}  // namespace

// Copies the blend state field by field.
Model::LerpState& Model::LerpState::operator=(const LerpState& other)
{
    blending = other.blending;
    fromIndex = other.fromIndex;
    toIndex = other.toIndex;
    fromTime = other.fromTime;
    toTime = other.toTime;
    moveDelta = other.moveDelta;
    fromPose = other.fromPose;
    toPose = other.toPose;
    duration = other.duration;
    elapsed = other.elapsed;
    return *this;
}

Model::Model() : blinkMaterial(new module::Material()) {}

// Goes through onFinalRelease again; releaseAndNull and releaseCopiedMaterials leave null pointers
// and zero counts behind, so the second pass releases nothing twice.
Model::~Model() { onFinalRelease(); }

void Model::onFinalRelease()
{
    // Copies are cloned from the current model's materials, so they go before the model they came
    // from.
    releaseCopiedMaterials();
    releaseAndNull(skeleton);
    releaseAndNull(motionPack);
    releaseAndNull(model);
    releaseAndNull(blinkMaterial);
}

// --- model and resources ----------------------------------------------------

b32 Model::setModel(resource::Model* value)
{
    if (!value) {
        QE_WARNING("有効なモデルがセットされていません(NULL)");
        return false;
    }
    releaseCopiedMaterials();
    // The reference is taken before the old model is released, so passing the model already held
    // never drops it to zero in between.
    value->addRef();
    releaseAndNull(model);
    model = value;
    releaseAndNull(skeleton);
    // A resource skeleton with no joints leaves the task without a skeleton, and then root motion,
    // skinning and blending are all skipped.
    if (model->skeleton && !model->skeleton->joints.empty()) {
        skeleton = module::Skeleton::createInstance(*model->skeleton);
    }
    if (skeleton) {
        skeleton->updateJointMatrices();
        // All three poses are sized for the new skeleton, so a blend never mixes poses of
        // different joint counts.
        pose.setupForSkeleton(*skeleton);
        lerp.fromPose.setupForSkeleton(*skeleton);
        lerp.toPose.setupForSkeleton(*skeleton);
    }
    // A model without nodes keeps the previous radius. Example: bound centre (3,4,0) and bound
    // radius 2 give a radius of 5 + 2 = 7, which reaches the bound sphere's far side from the
    // origin.
    if (!model->nodes.empty()) {
        radius = model->bound.center.length() + model->bound.radius;
        cullingRadius = radius;
    }
    formRebuild = 1;
    return true;
}

b32 Model::setMotionPack(resource::MotionPack* pack)
{
    if (!pack) {
        QE_WARNING("有効なモーションがセットされていません(NULL)");
        return false;
    }
    pack->addRef();
    releaseAndNull(motionPack);
    motionPack = pack;
    // Playback stops with a new pack; motionIndex is kept and is checked against the new motion
    // count by every later call.
    playing = 0;
    formRebuild = 1;
    return true;
}

b32 Model::setResource(resource::ResourceBase* resource)
{
    // Dispatches on the resource's dynamic type; null or any other type returns false without a
    // warning.
    if (auto* asModel = dynamic_cast<resource::Model*>(resource)) return setModel(asModel);
    if (auto* asPack = dynamic_cast<resource::MotionPack*>(resource)) return setMotionPack(asPack);
    return false;
}

// --- playback ---------------------------------------------------------------

b32 Model::playMotion(s32 number, f32 startTime)
{
    if (!motionPack) return false;
    // Maps a motion number to its slot in the pack; a negative result means no motion carries that
    // number.
    const s32 index = motionPack->findMotionIndex(number);
    if (index < 0) {
        QE_WARNING("モーション番号が見つからない");
        return false;
    }
    return playMotionIndex(u32(index), startTime);
}

b32 Model::playMotionIndex(u32 index, f32 startTime)
{
    if (!motionPack || index >= motionPack->getMotionCount()) return false;
    motionIndex = index;
    motionTime = startTime;
    playing = 1;
    return true;
}

b32 Model::setMotionIndex(u32 index)
{
    if (!motionPack || index >= motionPack->getMotionCount()) return false;
    motionIndex = index;
    return true;
}

b32 Model::resumeMotion()
{
    // Keeps motionTime, so playback continues where it stopped.
    if (!motionPack || motionIndex >= motionPack->getMotionCount()) return false;
    playing = 1;
    return true;
}

b32 Model::replay()
{
    if (!resumeMotion()) return false;
    // Time is reset only after resumeMotion has accepted the index, so a failed replay leaves the
    // time unchanged.
    motionTime = 0.0f;
    return true;
}

// Poses the skeleton at the current time or blend point without advancing time.
b32 Model::applyCurrentPose()
{
    if (!motionPack || motionIndex >= motionPack->getMotionCount()) return false;
    applyCurrentMotion();
    if (skeleton) skeleton->applyPose(pose);
    return true;
}

b32 Model::setLerpMotion(u32 index, f32 startTime, f32 duration)
{
    // The clamp runs before the pack check, so even a call that then fails never stores an
    // oversized duration.
    if (duration >= kMaxMotionTime) {
        QE_WARNING("モーション補完時間が長すぎます");
        duration = 0.5f;
    }
    if (!motionPack || index >= motionPack->getMotionCount()) return false;
    lerp.toTime = startTime;
    lerp.toIndex = index;
    lerp.duration = duration;
    return true;
}

b32 Model::setLerpMotionByNumber(s32 number, f32 startTime, f32 duration)
{
    if (!motionPack) return false;
    const s32 index = motionPack->findMotionIndex(number);
    if (index < 0) return false;
    return setLerpMotion(u32(index), startTime, duration);
}

b32 Model::beginLerp()
{
    // The blend runs between two frozen poses: the pose shown now and the target motion sampled
    // once at toTime; neither advances while blending.
    lerp.fromPose = pose;
    module::Motion* target = motionPack ? motionPack->getMotion(lerp.toIndex) : nullptr;
    if (target) {
        target->evaluate(lerp.toTime, lerp.toPose);
    } else {
        QE_WARNING("補完先のモーションが存在しないため、正常に動作しない");
        lerp.toPose = pose;
    }
    // The root delta of the frame that starts the blend is reused by getRootMotion every blending
    // frame, so the character keeps its last drift speed across the blend.
    lerp.moveDelta = rootDelta;
    lerp.elapsed = 0.0f;
    lerp.blending = 1;
    playing = 1;
    // A blend without length switches at once: t = elapsed / duration would
    // give no number.
    if (!(lerp.duration > 0.0f)) finishLerp();
    return true;
}

void Model::finishLerp()
{
    // The target motion resumes from the time it was sampled at, matching the last blended pose.
    motionTime = lerp.toTime;
    lerp.blending = 0;
    motionIndex = lerp.toIndex;
}

void Model::applyCurrentMotion()
{
    if (!motionPack || !skeleton) return;
    if (lerp.blending) {
        // Example: elapsed 0.25 with duration 0.5 gives t = 0.5, halfway between fromPose and
        // toPose.
        const f32 t = lerp.duration > 0.0f ? lerp.elapsed / lerp.duration : 1.0f;
        module::Pose::lerp(pose, lerp.fromPose, lerp.toPose, t);
        return;
    }
    const module::Motion* motion =
        motionIndex < motionPack->getMotionCount() ? motionPack->motions[motionIndex] : nullptr;
    if (!motion) {
        QE_FAIL_ONCE("モーションがないので再生できない");
        return;
    }
    motion->evaluate(motionTime, pose);
}

b32 Model::setup()
{
    // Seeds lastStep so the first update's root-motion span is one frame long rather than zero.
    lastStep = getDeltaTime() * speed;
    return true;
}

void Model::update()
{
    // Cleared every frame, so a frame without playback or without root motion leaves no stale
    // delta.
    rootDelta = kZeroDelta;
    if (playing) {
        // The pose is evaluated before time advances, so each frame shows the time reached by the
        // previous update.
        applyCurrentMotion();
        if (skeleton) skeleton->applyPose(pose);
        const f32 step = getDeltaTime() * speed;
        if (lerp.blending) {
            lerp.elapsed += step;
            // On the frame elapsed reaches duration, finishLerp switches to the target motion at
            // toTime.
            if (lerp.elapsed >= lerp.duration) finishLerp();
        } else if (motionTime < kMaxMotionTime) {
            motionTime += step;
        } else {
            QE_WARNING("モーション時間が最大値を超えています");
            motionTime = 0.0f;
        }
        // getRootMotion reads lastStep before it is overwritten below, so the span is the previous
        // frame's step; with steady delta time and speed the two are equal.
        if (getRootMotion(&rootDelta)) applyMotionMove(rootDelta);
        lastStep = step;
    }
    scrollTextures();
}

void Model::scrollTextures()
{
    // Scrolling uses the time scale rather than the frame's delta time, so it keeps running while
    // motion playback is stopped.
    const f32 scale = getTimeScale();
    const u32 count = getMaterialCount();
    for (u32 i = 0; i < count; ++i) {
        module::Material* material = getMaterial(i);
        if (!material || !(material->param.flags & kFlagTextureScroll)) continue;
        // Both texture layers are scrolled, each by its own speed pair.
        for (u32 layer = 0; layer < 2; ++layer) {
            const f32 delta[2] = {scale * material->param.scrollSpeed[layer][0],
                                  scale * material->param.scrollSpeed[layer][1]};
            material->param.scrollTexture(layer, delta);
        }
    }
}

// --- root motion --------------------------------------------------------------

bool Model::sampleRootWorld(const module::Motion& motion, f32 time, math::Transform& local, math::Transform& world)
{
    module::FramePair frames;
    motion.timeToFrames(time, frames);
    if (!motion.sampleJointAtTime(frames, kRootMotionJoint, 0, local)) return false;
    // Root joint local transform placed in the world by the task's world matrix (row-vector order:
    // local first).
    world.fromMatrix(local.toMatrix() * worldMatrix);
    return true;
}

b32 Model::getRootMotion(math::Transform* out)
{
    // Root motion needs both the resource skeleton and the instance skeleton, and the instance's
    // first root must be the joint numbered kRootMotionJoint.
    if (!model || !model->skeleton || model->skeleton->joints.empty() || !skeleton || skeleton->roots.empty() ||
        !out) {
        return false;
    }
    module::Joint* root = skeleton->joints[skeleton->roots[0]];
    if (root->number != kRootMotionJoint) return false;

    bool produced = false;
    if (lerp.blending) {
        *out = lerp.moveDelta;
        produced = true;
    } else if (const module::Motion* motion =
                   motionPack && motionIndex < motionPack->getMotionCount() ? motionPack->motions[motionIndex]
                                                                            : nullptr) {
        const f32 t1 = motionTime;
        // Example: motionTime 1.0 and lastStep 0.0166 sample 0.9834 and 1.0; at motionTime 0.01
        // the earlier sample clamps to 0, so the first frame after a wrap moves less.
        const f32 t0 = t1 > lastStep ? t1 - lastStep : 0.0f;
        math::Transform local1, local0, world1, world0;
        if (sampleRootWorld(*motion, t1, local1, world1) && sampleRootWorld(*motion, t0, local0, world0)) {
            out->scale = world1.scale - world0.scale;
            // Identical local rotations give an exact identity instead of a product that would
            // carry rounding drift.
            if (std::memcmp(&local1.rotation, &local0.rotation, sizeof local1.rotation) == 0) {
                out->rotation = math::kQuaternionIdentity;
            } else {
                math::QUATERNION inverse;
                d3dx::D3DXQuaternionInverse(&inverse, &world0.rotation);
                d3dx::D3DXQuaternionMultiply(&out->rotation, &world1.rotation, &inverse);
            }
            out->translation = world1.translation - world0.translation;
            produced = true;
        }
    }
    // The root joint is put back to its resource transform whether or not a delta was produced, so
    // the root's sampled motion moves the task rather than the mesh inside it.
    const module::Skeleton& source = *model->skeleton;
    if (!source.roots.empty() && source.roots[0] < source.joints.size()) {
        root->transform = source.joints[source.roots[0]]->transform;
    }
    // The delta is written to out even with motionMove off, but the caller then does not apply it.
    return produced && motionMove != 0;
}

void Model::applyMotionMove(const math::Transform& delta)
{
    // Scale and rotation deltas apply unscaled; only the translation is multiplied by moveScale.
    setScale(*getScale() + delta.scale);
    math::QUATERNION rotation;
    d3dx::D3DXQuaternionMultiply(&rotation, getQuat(), &delta.rotation);
    setQuat(rotation);
    setPos(*getPos() + delta.translation * moveScale);
}

// --- materials ----------------------------------------------------------------

u32 Model::getMaterialCount() const
{
    // Once copies exist they take precedence over the resource's list, and their count is used.
    if (materialCopies) return materialCopyCount;
    return model ? model->getMaterialCount() : 0;
}

module::Material* Model::getMaterial(u32 index) const
{
    if (index >= getMaterialCount()) return nullptr;
    if (!materialCopies) return model->materials[index];
    // Pending tints are applied lazily on the first material access after a tint call.
    if (copyTint_.waiting) applyCopyTint();
    return materialCopies[index];
}

void Model::copyMaterial()
{
    if (!model) return;
    releaseCopiedMaterials();
    materialCopyCount = model->getMaterialCount();
    materialCopies = new module::Material*[materialCopyCount];
    // Each copy is a separate clone, so tinting a copy never changes the shared resource material.
    for (u32 i = 0; i < materialCopyCount; ++i) materialCopies[i] = model->materials[i]->clone();
}

void Model::releaseCopiedMaterials()
{
    for (u32 i = 0; i < materialCopyCount; ++i) materialCopies[i]->release();
    delete[] materialCopies;
    materialCopies = nullptr;
    materialCopyCount = 0;
    copyTint_.waiting = 0;  // the tint went with the copies
}

// Only records the colour; the copies change in applyCopyTint, multiplying the resource's original
// values, so repeated tints never compound. Example: source red 0.8 tinted by 0.5 gives 0.4 every
// time.
void Model::tintCopiesDiffuse(const f32 (&colour)[3])
{
    std::copy(std::begin(colour), std::end(colour), copyTint_.diffuse);
    copyTint_.waiting |= CopyTint::Diffuse;
}

void Model::tintCopiesEmissive(const f32 (&colour)[3])
{
    std::copy(std::begin(colour), std::end(colour), copyTint_.emissive);
    copyTint_.waiting |= CopyTint::Emissive;
}

void Model::fadeCopies(f32 alpha)
{
    copyTint_.alpha = alpha;
    // A fade below 1 leaves blending on even when a later one of this frame
    // is back at 1.
    copyTint_.waiting |= CopyTint::Alpha | (alpha < 1.0f ? CopyTint::Blend : 0u);
}

void Model::applyCopyTint() const
{
    const u32 waiting = copyTint_.waiting;
    // Cleared before the early return, so a tint requested without copies is dropped rather than
    // kept pending.
    copyTint_.waiting = 0;
    if (!model || !materialCopies) return;
    // Never past either list, should the model's count have changed.
    const u32 count = std::min(materialCopyCount, model->getMaterialCount());
    for (u32 i = 0; i < count; ++i) {
        const render::MaterialParam& source = model->materials[i]->param;
        render::MaterialParam& target = materialCopies[i]->param;
        if (waiting & CopyTint::Diffuse) {
            target.diffuse.r = source.diffuse.r * copyTint_.diffuse[0];
            target.diffuse.g = source.diffuse.g * copyTint_.diffuse[1];
            target.diffuse.b = source.diffuse.b * copyTint_.diffuse[2];
        }
        if (waiting & CopyTint::Emissive) {
            target.emissive.r = source.emissive.r * copyTint_.emissive[0];
            target.emissive.g = source.emissive.g * copyTint_.emissive[1];
            target.emissive.b = source.emissive.b * copyTint_.emissive[2];
        }
        if (waiting & CopyTint::Blend) {
            // A material with blend op 0 is switched to op 1 so the faded alpha takes effect.
            if (target.blendOp == 0) target.blendOp = 1;
            target.flags &= ~(1u << 3);
        }
        // Alpha is scaled from the resource value the same way as the colours, so a fade of 0.5 on
        // alpha 1 gives 0.5.
        if (waiting & CopyTint::Alpha) target.diffuse.a = source.diffuse.a * copyTint_.alpha;
    }
}

void Model::tidyMaterials()
{
    // Copies index the old material list, so they are released before the merge changes it and
    // recloned afterwards; pending tints are dropped with them.
    releaseCopiedMaterials();
    if (model) model->mergeMaterialsByName();
    copyMaterial();
}

// --- joints -------------------------------------------------------------------

module::Joint* Model::findJoint(s32 number) const
{
    if (!skeleton) return nullptr;
    // Linear search; the first joint with a matching number wins.
    for (module::Joint* joint : skeleton->joints) {
        if (joint->number == number) return joint;
    }
    return nullptr;
}

math::Vector3 Model::getJointPosition(s32 number)
{
    const module::Joint* joint = findJoint(number);
    // A missing joint falls back to the task's position.
    if (!joint) return *getPos();
    math::Matrix world;
    // Computes a fresh world matrix instead of the stored worldMatrix, which render and debug
    // drawing use.
    computeWorldMatrix(world);
    const math::Matrix jointWorld = joint->matrix * world;
    // The fourth row of the row-vector matrix holds the translation.
    return math::Vector3(jointWorld._41, jointWorld._42, jointWorld._43);
}

void Model::lateUpdate()
{
    // Joint matrices are refreshed here, after update applied the pose, so rendering and joint
    // queries see this frame's pose.
    if (skeleton) skeleton->updateJointMatrices();
    for (u32* counter : {&blinkAllFrames, &blinkMeshFrames, &blinkMaterialFrames}) {
        // Blink counters count down by one per late update and stop at zero.
        if (*counter) --*counter;
    }
    Locater::lateUpdate();
}

// --- rendering ------------------------------------------------------------------

s32 Model::selectRenderPass(const render::MaterialParam& param)
{
    // An override takes the material's pass when it lies in 0..5, and 4 otherwise.
    if (param.passOverride == 1) return param.pass >= 0 && param.pass <= 5 ? param.pass : 4;
    // Example: blend op 2 without the pre-translucent flag gives h = 1 and pass 3; with the flag
    // it gives pass 1.
    const s32 h = (param.flags & kFlagPreTranslucent) ? 0 : 1;
    switch (param.blendOp) {
    case 1:
    case 4:
        return 1 + h;
    case 2:
    case 3:
        return 1 + 2 * h;
    default:
        return 0;
    }
}

render::TagMesh* Model::createMeshRequest(module::Mesh* mesh, module::Material* material, const math::Matrix& world,
                                          const math::Matrix* skin, const mathUtil::Sphere* sphere,
                                          render::TagMesh* existing)
{
    // Blend op 6 is reported but the request is still made.
    if (material && material->param.blendOp == 6) {
        QE_FAIL("ブレンド2パスは使用禁止");
    }
    render::TagMesh* request = existing;
    // A reused request keeps the pass chosen when it was created; only the instance is added.
    if (!request) {
        const s32 pass = material ? selectRenderPass(material->param) : 0;
        request = render::requestMesh(mesh, material, skin, pass, 0);
        if (!request) return nullptr;
    }
    render::addMeshInstance(request, &world, sphere);
    return request;
}

b32 Model::buildSkinPalette(const module::Mesh& mesh, math::Matrix (&palette)[kPaletteSize]) const
{
    if (!mesh.skin) return false;
    // Entries beyond the palette would overflow the fixed array, so such a skin is refused and the
    // node skipped.
    if (mesh.skin->size() > kPaletteSize) {
        QE_FAIL("スキンのジョイント数がパレットの%u個を超えています(%zu)", kPaletteSize, mesh.skin->size());
        return false;
    }
    const u32 jointCount = skeleton ? skeleton->getJointCount() : 0;
    u32 i = 0;
    for (const module::Mesh::SkinEntry& entry : *mesh.skin) {
        if (entry.jointIndex >= 0 && u32(entry.jointIndex) < jointCount) {
            // Bind matrix first, then the joint's current matrix, in row-vector order.
            palette[i] = entry.bindMatrix * skeleton->joints[u32(entry.jointIndex)]->matrix;
        } else {
            palette[i] = math::kMatrixIdentity;
            QE_WARNING("スケルトンとスキン情報に不整合があります");
        }
        ++i;
    }
    // Unused palette slots are filled with identity.
    for (; i < kPaletteSize; ++i) palette[i] = math::kMatrixIdentity;
    return true;
}

module::Material* Model::chooseMaterial(MaterialSelector* selector, Model* task, u32 nodeIndex,
                                        const resource::Model::Node& node)
{
    module::Material* material = nullptr;
    if (selector) {
        material = selector->select(task, nodeIndex);
    } else if (node.materialIndex < getMaterialCount()) {
        material = getMaterial(node.materialIndex);
    } else {
        QE_FAIL("マテリアルインデックスオーバー");
    }
    if (!material) return nullptr;

    const bool blinking = blinkAllFrames || blinkMeshFrames || blinkMaterialFrames;
    const bool materialTarget = blinkMaterialFrames && blinkMaterialIndex == node.materialIndex;
    const bool meshTarget = blinkMeshFrames && blinkMeshIndex == node.meshIndex;
    if (blinking && blinkMaterial) {
        // Any active blink copies the chosen material into the shared blink material before the
        // draw-mask test.
        material->copyTo(*blinkMaterial);
    }
    // A draw-masked material is hidden unless this node is a blink target.
    if ((material->param.flags & kFlagDrawMask) && !materialTarget && !meshTarget) return nullptr;
    if (!blinking || !blinkMaterial) return material;

    const system::Game* game = system::Game::getInstance();
    // The blink phase flips every 10 late updates. Example: count 25 gives 2, even, so targets are
    // hidden; count 35 gives 3, odd, so they draw with boosted emissive.
    const u64 c = (game ? game->lateUpdateCount : 0) / 10;
    const bool odd = (c & 1) != 0;
    render::MaterialParam& param = blinkMaterial->param;
    if (materialTarget) {
        if (!odd) return nullptr;
        // Each target kind brightens its own emissive channel by 2, so a node hit by several shows
        // their sum.
        param.emissive.r += 2.0f;
    }
    if (meshTarget) {
        if (!odd) return nullptr;
        param.emissive.g += 2.0f;
    }
    if (blinkAllFrames) {
        if (!odd) return nullptr;
        param.emissive.b += 2.0f;
    }
    // Nodes that are not targets also draw through the blink material, holding the plain copy of
    // their own material.
    return blinkMaterial;
}

void Model::renderModel(MaterialSelector* selector, Model* task, const math::Matrix& world)
{
    if (!model) return;
    for (u32 n = 0; n < model->getNodeCount(); ++n) {
        const resource::Model::Node& node = *model->nodes[n];
        module::Mesh* mesh = node.meshIndex < model->getMeshCount() ? model->meshes[node.meshIndex] : nullptr;
        if (!mesh) {
            QE_FAIL("メッシュインデックスオーバー");
            continue;
        }
        module::Material* material = chooseMaterial(selector, task, n, node);
        if (!material) continue;
        // Node local transform first, then the task's world matrix.
        const math::Matrix m = node.transform.toMatrix() * world;
        if (!mesh->skin) {
            // Unskinned nodes with the same material and mesh share one request within this call,
            // each adding an instance.
            const auto key = std::make_pair(node.materialIndex, node.meshIndex);
            const auto cached = requestCache.find(key);
            render::TagMesh* existing = cached == requestCache.end() ? nullptr : cached->second;
            render::TagMesh* request = createMeshRequest(mesh, material, m, nullptr, &node.bound, existing);
            if (!existing && request) requestCache.emplace(key, request);
            continue;
        }
        math::Matrix palette[kPaletteSize];
        if (!buildSkinPalette(*mesh, palette)) continue;
        if (!isIdentity(node.transform.toMatrix())) {
            QE_FAIL("スキンメッシュのローカル行列が単位行列じゃないので変です。");
        }
        // Skinned nodes cull with a sphere of cullingRadius at the origin and get their own
        // request, since each carries its own palette.
        const mathUtil::Sphere sphere(math::kVector3Zero, cullingRadius);
        createMeshRequest(mesh, material, m, palette, &sphere, nullptr);
    }
    // Cleared after each pass, so requests are never reused across frames.
    requestCache.clear();
}

void Model::render()
{
    // Debug drawing is requested before the model, and even while the model is hidden.
    drawDebug();
    if (showModel) renderModel(nullptr, this, worldMatrix);
}

// --- debug drawing ----------------------------------------------------------------

namespace {

constexpr u32 kDebugSphereFlags = 23;
constexpr u32 kDebugJointFlags = 22;

// 255 x scale truncated, kept inside a byte.
u8 scaleByte(f32 scale) { return u8(std::clamp(255.0f * scale, 0.0f, 255.0f)); }

// The debug sphere uses the largest axis scale so the drawn bound covers the scaled mesh; negative
// scales count as 0.
f32 largestScale(const math::Matrix& m)
{
    math::Transform parts;
    parts.fromMatrix(m);
    return std::max({0.0f, parts.scale.x, parts.scale.y, parts.scale.z});
}

math::Vector3 transformCoord(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

math::Vector3 transformNormal(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

void drawNormals(module::Mesh& mesh, const math::Matrix& n)
{
    // Only the plain vertex layout is read: position at byte 0, normal at 12 and tangent at 44.
    if (mesh.bytesPerVertex != module::kPlainVertexSize) return;
    void* data = nullptr;
    if (!mesh.lockVertexBuffer(d3d9::D3DLOCK_READONLY, &data)) return;
    const auto* bytes = static_cast<const u8*>(data);
    for (u32 i = 0; i < mesh.vertexCount; ++i) {
        math::Vector3 v, normal, tangent;
        std::memcpy(&v, bytes + i * module::kPlainVertexSize, 12);
        std::memcpy(&normal, bytes + i * module::kPlainVertexSize + 12, 12);
        std::memcpy(&tangent, bytes + i * module::kPlainVertexSize + 44, 12);
        const f32 length = tangent.length();
        // A tangent of length 100 or more marks the vertex: it is normalised, a sphere is drawn at
        // the vertex and the binormal is flipped.
        const bool marked = length >= 100.0f;
        if (marked) tangent /= length;
        const math::Vector3 p = transformCoord(v, n);
        const math::Vector3 nn = transformNormal(normal, n);
        const math::Vector3 t = transformNormal(tangent, n);
        math::Vector3 binormal;
        math::Vector3::Cross(binormal, nn, t);
        if (marked) {
            render::requestSphere(p, 1.0f, Color(0xffffffffu), 0x10003, true);
            binormal = -binormal;
        }
        render::requestLine3D(p, p + t * 5.0f, Color(0xff0000ffu), true);
        render::requestLine3D(p, p + binormal * 5.0f, Color(0xff00ff00u), true);
        render::requestLine3D(p, p + nn * 5.0f, Color(0xffff0000u), true);
    }
    // The buffer is unlocked only when the lock succeeded, since a failed lock returns before the
    // loop.
    mesh.unlockVertexBuffer();
}

}  // namespace

void Model::drawDebug()
{
    Locater::drawDebug();
    if (model && (showMeshBounds || showNormals)) {
        for (u32 n = 0; n < model->getNodeCount(); ++n) {
            const resource::Model::Node& node = *model->nodes[n];
            module::Mesh* mesh = node.meshIndex < model->getMeshCount() ? model->meshes[node.meshIndex] : nullptr;
            const math::Matrix m = node.transform.toMatrix() * worldMatrix;
            // Bound spheres are drawn for unskinned nodes, and also for nodes whose mesh index is
            // out of range.
            if (showMeshBounds && (!mesh || !mesh->skin)) {
                const math::Vector3 centre = transformCoord(node.bound.center, m);
                render::requestSphere(centre, node.bound.radius * largestScale(m), Color(0xff0000ffu),
                                      kDebugSphereFlags, true);
            }
            const module::Material* material = getMaterial(node.materialIndex);
            // Normals are drawn only for unskinned meshes whose material is not draw-masked,
            // matching what renderModel shows.
            if (showNormals && mesh && !mesh->skin && material && !(material->param.flags & kFlagDrawMask)) {
                drawNormals(*mesh, m);
            }
        }
    }
    if (!skeleton) return;
    for (const module::Joint* joint : skeleton->joints) {
        const math::Matrix j = joint->matrix * worldMatrix;
        const math::Vector3 p(j._41, j._42, j._43);
        if (showJoints) {
            math::Transform parts;
            parts.fromMatrix(j);
            // Joint colour comes from the joint's world scale, 255 per unit of scale, with z in
            // the first channel. Example: scale 0.5 gives 127, and 2 clamps to 255.
            const Color colour{scaleByte(parts.scale.z), scaleByte(parts.scale.y), scaleByte(parts.scale.x), 255};
            render::requestSphere(p, 1.0f, colour, kDebugJointFlags, true);
            // A cone links each joint to its parent.
            if (joint->parent) {
                const math::Matrix pj = joint->parent->matrix * worldMatrix;
                render::requestCone(math::Vector3(pj._41, pj._42, pj._43), p, 1.0f, Color(0xff00ff00u),
                                    kDebugJointFlags, true);
            }
        }
        if (showJointNumbers) render::printString3DColor(&p, Color(0xffff00ffu), "[%03d]", joint->number);
        if (showJointMatrices) render::requestMatrixMarker(j, true);
    }
}

// --- form and saving ----------------------------------------------------------------

void Model::buildForm(gui::FormInfo* form)
{
    Locater::buildForm(form);
    // Each element is bound to the member's address, so edits in the form write straight into the
    // task.
    gui::addElemBool(form, &showModel, "モデル表示", 0);
    gui::addElemBool(form, &motionMove, "モーション移動値", 0);
    gui::addElemBool(form, &showJoints, "ジョイントプリミティブ表示", 0);
    gui::addElemBool(form, &showJointNumbers, "ジョイント番号表示", 0);
    gui::addElemBool(form, &showJointMatrices, "ジョイントマトリックス表示", 0);
    gui::addElemBool(form, &showMeshBounds, "メッシュバウンディング表示", 0);
    gui::addElemBool(form, &showNormals, "法線表示", 0);
    gui::addElemValue<u32>(form, &blinkAllFrames, "デバッグ明滅フレーム数", 0);
    gui::addElemValue<u32>(form, &blinkMeshFrames, "デバッグ明滅フレーム数", 0);
    gui::addElemValue<u32>(form, &blinkMaterialFrames, "マテリアル明滅フレーム数", 0);
    gui::addElemValue<u32>(form, &blinkMeshIndex, "明滅メッシュインデックス", 0);
    gui::addElemValue<u32>(form, &blinkMaterialIndex, "明滅マテリアルインデックス", 0);
    gui::addElemBool(form, &playing, "モーション再生", 0);
    gui::addElemValue<u32>(form, &motionIndex, "再生モーション", 0);
    gui::addElemSlider<f32>(form, &speed, 0.0f, 2.0f, 0.0001f, "再生速度", 0);
    gui::addElemValue<f32>(form, &motionTime, "モーション時間", 0);
    gui::addElemBool(form, &lerp.blending, "モーション補間中", 1);
    gui::addElemValue<u32>(form, &lerp.fromIndex, "前モーションインデックス", 1);
    gui::addElemValue<f32>(form, &lerp.fromTime, "前モーション時間", 1);
    gui::addElemValue<u32>(form, &lerp.toIndex, "後モーションインデックス", 0);
    gui::addElemValue<f32>(form, &lerp.toTime, "後モーション時間", 0);
    gui::addElemValue<f32>(form, &lerp.duration, "補間完了時間", 0);
    gui::addElemValue<f32>(form, &lerp.elapsed, "補間時間", 1);
    gui::addElemClassCallBack(form, this, &Model::testLerp, 0, 0, "モーション補間テスト実行");
    gui::addElemClassCallBack(form, this, &Model::saveModelButton, 0, 0, "モデルリソースのセーブ");
    gui::addElemCSTR(form, "-------------------------", "");
    // Resource loaders for the model and the motion pack.
    gui::addElemResLoad(form, this, &model);
    gui::addElemResLoad(form, this, &motionPack);
    gui::addElemCSTR(form, "-------------------------", "");
    gui::addElemCSTR(form, "-------------------------", "");
}

void Model::saveModel()
{
    // With no model a warning box is shown and nothing is saved.
    if (!model) {
        messageBox(MessageKind::Warning, "リソースがありません");
        return;
    }
    if (model->saveFile()) {
        // The report names the saved resource's path.
        messageBox(MessageKind::Report, "リソースセーブ完了:%s", model->getPath().c_str());
    } else {
        messageBox(MessageKind::Warning, "リソースセーブ失敗");
    }
}

}  // namespace qe::task
