/*
 * Runs the game's sound system: a Device whose engine plays everything, a table of sound effects
 * by id, and a fixed row of music stream slots. Each registered effect is an SESlotElem holding a
 * referenced SourceSE and its source voices. Music streams are StreamContexts placed by
 * openStream, fed once a frame by lateUpdate, and torn down by stopStream. init calls term first,
 * so the system can be started again; term releases effects, then streams, then the device.
 */
#include "sysSound.h"

#include "qeDebug.h"
#include "qeEngine.h"

namespace qe::system {

using namespace xaudio2;

namespace {

// A voice counts as busy while any buffer is queued, including a stopped voice whose buffers were
// kept; reuse, stop, resume and the playing test all go by this.
bool hasQueuedBuffers(IXAudio2SourceVoice* voice)
{
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    return state.BuffersQueued > 0;
}

bool isSlot(int slot) { return slot >= 0 && slot < Sound::kStreamSlotCount; }

// The stream in a slot, null when the slot is empty; a slot out of range is reported.
sound::StreamContext* streamInSlot(const Sound& sound, int slot)
{
    if (!isSlot(slot)) {
        QE_FAIL("スロットオーバー");
        return nullptr;
    }
    return sound.getStream(slot);
}

}  // namespace

// The element holds a reference to the source because its voices read the source's PCM in place.
Sound::SESlotElem::SESlotElem(sound::SourceSE* source_) : source(source_) { source->addRef(); }

void Sound::SESlotElem::onFinalRelease()
{
    // Voices are destroyed before the source is released, since queued buffers point into the
    // source's data.
    for (IXAudio2SourceVoice* voice : voices) {
        voice->DestroyVoice();
    }
    voices.clear();
    if (source) {
        source->release();
        source = nullptr;
    }
}

Sound::~Sound() { term(); }

b32 Sound::init(const EngineInitParams*)
{
    term();
    // With sound off the device creates nothing and init still succeeds; getEngine then gives null
    // and effects are refused.
    device_ = new sound::Device;
    return device_->init();
}

void Sound::term()
{
    for (auto& [id, element] : effects_) {
        element->release();
    }
    effects_.clear();
    for (int slot = 0; slot < kStreamSlotCount; ++slot) {
        stopStream(slot);
    }
    if (device_) {
        device_->release();
        device_ = nullptr;
    }
}

void Sound::lateUpdate()
{
    for (sound::StreamContext* stream : streams_) {
        if (stream) {
            stream->update();
        }
    }
}

// A voice in the source's format with no flags, a maximum frequency ratio of 2 and no callback;
// null without an engine or when creation fails.
IXAudio2SourceVoice* Sound::createVoice(const sound::SourceSE& source) const
{
    IXAudio2* engine = getEngine();
    IXAudio2SourceVoice* voice = nullptr;
    if (!engine || FAILED(engine->CreateSourceVoice(&voice, &source.waveFormat, 0, 2.0f, nullptr, nullptr, nullptr))) {
        return nullptr;
    }
    return voice;
}

Sound::SESlotElem* Sound::lookUpSE(u32 id) const
{
    const auto found = effects_.find(id);
    return found == effects_.end() ? nullptr : found->second;
}

const Sound::SESlotElem* Sound::findSE(u32 id) const { return lookUpSE(id); }

bool Sound::registerSE(u32 id, sound::SourceSE* source)
{
    if (!source) {
        QE_FAIL("arg == NULL");
        return false;
    }
    // Without an engine no effect can sound: the table stays as it is.
    if (!getEngine()) {
        return false;
    }
    // An id in use is replaced: its voices are destroyed and its source released.
    unregisterSE(id);
    auto* element = new SESlotElem(source);
    IXAudio2SourceVoice* voice = createVoice(*source);
    // A failed voice is reported, but the effect is still registered; playSE makes a voice when it
    // finds none free.
    if (QE_CHECK(voice != nullptr, "pVoice == NULL")) {
        element->voices.push_back(voice);
    }
    return effects_.emplace(id, element).second;
}

void Sound::unregisterSE(u32 id)
{
    const auto found = effects_.find(id);
    if (found == effects_.end()) {
        return;
    }
    found->second->release();
    effects_.erase(found);
}

// Reuses the first voice with nothing queued, or adds one, so an effect can overlap itself. Volume
// -0.5 or NaN becomes 0, and 1.5 becomes 1.
bool Sound::playSE(u32 id, f32 volume, u32 loopCount)
{
    SESlotElem* element = lookUpSE(id);
    if (!element) {
        return false;
    }
    IXAudio2SourceVoice* target = nullptr;
    for (IXAudio2SourceVoice* voice : element->voices) {
        if (!hasQueuedBuffers(voice)) {
            target = voice;
            break;
        }
    }
    if (!target) {
        target = createVoice(*element->source);
        if (!QE_CHECK(target != nullptr, "pTarget == NULL")) {
            return false;
        }
        element->voices.push_back(target);
    }
    if (!(volume > 0.0f)) {  // also a NaN
        volume = 0.0f;
    } else if (volume >= 1.0f) {
        volume = 1.0f;
    }
    target->SetVolume(volume, XAUDIO2_COMMIT_NOW);
    XAUDIO2_BUFFER buffer{};
    // Each play submits the whole PCM as one buffer; several voices may read the same data at
    // once.
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = element->source->size;
    buffer.pAudioData = element->source->data.get();
    buffer.LoopCount = loopCount;
    if (FAILED(target->SubmitSourceBuffer(&buffer, nullptr))) {
        return false;
    }
    return SUCCEEDED(target->Start(0, XAUDIO2_COMMIT_NOW));
}

// Only voices with queued buffers are stopped; without flush their buffers stay, so resumeSE
// continues them and isPlayingSE still reports true.
void Sound::stopSE(u32 id, bool flush)
{
    SESlotElem* element = lookUpSE(id);
    if (!element) {
        return;
    }
    for (IXAudio2SourceVoice* voice : element->voices) {
        if (!hasQueuedBuffers(voice)) {
            continue;
        }
        voice->Stop(0, XAUDIO2_COMMIT_NOW);
        if (flush) {
            voice->FlushSourceBuffers();
        }
    }
}

void Sound::resumeSE(u32 id)
{
    SESlotElem* element = lookUpSE(id);
    if (!element) {
        return;
    }
    for (IXAudio2SourceVoice* voice : element->voices) {
        if (hasQueuedBuffers(voice)) {
            voice->Start(0, XAUDIO2_COMMIT_NOW);
        }
    }
}

bool Sound::isPlayingSE(u32 id)
{
    const SESlotElem* element = lookUpSE(id);
    if (!element) {
        return false;
    }
    for (IXAudio2SourceVoice* voice : element->voices) {
        if (hasQueuedBuffers(voice)) {
            return true;
        }
    }
    return false;
}

sound::SourceSE* Sound::createSEFromWave(const char* name) { return sound::SourceSE::createFromWave(name); }

sound::StreamContext* Sound::getStream(int slot) const { return isSlot(slot) ? streams_[slot] : nullptr; }

// A slot of 0 or more is emptied and reused; a negative slot takes the first empty one, or -1 is
// returned when all are taken. If the context fails to open, -1 is returned and an explicit slot
// stays empty.
int Sound::openStream(sound::SourceStream* source, int slot)
{
    if (slot > kStreamSlotCount - 1) {
        QE_FAIL("スロットオーバー");
        return -1;
    }
    if (slot >= 0) {
        stopStream(slot);
    } else {
        slot = -1;
        for (int index = 0; index < kStreamSlotCount; ++index) {
            if (!streams_[index]) {
                slot = index;
                break;
            }
        }
        if (slot < 0) {
            return -1;
        }
    }
    auto* context = new sound::StreamContext;
    if (!context->open(source)) {
        context->release();
        return -1;
    }
    // stopStream above emptied an explicit slot, and a chosen slot was empty; the check reports
    // any other case.
    if (!QE_CHECK(streams_[slot] == nullptr, "must null")) {
        stopStream(slot);
    }
    streams_[slot] = context;
    return slot;
}

bool Sound::playStream(int slot, s32 loopSample)
{
    if (slot == -1) {
        return false;
    }
    sound::StreamContext* context = streamInSlot(*this, slot);
    if (!context) {
        return false;
    }
    // The loop sample is set after resume, and also when resume fails.
    const bool started = context->resume();
    context->setLoopSample(loopSample);
    return started;
}

// Pauses a playing stream, destroys its voice and buffers, drops the slot's reference and empties
// the slot; false for an empty or out-of-range slot.
bool Sound::stopStream(int slot)
{
    sound::StreamContext* context = streamInSlot(*this, slot);
    if (!context) {
        return false;
    }
    if (context->isPlaying()) {
        context->pause();
    }
    context->releaseStream();
    context->release();
    streams_[slot] = nullptr;
    return true;
}

bool Sound::setStreamVolume(int slot, f32 volume)
{
    if (slot == -1) {
        return false;
    }
    sound::StreamContext* context = streamInSlot(*this, slot);
    if (!context) {
        return false;
    }
    // The result is true once a stream is found, whatever setVolume reports.
    context->setVolume(volume);
    return true;
}

sound::SourceStream* Sound::createStreamSource(const char* path)
{
    return sound::SourceStream::createFromPath(device_, path);
}

}  // namespace qe::system
