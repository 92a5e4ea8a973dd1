/*
 * A per-frame command buffer collects tags, lights, filter requests, projection records and view
 * copies into lists, and bump-allocates their payloads from one 16-aligned block that is only
 * rewound whole. Before drawing, the lists are ordered and linked: filter requests and lights are
 * sorted, light ranges computed, lights bound to mesh tags and projection records looked up by
 * key. draw needs drawLock set and a view in slot 0, then hands the buffer to the installed frame
 * hook or else only clears the back buffer. reset releases every texture and object reference the
 * lists hold, then rewinds the block and empties all lists.
 */
#include "qeCommandBuffer.h"

#include "qeCamera.h"
#include "qeDebug.h"
#include "qeEffect.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeObject.h"
#include "qeRender.h"
#include "qeView.h"

#include "d3d9.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qe::render {
namespace {

constexpr u32 kDrawMemoryAlignment = 16;
// Light reach is the distance d at which this threshold × (a + b·d + c·d²) reaches 1.
constexpr f64 kLightThreshold = 0.05;

// These are read and written through atomics. Each flag lets its message fire once per run, not
// once per frame.
std::atomic<FrameDrawHook> g_frameDrawHook{nullptr};
std::atomic<bool> g_viewOverwriteWarned{false};
std::atomic<bool> g_noViewReported{false};

// A stable sort that needs no memory of its own: these lists are short and
// sorted every frame, and a steady frame allocates nothing.
template <class T, class Less>
void stableInsertionSort(std::vector<T>& list, Less less)
{
    for (std::size_t i = 1; i < list.size(); ++i) {
        T item = list[i];
        std::size_t j = i;
        // Only a strict less moves an item, so it never passes an equal one and equal keys keep
        // their original order. The cost is O(n²) at worst but near linear for lists that are
        // already nearly sorted.
        for (; j > 0 && less(item, list[j - 1]); --j) {
            list[j] = list[j - 1];
        }
        list[j] = item;
    }
}

// Rounds up to the next multiple of 16: 20 → 32, 16 → 16, 0 → 0. Sizes above 0xFFFFFFF0 wrap to a
// small value, which callers detect by comparing the result with the input.
u32 alignUp(u32 size) { return (size + (kDrawMemoryAlignment - 1)) & ~(kDrawMemoryAlignment - 1); }

// The frame as far as this stage draws it: the back buffer cleared.
void clearBackBuffer()
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    const Color colour = getClearColor();
    // Begin and EndScene bracket only the clear; nothing else is drawn here.
    device->BeginScene();
    device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER,
                  d3d9::D3DCOLOR_ARGB(colour.a, colour.r, colour.g, colour.b), 1.0f, 0);
    device->EndScene();
}

}  // namespace

void holdTexture(module::Texture* texture)
{
    if (texture) texture->addRef();
}

void releaseTexture(module::Texture*& texture)
{
    // The caller's pointer is nulled, so releasing the same slot twice does nothing the second
    // time.
    if (texture) {
        texture->release();
        texture = nullptr;
    }
}

void setFrameDrawHook(FrameDrawHook hook) { g_frameDrawHook.store(hook, std::memory_order_release); }

bool computeLightRange(f32 a, f32 b, f32 c, f32& range)
{
    // The work is done in doubles. It solves 0.05·(a + b·d + c·d²) = 1 for d. With c > 0 it takes
    // the larger quadratic root: a 1, b 0, c 0.01 give √1900 ≈ 43.59. With c ≤ 0 and b > 0 it
    // takes the linear root: a 1, b 0.1 give 0.95 / 0.005 = 190. With neither positive, reach
    // stays -1.
    const f64 da = a, db = b, dc = c;
    f64 reach = -1.0;
    if (dc > 0.0) {
        const f64 bb = kLightThreshold * db;
        const f64 s = std::sqrt(bb * bb - 0.2 * dc * (kLightThreshold * da - 1.0));
        const f64 first = (s - bb) / (0.1 * dc);
        const f64 second = (-bb - s) / (0.1 * dc);
        reach = std::max(first, second);
    } else if (db > 0.0) {
        reach = (1.0 - kLightThreshold * da) / (kLightThreshold * db);
    }
    // A NaN or negative reach (no real root, or a light that never gets as
    // bright as the threshold) counts as no finite range.
    if (!(reach >= 0.0) || !std::isfinite(reach)) {
        range = -1.0f;
        return false;
    }
    range = static_cast<f32>(reach);
    return true;
}

void* allocDrawMemory(u32 size, CommandBuffer* buffer)
{
    // Both a null buffer and a full one yield null, so callers must check the pointer.
    if (!buffer) {
        QE_FAIL("コマンドバッファが不定です\n");
        return nullptr;
    }
    return buffer->allocate(size);
}

void CommandBuffer::releaseDefaultEffectParameter()
{
    if (defaultEffectParameter_) {
        defaultEffectParameter_->release();
        defaultEffectParameter_ = nullptr;
    }
}

CommandBuffer::~CommandBuffer()
{
    // The default parameter is released first; then reset drops every reference the lists hold,
    // before the block they live in is freed.
    releaseDefaultEffectParameter();
    reset();
    std::free(memory_);
    memory_ = nullptr;
    capacity_ = 0;
}

bool CommandBuffer::initDrawMemory(u32 size)
{
    releaseDefaultEffectParameter();
    reset();
    capacity_ = 0;
    used_ = 0;
    std::free(memory_);
    memory_ = nullptr;

    // aligned_alloc takes a size that is a multiple of the alignment, so the request is rounded
    // up. A size of 0 asks for one 16-byte unit.
    const u32 rounded = alignUp(size);
    // This is true only when alignUp wrapped, that is for a size above 0xFFFFFFF0.
    if (rounded < size) {
        QE_FAIL("描画用メモリ確保領域に失敗");
        return false;
    }
    memory_ = static_cast<u8*>(std::aligned_alloc(kDrawMemoryAlignment, rounded ? rounded : kDrawMemoryAlignment));
    if (!memory_) {
        QE_FAIL("描画用メモリ確保領域に失敗");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(memory_) % kDrawMemoryAlignment != 0) {
        QE_FAIL("確保した描画メモリ領域のアラインメントが不正です");
        return false;
    }
    // capacity_ is the requested size, not the rounded one, so allocate never hands out the
    // rounding slack.
    std::memset(memory_, 0, size);
    capacity_ = size;
    // Each initialisation makes a fresh default parameter with pass 5, blend op 0 and alpha
    // testing cleared. The previous one was released above.
    defaultEffectParameter_ = new effect::EffectParameter;
    defaultEffectParameter_->pass = 5;
    defaultEffectParameter_->blendOp = 0;
    defaultEffectParameter_->renderFlags &= ~effect::RenderAlphaTest;
    return true;
}

void* CommandBuffer::allocate(u32 size)
{
    const u32 aligned = alignUp(size);
    // Sizes within 15 of the u32 limit wrap to a small number: refuse them.
    if (aligned < size || static_cast<u64>(used_) + aligned > capacity_) {
        QE_FAIL("描画用メモリ溢れました");
        return nullptr;
    }
    void* result = memory_ + used_;
    // Each allocation advances by its aligned size, so every returned pointer keeps the 16-byte
    // alignment of the base.
    used_ += aligned;
    return result;
}

void CommandBuffer::pushTag(TagBase* tag, s32 pass)
{
    if (tag->getKind() == TagBase::KindPrimitive) {
        QE_FAIL("プリミティブタグは専用の pushPrimitiveTag() を使って積んでください");
    }
    // The u32 cast turns negative passes into huge values, so one compare rejects passes below 0
    // and above kPassCount - 1 alike.
    if (static_cast<u32>(pass) > kPassCount - 1) {
        QE_FAIL("未知の描画パス指定です");
        return;
    }
    passes_[pass].push_back(tag);
}

void CommandBuffer::pushFilterRequest(s32 stage, post::FilterRequest* request)
{
    // The same cast applies here: a stage of -1 becomes 0xFFFFFFFF and is refused.
    if (static_cast<u32>(stage) >= kFilterStageCount) {
        QE_FAIL("未知のフィルタステージ指定です");
        return;
    }
    filters_[stage].push_back(request);
}

bool CommandBuffer::registerProjection(s32 key, ProjectionRecord* record)
{
    // projections_ stays sorted by key because records are inserted at the lower_bound position.
    // Lookup and duplicate detection are therefore both binary searches.
    const auto byKey = [](const std::pair<s32, ProjectionRecord*>& entry, s32 k) { return entry.first < k; };
    const auto found = std::lower_bound(projections_.begin(), projections_.end(), key, byKey);
    if (found != projections_.end() && found->first == key) {
        // When the key already holds a record, the new record is not stored and its two textures
        // are released. A key present with a null record also returns false without storing.
        if (found->second) {
            QE_FAIL("プロジェクション登録が重複");
            releaseTexture(record->textures[0]);
            releaseTexture(record->textures[1]);
        }
        return false;
    }
    projections_.insert(found, {key, record});
    return true;
}

ProjectionRecord* CommandBuffer::findProjection(s32 key) const
{
    const auto byKey = [](const std::pair<s32, ProjectionRecord*>& entry, s32 k) { return entry.first < k; };
    const auto found = std::lower_bound(projections_.begin(), projections_.end(), key, byKey);
    return (found != projections_.end() && found->first == key) ? found->second : nullptr;
}

View* CommandBuffer::allocateViewCopy(u32 index)
{
    // Only slots 0 to 3 exist.
    if (index > 3) {
        QE_FAIL("ビューインデックスが不正");
        return nullptr;
    }
    // A second copy into the same slot within one frame cannot free the first, because draw memory
    // is only rewound whole.
    if (views_[index] && !g_viewOverwriteWarned.exchange(true)) {
        QE_WARNING("ビューが上書きされています。描画メモリは部分開放できない為、リークが発生します");
    }
    // The copy comes from draw memory and lives until reset. The slot is set even when allocation
    // fails, which leaves it null.
    View* copy = construct<View>(1);
    views_[index] = copy;
    if (!copy) {
        QE_FAIL("ビュー複製の確保に失敗しました");
    }
    return copy;
}

void CommandBuffer::finishViewCopy(View* copy, const View& source)
{
    // The frustum is built from the inverse of the copy's view × projection. The param must
    // already be filled, as setView and setViewCopy do before calling.
    math::Matrix inverse = copy->param.viewProjection;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &copy->param.viewProjection);
    copy->frustum.build(inverse);
    if (source.viewport) {
        // The viewport is duplicated into draw memory, so the copy holds the values as they are
        // now rather than a pointer to the source's viewport.
        Viewport* viewport = construct<Viewport>();
        if (!viewport) {
            QE_FAIL("カメラの複製用メモリ確保に失敗");
            return;
        }
        *viewport = *source.viewport;
        copy->viewport = viewport;
    }
    // Views of this program carry no output target of their own; a target is
    // passed on as it is (the render thread only reads it).
    copy->target = source.target;
}

void CommandBuffer::setView(const View* view, u32 index)
{
    if (!view) {
        QE_FAIL("ビューがありません");
        return;
    }
    View* copy = allocateViewCopy(index);
    if (!copy) return;
    task::Camera* camera = view->getCamera();
    if (!camera) {
        QE_FAIL("ビューのカメラがありません");
        return;
    }
    copy->camera = camera;
    // The camera's matrices are captured at this moment; later camera updates do not reach the
    // copy.
    camera->fillViewData(copy->param);
    finishViewCopy(copy, *view);
}

void CommandBuffer::setViewCopy(const View& prepared, u32 index)
{
    View* copy = allocateViewCopy(index);
    if (!copy) return;
    // The prepared param is taken as it is, without asking the camera to fill it.
    copy->camera = prepared.camera;
    copy->param = prepared.param;
    finishViewCopy(copy, prepared);
}

void CommandBuffer::sortFilterRequests()
{
    const auto order = [](const post::FilterRequest* a, const post::FilterRequest* b) {
        const bool markedA = a->marker != 0;
        const bool markedB = b->marker != 0;
        // Marked requests come first. Within each group the order key is compared as u32, so a key
        // with its high bit set sorts after all others. The sort is stable, so equal keys keep
        // push order.
        if (markedA != markedB) return markedA;
        return static_cast<u32>(a->orderKey) < static_cast<u32>(b->orderKey);
    };
    for (auto& list : filters_) {
        stableInsertionSort(list, order);
    }
}

void CommandBuffer::computeLightRanges()
{
    for (LightParam* light : lights_) {
        f32 range = -1.0f;
        // hasRange becomes 1 with the computed range, or 0 with range -1.
        light->hasRange = computeLightRange(light->attenuation[0], light->attenuation[1], light->attenuation[2], range)
                              ? 1
                              : 0;
        light->range = range;
    }
}

namespace {

// Hands each mesh tag of the passes from `firstPass` to 4 to `visit`. Effect tags take no lights;
// any other kind is reported.
template <typename Visit>
void forEachMeshTag(const CommandBuffer& buffer, int firstPass, Visit visit)
{
    for (int pass = firstPass; pass <= 4; ++pass) {
        for (TagBase* tag : buffer.passList(pass)) {
            switch (tag->getKind()) {
            case TagBase::KindMesh:
                visit(static_cast<TagMesh*>(tag));
                break;
            case TagBase::KindEffect:
                break;
            default:
                QE_FAIL("ライトバインド：未対応のタグ種別です");
                break;
            }
        }
    }
}

}  // namespace

void CommandBuffer::bindTagLights()
{
    // Lower priority values sort first, and front() of each list is what bindMeshLights hands out.
    // Equal priorities keep push order.
    const auto byPriority = [](const LightParamHeader* a, const LightParamHeader* b) {
        return a->priority < b->priority;
    };
    stableInsertionSort(mainLights_, byPriority);
    stableInsertionSort(ambientLights_, byPriority);
    computeLightRanges();

    // With deferred rendering on and no cube or 2D render-to-texture requests, pass 0 is skipped
    // for light binding. Otherwise passes 0 to 4 are bound.
    const int firstPass = (isEnableDeferred() && cubeRequests_.empty() && textureRequests_.empty()) ? 1 : 0;
    forEachMeshTag(*this, firstPass, [this](TagMesh* mesh) { bindMeshLights(mesh); });
}

void CommandBuffer::bindMeshLights(TagMesh* tag)
{
    const u32 flags = tag->material.flags;
    if ((flags & MaterialParam::FlagDirectionalLight) && !mainLights_.empty()) {
        tag->mainLight = mainLights_.front();
    }
    if ((flags & MaterialParam::FlagPointLight) && !lights_.empty()) {
        const math::Vector3 position = tag->getPosition();
        // lightScratch_ is a member reused across tags, and clear keeps its capacity.
        lightScratch_.clear();
        for (LightParam* light : lights_) {
            const math::Vector3 d = light->position - position;
            lightScratch_.push_back({light, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)});
        }
        // Only the first `slots` entries are ordered, by priority and then by distance. With 2
        // lights and more slots than that, only tag->lights[0] and [1] are written.
        const std::size_t slots = std::min<std::size_t>(lightScratch_.size(), TagMesh::PointLightSlots);
        std::partial_sort(lightScratch_.begin(), lightScratch_.begin() + slots, lightScratch_.end(),
                          [](const LightDistance& a, const LightDistance& b) {
                              if (a.light->priority != b.light->priority) return a.light->priority < b.light->priority;
                              return a.distance < b.distance;
                          });
        for (std::size_t i = 0; i < slots; ++i) {
            tag->lights[i] = lightScratch_[i].light;
        }
    }
    if ((flags & MaterialParam::FlagAmbientLight) && !ambientLights_.empty()) {
        tag->ambientLight = ambientLights_.front();
    }
}

void CommandBuffer::bindProjections()
{
    if (!isEnableProjectionShadow() || projections_.empty()) {
        return;
    }
    forEachMeshTag(*this, 0, [this](TagMesh* mesh) {
        // A negative slot means no projection. A slot with no registered record gives null.
        const s32 key = static_cast<s32>(mesh->material.projectionSlot);
        if (key >= 0) {
            mesh->projection = findProjection(key);
        }
    });
}

bool comparePassTags(const TagBase* a, const TagBase* b)
{
    if (a->key != b->key) return a->key < b->key;
    // Tags sort by ascending key, and within one key the greater depth comes first.
    return a->depth > b->depth;
}

void CommandBuffer::sortPassList(int pass)
{
    if (pass < 0 || pass >= kPassCount) {
        QE_FAIL("インデックスが範囲外");
        return;
    }
    // stable_sort keeps push order for tags with equal key and depth.
    std::stable_sort(passes_[pass].begin(), passes_[pass].end(), comparePassTags);
}

void CommandBuffer::projectLights(const View& view)
{
    for (LightParam* light : lights_) {
        d3dx::D3DXVec3TransformCoord(&light->projectedPosition, &light->position, &view.param.viewProjection);
    }
    // Positions go through view × projection with the divide by w. Lights are then ordered by
    // priority and then by the squared length of that projected position. std::sort is not stable,
    // so ties may change order.
    std::sort(lights_.begin(), lights_.end(), [](const LightParam* a, const LightParam* b) {
        if (a->priority != b->priority) return a->priority < b->priority;
        return a->projectedPosition.lengthSq() < b->projectedPosition.lengthSq();
    });
}

void CommandBuffer::draw()
{
    // drawLock must be non-zero before draw; otherwise the call fails without touching the device.
    if (drawLock.load(std::memory_order_acquire) == 0) {
        QE_FAIL("描画ロックされていないコマンドバッファが描画要求を受けました");
        return;
    }
    View* view = views_[0];
    if (!view) {
        // The missing-view failure is reported once per run and skipped quietly afterwards.
        if (!g_noViewReported.exchange(true)) {
            QE_FAIL("有効なビューが設定されていません");
        }
        return;
    }
    // An installed hook takes over the whole frame with view slot 0. Without one, the frame is
    // only the cleared back buffer.
    if (FrameDrawHook hook = g_frameDrawHook.load(std::memory_order_acquire)) {
        hook(this, view);
        return;
    }
    clearBackBuffer();
}

void CommandBuffer::releaseReferences()
{
    for (auto& pass : passes_) {
        for (TagBase* tag : pass) tag->releaseReferences();
    }
    for (TagPrimitive* tag : primitives_) tag->releaseReferences();
    for (RenderToCube* request : cubeRequests_) releaseTexture(request->texture);
    for (RenderToTexture2D* request : textureRequests_) releaseTexture(request->texture);
    for (auto& entry : projections_) {
        if (!entry.second) continue;
        releaseTexture(entry.second->textures[0]);
        releaseTexture(entry.second->textures[1]);
    }
    for (auto& list : filters_) {
        for (post::FilterRequest* request : list) {
            // Each request's calls form a linked list from head. Each object is released and
            // nulled, so a second pass releases nothing twice.
            for (post::FilterCall* call = request->head; call; call = call->next) {
                if (call->object) {
                    call->object->release();
                    call->object = nullptr;
                }
            }
            releaseTexture(request->textures[0]);
            releaseTexture(request->textures[1]);
        }
    }
}

void CommandBuffer::reset()
{
    releaseReferences();
    // Rewinding used_ reuses the same block, so pointers handed out before reset must not be used
    // afterwards.
    used_ = 0;
    for (auto& pass : passes_) pass.clear();
    primitives_.clear();
    mainLights_.clear();
    lights_.clear();
    ambientLights_.clear();
    cubeRequests_.clear();
    textureRequests_.clear();
    projections_.clear();
    for (auto& list : filters_) list.clear();
    // Emptying the view slots keeps allocateViewCopy from warning about an overwrite on the next
    // frame.
    for (View*& view : views_) view = nullptr;
}

}  // namespace qe::render
