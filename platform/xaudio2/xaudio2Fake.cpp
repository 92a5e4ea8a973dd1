/*
 * Scripted XAudio2 engine for tests. FakeBackend owns a FakeState and installs a factory that
 * makes FakeEngines sharing it. Engines count themselves, return scripted results and register
 * each source voice in the state. Voices record their calls and buffers, are only marked
 * destroyed, and are freed with the state.
 */
#include "xaudio2Fake.h"

namespace xaudio2::fake {

namespace {

// Fixed details (2 channels, 48000 Hz) and a volume of 1. It keeps a raw FakeState pointer, so the
// state must outlive it.
class FakeMasteringVoice final : public IXAudio2MasteringVoice {
public:
    explicit FakeMasteringVoice(FakeState* state) : state_(state) { ++state_->masteringVoicesAlive; }
    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override { *details = {0, 2, 48000}; }
    HRESULT SetVolume(float, UINT32) override { return S_OK; }
    void GetVolume(float* volume) override { *volume = 1.0f; }
    void DestroyVoice() override
    {
        --state_->masteringVoicesAlive;
        delete this;
    }

private:
    ~FakeMasteringVoice() override = default;
    FakeState* state_;
};

class FakeEngine final : public IXAudio2 {
public:
    explicit FakeEngine(std::shared_ptr<FakeState> state) : state_(std::move(state))
    {
        ++state_->enginesCreated;
        ++state_->enginesAlive;
    }

    UINT32 AddRef() override { return ++references_; }
    UINT32 Release() override
    {
        // Decremented before delete this, since the destructor drops state_, which may be the
        // state's last owner.
        const UINT32 left = --references_;
        if (left == 0) {
            --state_->enginesAlive;
            delete this;
        }
        return left;
    }
    HRESULT Initialize(UINT32, UINT32) override { return state_->initializeResult; }
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32, float,
                              IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS*,
                              const XAUDIO2_EFFECT_CHAIN*) override
    {
        *voice = nullptr;
        // Each scripted failure uses up one count: at 2, the first two calls return E_FAIL and the
        // third succeeds.
        if (state_->failNextSourceVoices > 0) {
            --state_->failNextSourceVoices;
            ++state_->sourceVoiceFailures;
            return E_FAIL;
        }
        auto* created = new FakeSourceVoice(state_.get(), *format, callback);
        state_->voices.push_back(created);
        *voice = created;
        return S_OK;
    }
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32, UINT32, UINT32,
                                 const XAUDIO2_EFFECT_CHAIN*) override
    {
        *voice = nullptr;
        // Only failure codes are passed back; a success code still yields a voice and S_OK.
        if (FAILED(state_->masteringResult)) {
            return state_->masteringResult;
        }
        *voice = new FakeMasteringVoice(state_.get());
        return S_OK;
    }

private:
    ~FakeEngine() override = default;

    std::shared_ptr<FakeState> state_;
    UINT32 references_ = 1;
};

}  // namespace

FakeSourceVoice::FakeSourceVoice(FakeState* state, const WAVEFORMATEX& format_, IXAudio2VoiceCallback* callback_)
    : format(format_), callback(callback_), state_(state)
{
}

void FakeSourceVoice::noteCall()
{
    if (destroyed) {
        ++state_->callsOnDestroyedVoices;
    }
}

void FakeSourceVoice::GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details)
{
    noteCall();
    *details = {0, format.nChannels, format.nSamplesPerSec};
}

HRESULT FakeSourceVoice::SetVolume(float value, UINT32)
{
    noteCall();
    volume = value;
    return S_OK;
}

void FakeSourceVoice::GetVolume(float* value)
{
    noteCall();
    *value = volume;
}

// The voice is not freed: later calls still reach this object and noteCall counts them, and
// FakeState's destructor deletes it.
void FakeSourceVoice::DestroyVoice()
{
    noteCall();
    destroyed = true;
    started = false;
    queue.clear();
}

HRESULT FakeSourceVoice::Start(UINT32, UINT32)
{
    noteCall();
    ++startCalls;
    // Every call is counted, but the voice only starts on a success code.
    if (SUCCEEDED(startResult)) {
        started = true;
    }
    return startResult;
}

HRESULT FakeSourceVoice::Stop(UINT32, UINT32)
{
    noteCall();
    ++stopCalls;
    started = false;
    return S_OK;
}

HRESULT FakeSourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA*)
{
    noteCall();
    // A null buffer is refused before submitResult is checked; a failing submitResult records
    // nothing.
    if (!buffer) {
        return E_INVALIDARG;
    }
    if (FAILED(submitResult)) {
        return submitResult;
    }
    queue.push_back(*buffer);
    submitted.push_back(*buffer);
    const std::uint8_t* audio = buffer->pAudioData;
    // A null pointer gives an empty range rather than null plus AudioBytes.
    submittedBytes.emplace_back(audio, audio ? audio + buffer->AudioBytes : audio);
    return S_OK;
}

HRESULT FakeSourceVoice::FlushSourceBuffers()
{
    noteCall();
    ++flushCalls;
    queue.clear();
    return S_OK;
}

void FakeSourceVoice::GetState(XAUDIO2_VOICE_STATE* state)
{
    noteCall();
    state->pCurrentBufferContext = queue.empty() ? nullptr : queue.front().pContext;
    state->BuffersQueued = static_cast<UINT32>(queue.size());
    state->SamplesPlayed = 0;
}

bool FakeSourceVoice::finishBuffer()
{
    // Buffers finish only on a started voice, and no callback runs. Returning false ends
    // finishAll's loop: with three buffers queued, three pop and the fourth call returns false.
    if (!started || queue.empty()) {
        return false;
    }
    queue.pop_front();
    return true;
}

void FakeSourceVoice::finishAll()
{
    while (finishBuffer()) {
    }
}

FakeState::~FakeState()
{
    for (FakeSourceVoice* voice : voices) {
        delete voice;
    }
}

int FakeState::liveVoices() const
{
    int count = 0;
    for (const FakeSourceVoice* voice : voices) {
        count += voice->destroyed ? 0 : 1;
    }
    return count;
}

void FakeState::finishAll()
{
    for (FakeSourceVoice* voice : voices) {
        voice->finishAll();
    }
}

FakeBackend::FakeBackend() : state_(std::make_shared<FakeState>())
{
    // The factory holds a weak pointer, so it never keeps the state alive. If it is called after
    // the state is gone, it returns null and CoCreateInstance reports E_FAIL.
    std::weak_ptr<FakeState> weak = state_;
    setEngineFactory([weak]() -> IXAudio2* {
        auto state = weak.lock();
        return state ? new FakeEngine(state) : nullptr;
    });
}

// An empty factory makes later engines FAudio ones again.
FakeBackend::~FakeBackend() { setEngineFactory(nullptr); }

}  // namespace xaudio2::fake
