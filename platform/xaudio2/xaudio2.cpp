/*
 * CoInitializeEx and CoUninitialize do nothing. CoCreateInstance checks its arguments, then builds
 * an engine from the installed factory, or from createFAudioEngine when none is set.
 */
#include "xaudio2.h"

#include <mutex>

namespace xaudio2 {

namespace {

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

EngineFactory& engineFactory()
{
    static EngineFactory factory;
    return factory;
}

}  // namespace

HRESULT CoInitializeEx(void*, UINT32) { return S_OK; }

void CoUninitialize() {}

HRESULT CoCreateInstance(const GUID& classId, void*, UINT32, const GUID& interfaceId, void** object)
{
    if (!object) {
        return E_INVALIDARG;
    }
    *object = nullptr;
    if (!(classId == CLSID_XAudio2)) {
        return REGDB_E_CLASSNOTREG;
    }
    if (!(interfaceId == IID_IXAudio2)) {
        return E_NOINTERFACE;
    }
    // The factory is copied under the lock and called outside it, so a factory that itself calls
    // setEngineFactory does not deadlock on the non-recursive mutex.
    EngineFactory factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = engineFactory();
    }
    IXAudio2* engine = factory ? factory() : createFAudioEngine();
    if (!engine) {
        return E_FAIL;
    }
    *object = engine;
    return S_OK;
}

void setEngineFactory(EngineFactory factory)
{
    std::lock_guard lock(factoryMutex());
    engineFactory() = std::move(factory);
}

}  // namespace xaudio2
