// libFuzzer target: the input is one ".se" sound-effect file. A source is
// made only from a header that fits the bytes present; all its data is read.
#include "SoundZo.h"
#include "fuzzSoundFiles.h"
#include "qeDebug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qe::diag::Capture quiet;
    if (!fuzzsound::writeFile("sound/SE/data/input.se", data, size)) {
        return 0;
    }
    qe::sound::SourceSE* source = SoundZo::loadSE(fuzzsound::root() + "sound/SE/input.wav");
    if (source) {
        volatile uint8_t sum = 0;
        for (qe::u32 i = 0; i < source->size; ++i) {
            sum = static_cast<uint8_t>(sum + source->data[i]);
        }
        source->release();
    }
    return 0;
}
