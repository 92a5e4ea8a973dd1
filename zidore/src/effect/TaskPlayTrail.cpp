/*
 * Builds ribbon quads for two trail play elements on a shared base that owns the effect parameter,
 * links the texture to it and bounds the play-file properties. The particle trail walks each live
 * particle of its parent emitter, splines through the particle's position history on every render,
 * and hands its trailTime to the emitter's trailCaptureTime in lateUpdate. The locator trail
 * captures a pair of edge points in postCollision, pushing one into a ring buffer every
 * 1/captureRate seconds, then in render splines between captures until trailTime seconds are
 * covered. Both send pairs of edge points with their own UVs to a quad effect tag requested per
 * render.
 */
#include "TaskPlayTrail.h"

#include "TaskEmitter.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeTaskModel.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace qe;
using render::effect::QuadElement;

namespace {

// FLT_EPSILON: the length floor in ribbonSide and the padding on the last step of sampleStrip.
constexpr f32 kEpsilon = 1.1920929e-7f;

math::Vector3 cross(const math::Vector3& a, const math::Vector3& b)
{
    math::Vector3 out;
    math::Vector3::Cross(out, a, b);
    return out;
}

math::Vector3 normalized(const math::Vector3& v)
{
    math::Vector3 out;
    return math::safeNormalize(out, v);
}

// The unit side of a ribbon running along d, seen along the camera
// direction: safeNormalize(safeNormalize(d) x camera) in one pass, zero when
// d or the cross product is shorter than FLT_EPSILON.
math::Vector3 ribbonSide(const math::Vector3& d, const math::Vector3& camera)
{
    const f32 along = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (along < kEpsilon) return math::Vector3();
    const math::Vector3 c(d.y * camera.z - d.z * camera.y, d.z * camera.x - d.x * camera.z,
                          d.x * camera.y - d.y * camera.x);
    const f32 across = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    // Dividing by the length of d makes the test the same as normalizing d first, so a camera
    // direction nearly parallel to d gives a zero side whatever the length of d.
    if (across / along < kEpsilon) return math::Vector3();
    return c * (1.0f / across);
}

f32 distance(const math::Vector3& a, const math::Vector3& b)
{
    const math::Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

math::Vector3 transformedPoint(math::Vector3 point, const math::Matrix& m) { return point.transformCoord(m); }

math::Vector3 translationOf(const math::Matrix& m) { return math::Vector3(m._41, m._42, m._43); }

// appendStripElements sends two of these after each particle's points, between one particle's
// ribbon and the next.
QuadElement breakElement()
{
    QuadElement element;
    element.cut = 1;
    return element;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared base

TaskPlayTrailBase::TaskPlayTrailBase() : effectParameter(makeEffectParameter(1)) {}

// releaseObject nulls the pointer, so onFinalRelease and the destructor together release the
// parameter once.
TaskPlayTrailBase::~TaskPlayTrailBase() { releaseObject(effectParameter); }

void TaskPlayTrailBase::onFinalRelease()
{
    releaseObject(effectParameter);
    TaskPlayTextureBase::onFinalRelease();
}

b32 TaskPlayTrailBase::setTexture(resource::Texture* newTexture)
{
    // The base keeps the texture reference; the ribbon's parameter gets the device texture.
    return setTextureDrawnBy(effectParameter, newTexture);
}

math::Vector3 TaskPlayTrailBase::catmullRom(const math::Vector3& pm1, const math::Vector3& p0, const math::Vector3& p1,
                                            const math::Vector3& p2, f32 t)
{
    // The tangents at p0 and p1 are half the chords of their neighbours, in cubic Hermite form.
    // For points 0, 1, 2, 3 on a line, m0 = m1 = 1 and t = 0.5 gives 1.5.
    const math::Vector3 m0 = (p1 - pm1) * 0.5f;
    const math::Vector3 m1 = (p2 - p0) * 0.5f;
    const f32 t2 = t * t;
    const f32 t3 = t2 * t;
    return p0 + m0 * t + ((p1 - p0) * 3.0f - m0 * 2.0f - m1) * t2 + ((p0 - p1) * 2.0f + m0 + m1) * t3;
}

math::Vector3 TaskPlayTrailBase::cameraDirection()
{
    const task::Camera* camera = render::getCurrentCamera();
    if (!camera) return math::Vector3(0.0f, 0.0f, 1.0f);
    return normalized(camera->eye - camera->target);
}

void TaskPlayTrailBase::setDivisionCount(u32 count)
{
    // Out-of-range counts are clamped with a warning: 0 becomes 1 and 100 becomes 64.
    const u32 bounded = std::clamp(count, kMinDivisionCount, kMaxDivisionCount);
    if (bounded != count) {
        QE_WARNING(("分割数が範囲外: " + std::to_string(count) + " -> " + std::to_string(bounded)).c_str());
    }
    divisionCount = bounded;
}

bool TaskPlayTrailBase::acceptSeconds(f32 value, const char* what)
{
    // NaN, infinities, zero and negatives are refused. One flag covers every caller, so after the
    // first warning later refusals of any property are silent.
    if (std::isfinite(value) && value > 0.0f) return true;
    if (!warnedSeconds_) {
        warnedSeconds_ = true;
        QE_WARNING((std::string(what) + "が正の有限値でない: " + std::to_string(value)).c_str());
    }
    return false;
}

bool TaskPlayTrailBase::setTrailTime(f32 seconds)
{
    if (!acceptSeconds(seconds, "軌跡時間")) return false;
    trailTime = seconds;
    return true;
}

void TaskPlayTrailBase::setColor(const f32 (&rgba)[4])
{
    std::copy(rgba, rgba + 4, color);
    // The array keeps the value even without a parameter; the parameter's colour follows only when
    // one exists.
    if (effectParameter) effectParameter->color = ColorFloat(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void TaskPlayTrailBase::setDepthTest(b32 on)
{
    if (!effectParameter) return;
    if (on) {
        effectParameter->renderFlags |= render::effect::RenderDepthTest;
    } else {
        effectParameter->renderFlags &= ~u32(render::effect::RenderDepthTest);
    }
}

b32 TaskPlayTrailBase::getDepthTest() const
{
    return effectParameter && (effectParameter->renderFlags & render::effect::RenderDepthTest) ? 1 : 0;
}

render::effect::TagEffect* TaskPlayTrailBase::requestQuadTag() const
{
    return effectParameter ? render::effect::requestEffectTag(*effectParameter, render::effect::EffectQuad) : nullptr;
}

// ---------------------------------------------------------------------------
// Particle trail

TaskPlayTrailParticle::TaskPlayTrailParticle() = default;

b32 TaskPlayTrailParticle::setup()
{
    // The cast gives null when the parent is not an emitter. The weak reference then stays empty
    // and render draws only the debug display.
    parentEmitter.reset(dynamic_cast<TaskEmitterBase*>(parent));
    return 1;
}

void TaskPlayTrailParticle::lateUpdate()
{
    TaskPlayTrailBase::lateUpdate();
    TaskEmitterBase* emitter = parentEmitter.get();
    // A dead emitter is dropped here, so later frames stop reading it.
    if (emitter && !emitter->isAlive()) {
        parentEmitter.reset();
        emitter = nullptr;
    }
    if (emitter) emitter->trailCaptureTime = trailTime;
}

void TaskPlayTrailParticle::sampleStrip(const ParticlePlay& particle)
{
    strip_.clear();
    struct Control {
        math::Vector3 position;
        f32 interval;
    };
    Control q[1 + ParticlePlay::kHistoryCount];
    // Slot 0 is the particle's current position, paired with the time since its last history
    // entry; the history entries follow in slots 1 and on.
    q[0] = {particle.position, particle.historyTimer};
    for (int i = 0; i < ParticlePlay::kHistoryCount; ++i) {
        q[i + 1] = {particle.history[i].position, particle.history[i].interval};
    }
    const f32 division = f32(divisionCount);
    // Samples are spaced by the first history interval split into divisionCount parts, so 0.05 s
    // and 10 divisions step 0.005 s. With that interval zero, the running timer is split instead.
    f32 step = q[1].interval / division;
    if (step == 0.0f) step = particle.historyTimer / division;

    f32 acc = 0.0f;
    // Span f runs from q[f] to q[f+1] and uses q[f+2] as the far neighbour. Walking stops at a
    // zero interval or once trailTime seconds are covered.
    for (int f = 0; f < 4 && acc < trailTime; ++f) {
        const f32 span = q[f].interval;
        if (span == 0.0f) break;
        // Nothing precedes q[0], so a point is mirrored through it: q[0] + (q[0] - q[1]).
        const math::Vector3 before = f == 0 ? q[0].position + (q[0].position - q[1].position) : q[f - 1].position;
        for (f32 k = 0.0f; k < span && acc < trailTime;) {
            const math::Vector3 point = catmullRom(before, q[f].position, q[f + 1].position, q[f + 2].position, k / span);
            // Arc length along the strip so far, later turned into the U coordinate.
            const f32 along = strip_.empty() ? 0.0f : strip_.back().distance + distance(strip_.back().position, point);
            strip_.push_back({point, along});
            // The last step is cut to what remains of trailTime plus epsilon, so acc passes
            // trailTime and both loops end. For example, trailTime 0.2, acc 0.198 and step 0.005
            // give an increment of 0.002 plus epsilon.
            const f32 inc = std::min(step, trailTime - acc + kEpsilon);
            acc += inc;
            k += inc;
        }
    }
}

void TaskPlayTrailParticle::appendStripElements(render::effect::TagEffect* tag, const ParticlePlay& particle,
                                                const math::Vector3& camera) const
{
    const size_t n = strip_.size();
    if (n == 0) return;
    const f32 total = strip_.back().distance;
    for (size_t j = 0; j < n; ++j) {
        // A single point has no neighbour to give a direction: its side stays zero.
        math::Vector3 d;
        // Both branches take the earlier index minus the later one, so the side keeps its
        // orientation at the last point.
        if (j + 1 < n) {
            d = strip_[j].position - strip_[j + 1].position;
        } else if (j > 0) {
            d = strip_[j - 1].position - strip_[j].position;
        }
        // Half-width on each side is trailWidth scaled by the particle's size.
        const math::Vector3 w = ribbonSide(d, camera) * (trailWidth * particle.size);
        QuadElement element;
        element.color = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
        if (particleColorRGB) {
            element.color.r = particle.color.r;
            element.color.g = particle.color.g;
            element.color.b = particle.color.b;
        }
        if (particleColorA) element.color.a = particle.color.a;
        element.pointA = strip_[j].position + w;
        element.pointB = strip_[j].position - w;
        element.ownUv = 1;
        // U runs from 0 to 1 by arc length. If every point coincides, total is 0 and every U is 0.
        const f32 u = total > 0.0f ? strip_[j].distance / total : 0.0f;
        element.uvA[0] = u;
        // V is 1 on edge A and 0 on edge B.
        element.uvA[1] = 1.0f;
        element.uvB[0] = u;
        element.uvB[1] = 0.0f;
        render::effect::addEffectInstance(tag, &element);
    }
    const QuadElement joint = breakElement();
    render::effect::addEffectInstance(tag, &joint);
    render::effect::addEffectInstance(tag, &joint);
}

void TaskPlayTrailParticle::render()
{
    TaskEmitterBase* emitter = parentEmitter.get();
    if (emitter) {
        render::effect::TagEffect* tag = requestQuadTag();
        const math::Vector3 camera = cameraDirection();
        // Relative particles live in the emitter's space; their ribbons are
        // carried by its world matrix as the particles are when drawn.
        math::Matrix world;
        // world is filled and read only under the same isRelativePos test.
        if (emitter->isRelativePos) emitter->computeWorldMatrix(world);
        for (const ParticlePlay* particle : emitter->liveParticles()) {
            sampleStrip(*particle);
            if (emitter->isRelativePos) {
                for (StripPoint& point : strip_) point.position.transformCoord(world);
            }
            // Sampling runs even without a tag. strip_ is reused for each particle, so its
            // capacity carries over.
            if (tag) appendStripElements(tag, *particle, camera);
        }
    }
    drawDebug();
}

// ---------------------------------------------------------------------------
// Locator trail

TaskPlayTrailLocator::TaskPlayTrailLocator() { setDepthTest(0); }

u32 TaskPlayTrailLocator::ringSizeFor(f32 seconds, f32 rate)
{
    // The number of captures is seconds times rate: 1 s at rate 4 has a period of 0.25 and 4
    // captures, giving a ring of 7.
    const f32 period = 1.0f / rate;
    const f32 captures = seconds / period;
    if (!(captures >= 0.0f)) return kMinRingSize;  // NaN and negative
    // From 4093 captures up, the ring is capped at 4096, which also keeps the u32 conversion in
    // range.
    if (captures >= f32(kMaxRingSize - kMinRingSize)) return kMaxRingSize;
    return u32(captures) + kMinRingSize;
}

void TaskPlayTrailLocator::resizeRing()
{
    // Recomputed only to decide whether to warn; ringSizeFor does the bounding.
    const f32 captures = trailTime / (1.0f / captureRate);
    const u32 size = ringSizeFor(trailTime, captureRate);
    if (captures >= f32(kMaxRingSize - kMinRingSize)) {
        QE_WARNING(("軌跡バッファが大きすぎる: " + std::to_string(captures) + " -> " + std::to_string(size)).c_str());
    }
    captureRing.resize(size);
    // Clearing the count makes render wait for three fresh captures. head is left as is, and every
    // use reduces it modulo the ring size.
    capturedCount = 0;
}

void TaskPlayTrailLocator::setTrailTimeAndResize(f32 seconds)
{
    if (setTrailTime(seconds)) resizeRing();
}

void TaskPlayTrailLocator::setCaptureRate(f32 rate)
{
    if (!acceptSeconds(rate, "キャプチャFPS")) return;
    captureRate = rate;
    resizeRing();
}

math::Matrix TaskPlayTrailLocator::trailMatrix()
{
    math::Matrix m;
    // Without trailJoint, the trail follows this task's own world matrix.
    if (!trailJoint) {
        computeWorldMatrix(m);
        return m;
    }
    task::Model* model = nullptr;
    // The nearest Model ancestor supplies the skeleton. With none, no skeleton or no joint
    // numbered jointNumber, the default matrix m is returned.
    for (task::TaskBase* ancestor = parent; ancestor && !model; ancestor = ancestor->parent) {
        model = dynamic_cast<task::Model*>(ancestor);
    }
    const module::Skeleton* skeleton = model ? model->getSkeleton() : nullptr;
    if (!skeleton) return m;
    const module::Joint* joint = nullptr;
    for (const module::Joint* candidate : skeleton->joints) {
        if (candidate && candidate->number == jointNumber) {
            joint = candidate;
            break;
        }
    }
    if (!joint) return m;
    math::Matrix j;
    // Joint transforms are multiplied from the joint up through its parents, the child's on the
    // left, and then by the model's world matrix.
    for (; joint; joint = joint->parent) {
        j = j * math::composeMatrix(joint->transform.scale, joint->transform.rotation, joint->transform.translation);
    }
    math::Matrix world;
    model->computeWorldMatrix(world);
    return j * world;
}

TrailCapturePoint TaskPlayTrailLocator::makePoint(const math::Matrix& m, const math::Matrix& previous, f32 interval) const
{
    TrailCapturePoint point;
    if (isBillboard) {
        // The edges sit trailWidth each side of the position, across both the motion since the
        // last frame and the camera direction.
        const math::Vector3 motion = translationOf(m) - translationOf(previous);
        const math::Vector3 side = normalized(cross(motion, cameraDirection())) * trailWidth;
        point.edgeA = translationOf(m) + side;
        point.edgeB = translationOf(m) - side;
    } else {
        // Otherwise the edges are two fixed points in the trail matrix's space: jointOffset, and
        // jointOffset plus trailVector (100 units up by default).
        point.edgeA = transformedPoint(jointOffset, m);
        point.edgeB = transformedPoint(jointOffset + trailVector, m);
    }
    point.interval = interval;
    return point;
}

void TaskPlayTrailLocator::capture()
{
    const math::Matrix m = trailMatrix();
    if (enableTrail) {
        // While sinceCapture is zero, as before the first capture, the interval is 0.01 and the
        // matrix is compared with itself.
        const f32 interval = sinceCapture > 0.0f ? sinceCapture : 0.01f;
        const math::Matrix& previous = sinceCapture > 0.0f ? previousMatrix : m;
        currentPoint = makePoint(m, previous, interval);
        // currentPoint is refreshed every frame but enters the ring only after 1/captureRate
        // seconds: at rate 20 and 60 frames a second, every third or fourth frame.
        if (sinceCapture >= 1.0f / captureRate) {
            const u32 n = u32(captureRing.size());
            if (n > 0) {
                // head steps backward, so newer captures sit at lower indices and getPoint reads
                // forward from head.
                head = (head + n - 1) % n;
                captureRing[head] = currentPoint;
                ++capturedCount;
            }
            sinceCapture = 0.0f;
        }
        // Time is added after the test, so it counts from the frame of the last capture.
        sinceCapture += getDeltaTime();
    }
    // Kept even while the trail is disabled, so the billboard motion on re-enabling spans only one
    // frame.
    previousMatrix = m;
}

TrailCapturePoint TaskPlayTrailLocator::getPoint(u32 k) const
{
    const u32 n = u32(captureRing.size());
    if (n == 0) return currentPoint;
    // When the newest ring entry has currentPoint's interval, it is taken as currentPoint and the
    // ring is read directly. Otherwise currentPoint is point 0 and the ring starts at point 1.
    if (currentPoint.interval == captureRing[head % n].interval) return captureRing[(k + head) % n];
    if (k == 0) return currentPoint;
    return captureRing[(head + k - 1) % n];
}

void TaskPlayTrailLocator::render()
{
    samples_.clear();
    // Signed: fewer than three captures draw nothing.
    const s64 segments = std::min<s64>(s64(captureRing.size()), s64(capturedCount) - 2);
    const f32 division = f32(divisionCount);
    f32 acc = 0.0f;
    bool done = false;
    for (s64 i = 0; i < segments && !done; ++i) {
        const TrailCapturePoint p0 = getPoint(u32(i));
        const TrailCapturePoint p1 = getPoint(u32(i + 1));
        const TrailCapturePoint p2 = getPoint(u32(i + 2));
        TrailCapturePoint before;
        if (i > 0) {
            before = getPoint(u32(i - 1));
        } else {
            // The first segment has no point before p0, so one is mirrored through p0 for each
            // edge.
            before.edgeA = p0.edgeA + (p0.edgeA - p1.edgeA);
            before.edgeB = p0.edgeB + (p0.edgeB - p1.edgeB);
        }
        for (u32 k = 0; k < divisionCount && !done; ++k) {
            const f32 t = f32(k) / division;
            // Each sample stands for p0.interval / divisionCount seconds. Sampling stops once
            // their sum passes trailTime, possibly partway through a segment.
            const f32 u = p0.interval / division;
            samples_.push_back({catmullRom(before.edgeA, p0.edgeA, p1.edgeA, p2.edgeA, t),
                                catmullRom(before.edgeB, p0.edgeB, p1.edgeB, p2.edgeB, t), u});
            acc += u;
            done = acc > trailTime;
        }
    }
    render::effect::TagEffect* tag = samples_.empty() ? nullptr : requestQuadTag();
    const f32 total = acc;
    f32 running = 0.0f;
    for (const Sample& sample : samples_) {
        if (!tag) break;
        QuadElement element;
        element.color = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
        element.pointA = sample.edgeA;
        element.pointB = sample.edgeB;
        element.ownUv = 1;
        // V along the ribbon is the fraction of covered time before this sample, 0 at the newest;
        // saturate keeps it within 0..1.
        const f32 v = math::saturate(running / total);
        element.uvA[0] = v;
        // V across the ribbon runs from 0.995 at edge A to 0.005 at edge B.
        element.uvA[1] = 0.995f;
        element.uvB[0] = v;
        element.uvB[1] = 0.005f;
        render::effect::addEffectInstance(tag, &element);
        running += sample.u;
    }
    drawDebug();
}
