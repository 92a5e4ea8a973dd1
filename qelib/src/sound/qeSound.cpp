/*
 * Wraps the XAudio2 output and the game's two kinds of sound source. A SourceSE holds a whole WAVE
 * file's PCM. A SourceStream holds a whole Ogg Vorbis file in memory and reports it as 16-bit PCM.
 * A StreamContext plays a SourceStream through its own source voice: it decodes with its own
 * Vorbis decoder over its own memory stream, fills quarter-second buffers in turn and submits them
 * from update. That decoder reads the stream through the ogg* callbacks. At the end, the decoder
 * can loop back to a sample position, or the context marks itself finished once the voice has
 * played every queued buffer.
 */
#include "qeSound.h"

#include "qeDebug.h"
#include "qeFile.h"
#include "qeSoundWave.h"
#include "qeUtillity.h"
#include "sysSound.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <chrono>

namespace qe::sound {

using namespace xaudio2;

namespace {

class StopWatch {
public:
    f64 milliseconds() const
    {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        return static_cast<f64>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Arguments to ov_read: little-endian, 2-byte words, signed samples.
constexpr int kLittleEndian = 0;
constexpr int kSixteenBit = 2;
constexpr int kSigned = 1;

bool g_noOutput = false;

}  // namespace

// ---------------------------------------------------------------- Device

b32 isSoundOff() { return g_noOutput || hasCommandLineSwitch("NoSound"); }

void setNoOutput(b32 none) { g_noOutput = none != 0; }

b32 canOpenOutput()
{
    // This probe creates and destroys its own engine and mastering voice, and balances its COM
    // initialisation, so it leaves nothing open.
    CoInitializeEx(nullptr, 0);
    void* created = nullptr;
    bool opened = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &created))) {
        auto* engine = static_cast<IXAudio2*>(created);
        IXAudio2MasteringVoice* voice = nullptr;
        if (SUCCEEDED(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR)) &&
            SUCCEEDED(engine->CreateMasteringVoice(&voice, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0, 0,
                                                   nullptr)) &&
            voice) {
            opened = true;
            voice->DestroyVoice();
        }
        engine->Release();
    }
    CoUninitialize();
    return opened;
}

b32 Device::init()
{
    if (isSoundOff()) {
        // With sound off, init succeeds without an engine or mastering voice, so later calls must
        // cope with a null engine.
        return true;
    }
    CoInitializeEx(nullptr, 0);
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &created);
    if (SUCCEEDED(hr)) {
        engine = static_cast<IXAudio2*>(created);
        hr = engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
        if (FAILED(hr)) {
            engine->Release();
            engine = nullptr;
        }
    }
    if (FAILED(hr)) {
        QE_FAIL("XAudio2: デバイス作成に失敗");
        return false;
    }
    hr = engine->CreateMasteringVoice(&masteringVoice, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0, 0,
                                      nullptr);
    if (FAILED(hr) || !masteringVoice) {
        QE_FAIL("XAudio2: マスタボイス作成に失敗");
        // Without an output there is no sound: the engine goes, so no voice is made.
        masteringVoice = nullptr;
        engine->Release();
        engine = nullptr;
        return false;
    }
    return true;
}

void Device::onFinalRelease()
{
    // The mastering voice is destroyed before the engine that made it is released.
    if (masteringVoice) {
        masteringVoice->DestroyVoice();
        masteringVoice = nullptr;
    }
    if (engine) {
        engine->Release();
        engine = nullptr;
    }
    CoUninitialize();
}

// ---------------------------------------------------------------- SourceSE

SourceSE::SourceSE(const WAVEFORMATEX& format, std::unique_ptr<u8[]> pcm, u32 bytes)
    : data(std::move(pcm)), size(bytes)
{
    waveFormat = format;
}

SourceSE* SourceSE::createFromWave(const char* name)
{
    WaveReader reader;
    if (FAILED(reader.open(name))) {
        return nullptr;
    }
    auto* source = new SourceSE;
    source->waveFormat = *reader.getFormat();
    // PCM needs no extra format bytes, and only the base WAVEFORMATEX is copied.
    source->waveFormat.cbSize = 0;
    // Only the bytes the file really holds are allocated and read.
    const u32 present = reader.getSizePresent();
    source->data = std::make_unique<u8[]>(present);
    u32 got = 0;
    // A failed read leaves the source with zero bytes of sound instead of returning null.
    if (FAILED(reader.read(source->data.get(), present, &got))) {
        got = 0;
    }
    if (got < reader.getSize()) {
        QE_FAIL("正常に全部読めなかった");
    }
    // A voice takes whole sample frames only.
    const u32 frame = source->waveFormat.nBlockAlign;
    // Example: nBlockAlign 4 and 1001 bytes read give a size of 1000.
    source->size = frame > 0 ? got - got % frame : got;
    reader.close();
    return source;
}

void SourceSE::onFinalRelease()
{
    data.reset();
    size = 0;
}

// ---------------------------------------------------------------- Ogg callbacks

size_t oggRead(void* destination, size_t elementSize, size_t count, void* stream)
{
    if (elementSize == 0 || !stream) {
        return 0;
    }
    u64 got = 0;
    // The byte count is multiplied in 64 bits, so it cannot overflow size_t on 32-bit builds. Like
    // fread, the result is in whole elements, and 0 is what the decoder takes as the end of the
    // stream.
    if (!static_cast<StreamBase*>(stream)->read(destination, u64{elementSize} * count, &got)) {
        return 0;
    }
    return static_cast<size_t>(got / elementSize);
}

int oggSeek(void* stream, s64 offset, int whence)
{
    u32 origin = eSeekCurrent;
    switch (whence) {
    case SEEK_SET: origin = eSeekBegin; break;
    case SEEK_CUR: origin = eSeekCurrent; break;
    case SEEK_END: origin = eSeekEnd; break;
    // An unknown whence is reported and then treated as a seek from the current position.
    default: QE_FAIL("switch default"); break;
    }
    auto* source = static_cast<StreamBase*>(stream);
    if (!source->seek(offset, origin)) {
        return -1;
    }
    // The decoder seeks absolutely; for its seek to the end it ignores the result.
    return source->getPosition() == static_cast<u64>(offset) ? 0 : -1;
}

int oggClose(void* stream)
{
    // Only File streams are closed here. Memory streams report success and stay open for their
    // owner.
    auto* file = dynamic_cast<File*>(static_cast<StreamBase*>(stream));
    if (!file) {
        return 0;
    }
    if (!file->isOpen()) {
        return -1;
    }
    file->close();
    return 0;
}

long oggTell(void* stream) { return static_cast<long>(static_cast<StreamBase*>(stream)->getPosition()); }

int openOggStream(OggVorbis_File* decoder, StreamBase* stream)
{
    if (!decoder || !stream) {
        QE_FAIL("arg == NULL");
        return -1;
    }
    const ov_callbacks callbacks = {oggRead, oggSeek, oggClose, oggTell};
    // No bytes have already been read from the stream, so the decoder gets none.
    return ov_open_callbacks(stream, decoder, nullptr, 0, callbacks) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- SourceStream

SourceStream* SourceStream::create(Device* device, StreamBase& file, u64 size)
{
    const StopWatch watch;
    // The whole file is loaded into memory once. Every StreamContext later decodes from this
    // shared block.
    auto* loaded = new MemoryBlockT<0>;
    if (!MemoryBlock::loadFile(loaded, file, size)) {
        loaded->release();
        return nullptr;
    }
    MemoryStream reader;
    reader.open(loaded, eStreamRead, "NotSet");
    // This decoder exists only to read the channel count and rate, and it is cleared once the
    // format is built. ov_clear also runs the close callback, which leaves the memory stream
    // alone.
    OggVorbis_File decoder{};
    if (openOggStream(&decoder, &reader) != 0) {
        loaded->release();
        return nullptr;
    }
    const vorbis_info* info = ov_info(&decoder, -1);
    if (!info || info->channels <= 0 || info->rate <= 0) {
        ov_clear(&decoder);
        loaded->release();
        return nullptr;
    }
    auto* source = new SourceStream;
    WAVEFORMATEX& format = source->waveFormat;
    format.wFormatTag = winmm::WAVE_FORMAT_PCM;
    format.nChannels = static_cast<u16>(info->channels);
    format.nSamplesPerSec = static_cast<u32>(info->rate);
    format.wBitsPerSample = 16;
    // Example: stereo at 44100 Hz gives a block align of 4 and 176400 bytes per second.
    format.nBlockAlign = static_cast<u16>(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    ov_clear(&decoder);
    // The source takes over the block's reference. onFinalRelease lets it go.
    source->block = loaded;
    debugPrintf("QE.Sound: Create Stream Source. ptr(%p), time(%.3f ms)\n", static_cast<void*>(device),
                watch.milliseconds());
    return source;
}

SourceStream* SourceStream::createFromPath(Device* device, const char* path)
{
    if (!path) {
        return nullptr;
    }
    const std::unique_ptr<File> file = File::create(path, eStreamRead);
    if (!file) {
        return nullptr;
    }
    // The device is used only in the log line, and the file closes when this returns because the
    // data is already in memory.
    return create(device, *file, file->getSize());
}

std::unique_ptr<MemoryStream> SourceStream::openMemoryStream()
{
    if (!block) {
        QE_FAIL("無効オブジェクト");
        return nullptr;
    }
    // Each call returns a stream with its own read position over the shared block, so contexts on
    // one source do not disturb each other.
    auto stream = std::make_unique<MemoryStream>();
    stream->open(block, eStreamRead, "NotSet");
    return stream;
}

void SourceStream::onFinalRelease()
{
    if (block) {
        block->release();
        block = nullptr;
    }
}

// ---------------------------------------------------------------- StreamContext

StreamContext::StreamContext() { callback_.context = this; }

StreamContext::~StreamContext() { releaseStream(); }

void StreamContext::onFinalRelease() { releaseStream(); }

b32 StreamContext::open(SourceStream* source)
{
    if (!source) {
        QE_FAIL("arg == NULL");
        return false;
    }
    // Opening again first tears down any previous voice, buffers, decoder and source.
    releaseStream();
    decoder_ = std::make_unique<OggVorbis_File>();
    stream_ = source->openMemoryStream();
    if (!stream_ || openOggStream(decoder_.get(), stream_.get()) != 0) {
        decoder_.reset();
        stream_.reset();
        return false;
    }
    // The source is held until releaseStream. This happens before the checks below, so a later
    // failure still leaves it to releaseStream.
    source->addRef();
    source_ = source;
    // Loop sample 0 means the stream loops back to its start until setLoopSample changes it. -1
    // means it plays once.
    setLoopSample(0);
    const WAVEFORMATEX& format = source->waveFormat;
    if (format.nAvgBytesPerSec % 4 != 0) {
        QE_FAIL("割り切れないとまずい");
    }
    // A quarter second per buffer. For example, 176400 / 4 gives 44100 bytes. Mono 16-bit audio at
    // 22050 Hz gives 11025, which is cut to 11024 below.
    bufferSize_ = format.nAvgBytesPerSec / 4;
    // A voice takes whole sample frames only.
    if (format.nBlockAlign > 0) {
        bufferSize_ -= bufferSize_ % format.nBlockAlign;
    }
    if (bufferSize_ == 0) {
        return false;
    }
    for (auto& buffer : buffers_) {
        buffer = std::make_unique<u8[]>(bufferSize_);
    }
    const system::Sound* sound = system::Sound::getInstance();
    IXAudio2* engine = sound ? sound->getEngine() : nullptr;
    if (!engine) {
        // With no engine (for example, with sound off), open fails after the buffers are made.
        // releaseStream frees them later.
        return false;
    }
    IXAudio2SourceVoice* created = nullptr;
    // The voice may play at up to twice the source rate, and it reports buffer events to
    // callback_.
    if (FAILED(engine->CreateSourceVoice(&created, &format, 0, 2.0f, &callback_, nullptr, nullptr)) || !created) {
        return false;
    }
    // The voice is created stopped. update does nothing until resume has started it.
    voice_ = created;
    return true;
}

void StreamContext::setLoopSample(s32 sample)
{
    if (sample < -1) {
        QE_FAIL("ループサンプル指定が異常");
    }
    loopSample_ = sample;
}

void StreamContext::releaseStream()
{
    if (voice_) {
        const StopWatch watch;
        // The voice is destroyed first because it may still be reading the buffers that are freed
        // next.
        voice_->DestroyVoice();
        voice_ = nullptr;
        debugPrintf("QE.XAudio2: Stream Voice Destroy. ptr(%p) time(%.3f ms)\n", static_cast<void*>(this),
                    watch.milliseconds());
    }
    for (auto& buffer : buffers_) {
        buffer.reset();
    }
    bufferSize_ = 0;
    currentBuffer_ = 0;
    keptBytes_ = 0;
    if (source_) {
        source_->release();
        source_ = nullptr;
    }
    playing_ = 0;
    endReached_ = 0;
    finished_ = 0;
    // The decoder is cleared before its memory stream goes, because the decoder reads through it.
    if (decoder_) {
        ov_clear(decoder_.get());
        decoder_.reset();
    }
    stream_.reset();
}

b32 StreamContext::pause()
{
    if (!voice_ || FAILED(voice_->Stop(0, XAUDIO2_COMMIT_NOW))) {
        return false;
    }
    // The flag changes only when the voice accepted the call. It gates update and setVolume.
    playing_ = 0;
    return true;
}

b32 StreamContext::resume()
{
    if (!voice_ || FAILED(voice_->Start(0, XAUDIO2_COMMIT_NOW))) {
        return false;
    }
    playing_ = 1;
    return true;
}

b32 StreamContext::setVolume(f32 volume)
{
    // Volume is refused while paused.
    if (!voice_ || !playing_) {
        return false;
    }
    return SUCCEEDED(voice_->SetVolume(volume, XAUDIO2_COMMIT_NOW));
}

b32 StreamContext::submit(u32 bytes, b32 endOfStream)
{
    XAUDIO2_BUFFER buffer{};
    buffer.AudioBytes = bytes;
    // XAudio2 reads the buffer until it has played it, so the next fill goes into the other
    // buffer.
    buffer.pAudioData = buffers_[currentBuffer_].get();
    buffer.pContext = this;
    buffer.Flags = endOfStream ? XAUDIO2_END_OF_STREAM : 0;
    if (FAILED(voice_->SubmitSourceBuffer(&buffer, nullptr))) {
        QE_WARNING("ストリームサウンドの更新に失敗");
        return false;
    }
    // Toggles between 0 and 1, and only on success, so a failed submit leaves the same buffer for
    // the retry.
    currentBuffer_ = (currentBuffer_ - 1) & 1;
    return true;
}

b32 StreamContext::submitOrKeep(u32 bytes, b32 endOfStream)
{
    keptBytes_ = 0;
    if (submit(bytes, endOfStream)) {
        return true;
    }
    // The filled buffer is kept as it is, and update resubmits those bytes before decoding
    // anything new.
    keptBytes_ = bytes;
    keptEndOfStream_ = endOfStream;
    return false;
}

void StreamContext::update()
{
    if (!voice_ || !playing_ || finished_) {
        return;
    }
    XAUDIO2_VOICE_STATE state{};
    voice_->GetState(&state);
    u32 queued = state.BuffersQueued;
    if (keptBytes_ > 0) {
        // A kept buffer is retried first, and only when the voice has room. Nothing new is decoded
        // until it has gone.
        if (queued >= kBufferCount || !submitOrKeep(keptBytes_, keptEndOfStream_)) {
            return;
        }
        ++queued;
    }
    if (endReached_) {
        // Finished only after the voice has played every queued buffer, not when the decoder runs
        // out.
        if (queued == 0) {
            debugPrintf("QE.XAudio2: StreamSound is Finished\n");
            playing_ = 0;
            finished_ = 1;
        }
        return;
    }
    for (; queued < kBufferCount; ++queued) {
        const u32 filled = fillPcm(buffers_[currentBuffer_].get(), bufferSize_);
        if (filled < bufferSize_) {
            if (loopSample_ != -1) {
                QE_FAIL("ループ指定時にはバッファは必ず埋まるはず");
            }
            endReached_ = 1;
            debugPrintf("QE.XAudio2: StreamSound Last Buffering\n");
            // The last, shorter piece is heard too: it ends the stream.
            if (filled > 0) {
                // When nothing is left to submit, the context finishes on a later update, once the
                // queue is empty.
                submitOrKeep(filled, true);
            }
            return;
        }
        if (!submitOrKeep(filled, loopSample_ == -1)) {
            return;
        }
    }
}

b32 StreamContext::seekToLoop()
{
    // The seek is by sample frame, not by byte.
    if (ov_pcm_seek(decoder_.get(), loopSample_) != 0) {
        debugPrintf("QE.XAudio2: Loop Seek Failed. Sample(%d)\n", loopSample_);
        return false;
    }
    debugPrintf("QE.XAudio2: Now Seek To Loop. Sample(%d)\n", loopSample_);
    return true;
}

u32 StreamContext::fillPcm(u8* buffer, u32 size)
{
    if (!buffer) {
        QE_FAIL("arg == null");
        return 0;
    }
    if (!decoder_) {
        return 0;
    }
    u32 sum = 0;
    b32 decodedSinceSeek = true;
    while (sum < size) {
        int section = 0;
        // ov_read can return fewer bytes than asked for, so the loop continues until the buffer is
        // full or the stream ends.
        const long got = ov_read(decoder_.get(), reinterpret_cast<char*>(buffer + sum), static_cast<int>(size - sum),
                                 kLittleEndian, kSixteenBit, kSigned, &section);
        if (got < 0) {
            // A damaged stream ends here rather than play noise or spin.
            debugPrintf("QE.XAudio2: StreamSound Decode Error(%ld)\n", got);
            break;
        }
        // Zero bytes means the end of the stream. Without a loop the buffer stays short; with a
        // loop the decoder seeks back and filling continues.
        if (got == 0) {
            if (loopSample_ < -1) {
                QE_FAIL("ループサンプル指定が異常");
            }
            if (loopSample_ == -1) {
                break;
            }
            // A loop point at or past the end gives nothing to play: end there.
            if (!decodedSinceSeek || !seekToLoop()) {
                break;
            }
            decodedSinceSeek = false;
            continue;
        }
        decodedSinceSeek = true;
        sum += static_cast<u32>(got);
    }
    if (sum > size) {
        QE_FAIL("要求サイズを超えて書き込まれた");
    }
    return sum;
}

}  // namespace qe::sound
