// Writes a seed for the input-replay fuzz target: a short recording made the
// way the game makes one (each frame's devices through the recorder, the file
// written when the recording stops), holding keys, controller buttons, the
// hat and the sticks. The file is read back and must give the same runs.
//   replayseed OUTPUT
#include "qeInputReplay.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

using qe::input::InputRun;

// Frames held alike: keys by scan code, one controller button (-1: none),
// the hat in hundredths of a degree and the left stick.
struct Hold {
    qe::u32 frames;
    std::initializer_list<dinput::BYTE> keys;
    int button;
    dinput::DWORD pov;
    dinput::LONG x;
    dinput::LONG y;
};

constexpr dinput::DWORD kCentred = 0xFFFFFFFFu;

void record(const Hold& hold)
{
    for (qe::u32 frame = 0; frame < hold.frames; ++frame) {
        qe::u8 keys[256] = {};
        for (const dinput::BYTE key : hold.keys) keys[key] = 0x80;
        dinput::DIJOYSTATE2 joy{};
        for (dinput::DWORD& pov : joy.rgdwPOV) pov = kCentred;
        joy.rgdwPOV[0] = hold.pov;
        if (hold.button >= 0) joy.rgbButtons[hold.button] = 0x80;
        joy.lX = hold.x;
        joy.lY = hold.y;
        qe::input::recordFrame(keys, joy);
    }
}

std::string readText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: replayseed OUTPUT\n");
        return 2;
    }
    const Hold holds[] = {
        {30, {}, -1, kCentred, 0, 0},
        {12, {dinput::DIK_UP}, -1, kCentred, 0, -1000},
        {3, {dinput::DIK_UP, dinput::DIK_Z}, 2, kCentred, 0, -1000},
        {8, {dinput::DIK_RIGHT}, -1, 9000, 700, 0},
        {2, {dinput::DIK_X, dinput::DIK_LSHIFT}, 0, 13500, 500, 500},
        {20, {dinput::DIK_SPACE}, 7, kCentred, -1000, 250},
        {1, {dinput::DIK_ESCAPE, dinput::DIK_RETURN}, 127, 31500, 0, 0},
        {5, {}, -1, kCentred, 0, 0},
    };
    if (!qe::input::startRecording(argv[1])) return 1;
    for (const Hold& hold : holds) record(hold);
    if (!qe::input::stopRecording()) return 1;

    std::vector<InputRun> runs;
    std::string error;
    bool same = qe::input::parseReplay(readText(argv[1]), runs, error) && runs.size() == std::size(holds);
    for (std::size_t i = 0; same && i < runs.size(); ++i) same = runs[i].frames == holds[i].frames;
    if (!same) {
        std::fprintf(stderr, "replayseed: %s does not read back as recorded %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
