// The XAudio2 interfaces on FAudio.
#include "xaudio2.h"

#include <FAudio.h>

#include <atomic>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace xaudio2 {

namespace {

static_assert(sizeof(FAudioWaveFormatEx) == sizeof(WAVEFORMATEX));

HRESULT toHresult(std::uint32_t result) { return result == 0 ? S_OK : static_cast<HRESULT>(result); }

constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint32_t kMaxSourceChannels = 8;  // 7.1

// FAudio trusts the record it is given: an odd sample size, a block alignment
// other than one frame, a compressed tag without its extra bytes or a wide
// channel count make its mixer read out of bounds or divide by zero. Such a
// record (a damaged WAVE file) is refused as XAudio2 refuses it.
bool isPlayableFormat(const WAVEFORMATEX& format)
{
    const std::uint32_t bits = format.wBitsPerSample;
    const bool pcm = format.wFormatTag == winmm::WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieeeFloat = format.wFormatTag == kFormatIeeeFloat && bits == 32;
    return (pcm || ieeeFloat) && format.nChannels >= 1 && format.nChannels <= kMaxSourceChannels &&
           format.nSamplesPerSec >= FAUDIO_MIN_SAMPLE_RATE && format.nSamplesPerSec <= FAUDIO_MAX_SAMPLE_RATE &&
           format.nBlockAlign == format.nChannels * bits / 8;
}

void readDetails(FAudioVoice* voice, XAUDIO2_VOICE_DETAILS* details)
{
    FAudioVoiceDetails raw{};
    FAudioVoice_GetVoiceDetails(voice, &raw);
    details->CreationFlags = raw.CreationFlags;
    details->InputChannels = raw.InputChannels;
    details->InputSampleRate = raw.InputSampleRate;
}

// FAudio calls plain function pointers; the bridge hands each call on to the
// voice's XAudio2 callback object.
struct CallbackBridge {
    FAudioVoiceCallback functions;  // first member: FAudio passes its address
    IXAudio2VoiceCallback* target;
};

// FAudio hands a voice and its buffers to its mixer thread, and takes the
// voice back, under locks of its own that ThreadSanitizer cannot see (the
// library is not instrumented). Those hand-offs, and only those, are stated
// on the voice's bridge: what this side did before creating the voice or
// submitting a buffer comes before the callbacks that follow, and what the
// callbacks did comes before the voice is destroyed. Any other sharing
// between a callback and the game needs its own synchronisation.
#if defined(__SANITIZE_THREAD__)
void handOver(const CallbackBridge* bridge) { __tsan_release(const_cast<CallbackBridge*>(bridge)); }
void takeOver(const CallbackBridge* bridge) { __tsan_acquire(const_cast<CallbackBridge*>(bridge)); }
#else
void handOver(const CallbackBridge*) {}
void takeOver(const CallbackBridge*) {}
#endif

template <typename Call>
void callTarget(FAudioVoiceCallback* callback, const Call& call)
{
    const auto* bridge = reinterpret_cast<const CallbackBridge*>(callback);
    takeOver(bridge);
    call(*bridge->target);
    handOver(bridge);
}

void FAUDIOCALL onBufferEnd(FAudioVoiceCallback* callback, void* context)
{
    callTarget(callback, [context](IXAudio2VoiceCallback& target) { target.OnBufferEnd(context); });
}
void FAUDIOCALL onBufferStart(FAudioVoiceCallback* callback, void* context)
{
    callTarget(callback, [context](IXAudio2VoiceCallback& target) { target.OnBufferStart(context); });
}
void FAUDIOCALL onLoopEnd(FAudioVoiceCallback* callback, void* context)
{
    callTarget(callback, [context](IXAudio2VoiceCallback& target) { target.OnLoopEnd(context); });
}
void FAUDIOCALL onStreamEnd(FAudioVoiceCallback* callback)
{
    callTarget(callback, [](IXAudio2VoiceCallback& target) { target.OnStreamEnd(); });
}
void FAUDIOCALL onVoiceError(FAudioVoiceCallback* callback, void* context, std::uint32_t error)
{
    callTarget(callback, [context, error](IXAudio2VoiceCallback& target) {
        target.OnVoiceError(context, static_cast<HRESULT>(error));
    });
}
void FAUDIOCALL onPassEnd(FAudioVoiceCallback* callback)
{
    callTarget(callback, [](IXAudio2VoiceCallback& target) { target.OnVoiceProcessingPassEnd(); });
}
void FAUDIOCALL onPassStart(FAudioVoiceCallback* callback, std::uint32_t bytesRequired)
{
    callTarget(callback, [bytesRequired](IXAudio2VoiceCallback& target) {
        target.OnVoiceProcessingPassStart(bytesRequired);
    });
}

// The calls every kind of voice hands on to its FAudio voice in the same way.
template <typename Interface>
class FAudioVoiceImpl : public Interface {
public:
    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override { readDetails(voice_, details); }
    HRESULT SetVolume(float volume, UINT32 operationSet) override
    {
        return toHresult(FAudioVoice_SetVolume(voice_, volume, operationSet));
    }
    void GetVolume(float* volume) override { FAudioVoice_GetVolume(voice_, volume); }
    void DestroyVoice() override
    {
        FAudioVoice_DestroyVoice(voice_);
        delete this;
    }

protected:
    explicit FAudioVoiceImpl(FAudioVoice* voice) : voice_(voice) {}
    ~FAudioVoiceImpl() override = default;

    FAudioVoice* voice_;
};

class FAudioSourceVoiceImpl final : public FAudioVoiceImpl<IXAudio2SourceVoice> {
public:
    explicit FAudioSourceVoiceImpl(IXAudio2VoiceCallback* callback) : FAudioVoiceImpl(nullptr)
    {
        bridge_.functions = {onBufferEnd, onBufferStart, onLoopEnd, onStreamEnd, onVoiceError, onPassEnd, onPassStart};
        bridge_.target = callback;
    }

    // The callbacks for a voice FAudio is about to create and mix.
    FAudioVoiceCallback* bridgeForMixer()
    {
        handOver(&bridge_);
        return bridge_.target ? &bridge_.functions : nullptr;
    }
    void attach(FAudioSourceVoice* voice) { voice_ = voice; }
    // For a wrapper whose FAudio voice could not be created.
    void discard() { delete this; }

    HRESULT Start(UINT32 flags, UINT32 operationSet) override
    {
        return toHresult(FAudioSourceVoice_Start(voice_, flags, operationSet));
    }
    HRESULT Stop(UINT32 flags, UINT32 operationSet) override
    {
        return toHresult(FAudioSourceVoice_Stop(voice_, flags, operationSet));
    }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) override
    {
        if (!buffer || wma) {
            return E_INVALIDARG;
        }
        FAudioBuffer converted{};
        converted.Flags = buffer->Flags;
        converted.AudioBytes = buffer->AudioBytes;
        converted.pAudioData = buffer->pAudioData;
        converted.PlayBegin = buffer->PlayBegin;
        converted.PlayLength = buffer->PlayLength;
        converted.LoopBegin = buffer->LoopBegin;
        converted.LoopLength = buffer->LoopLength;
        converted.LoopCount = buffer->LoopCount;
        converted.pContext = buffer->pContext;
        handOver(&bridge_);
        return toHresult(FAudioSourceVoice_SubmitSourceBuffer(voice_, &converted, nullptr));
    }
    void DestroyVoice() override
    {
        FAudioVoice_DestroyVoice(voice_);
        takeOver(&bridge_);  // its callbacks are over
        delete this;
    }
    HRESULT FlushSourceBuffers() override { return toHresult(FAudioSourceVoice_FlushSourceBuffers(voice_)); }
    void GetState(XAUDIO2_VOICE_STATE* state) override
    {
        FAudioVoiceState raw{};
        FAudioSourceVoice_GetState(voice_, &raw, 0);
        state->pCurrentBufferContext = raw.pCurrentBufferContext;
        state->BuffersQueued = raw.BuffersQueued;
        state->SamplesPlayed = raw.SamplesPlayed;
    }

private:
    ~FAudioSourceVoiceImpl() override = default;

    CallbackBridge bridge_{};
};

class FAudioMasteringVoiceImpl final : public FAudioVoiceImpl<IXAudio2MasteringVoice> {
public:
    explicit FAudioMasteringVoiceImpl(FAudioMasteringVoice* voice) : FAudioVoiceImpl(voice) {}

private:
    ~FAudioMasteringVoiceImpl() override = default;
};

class FAudioEngine final : public IXAudio2 {
public:
    UINT32 AddRef() override { return ++references_; }
    UINT32 Release() override
    {
        const UINT32 left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT Initialize(UINT32 flags, UINT32 processor) override
    {
        if (audio_) {
            return XAUDIO2_E_INVALID_CALL;
        }
        return toHresult(FAudioCreate(&audio_, flags, processor));
    }

    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                              float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                              const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) override
    {
        if (!voice || !format || sends || effects) {
            return E_INVALIDARG;
        }
        *voice = nullptr;
        if (!audio_) {
            return XAUDIO2_E_INVALID_CALL;
        }
        if (!isPlayableFormat(*format)) {
            return E_INVALIDARG;
        }
        FAudioWaveFormatEx converted;
        std::memcpy(&converted, format, sizeof(converted));
        // Only the record itself is handed on: the engine plays PCM.
        converted.cbSize = 0;
        auto* wrapper = new FAudioSourceVoiceImpl(callback);
        FAudioSourceVoice* raw = nullptr;
        const std::uint32_t result = FAudio_CreateSourceVoice(audio_, &raw, &converted, flags, maxFrequencyRatio,
                                                              wrapper->bridgeForMixer(), nullptr, nullptr);
        if (result != 0 || !raw) {
            wrapper->discard();
            return result != 0 ? static_cast<HRESULT>(result) : E_FAIL;
        }
        wrapper->attach(raw);
        *voice = wrapper;
        return S_OK;
    }

    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 inputChannels, UINT32 inputSampleRate,
                                 UINT32 flags, UINT32 deviceIndex, const XAUDIO2_EFFECT_CHAIN* effects) override
    {
        if (!voice || effects) {
            return E_INVALIDARG;
        }
        *voice = nullptr;
        if (!audio_) {
            return XAUDIO2_E_INVALID_CALL;
        }
        FAudioMasteringVoice* raw = nullptr;
        const std::uint32_t result =
            FAudio_CreateMasteringVoice(audio_, &raw, inputChannels, inputSampleRate, flags, deviceIndex, nullptr);
        if (result != 0 || !raw) {
            return result != 0 ? static_cast<HRESULT>(result) : E_FAIL;
        }
        *voice = new FAudioMasteringVoiceImpl(raw);
        return S_OK;
    }

private:
    ~FAudioEngine() override
    {
        if (audio_) {
            FAudio_Release(audio_);
        }
    }

    std::atomic<UINT32> references_{1};
    FAudio* audio_ = nullptr;
};

}  // namespace

IXAudio2* createFAudioEngine() { return new FAudioEngine; }

}  // namespace xaudio2
