// Recorded input: the keyboard and the first controller, frame by frame, as a
// text a person can read and edit. A replay stands in for the devices at the
// poll, so every reader of the input sees its presses; a recording keeps what
// the polls saw and is written when it stops.
//
// The text: a first line "DovaAction input replay 1", then one line per run
// of frames with the same input: the number of frames, then what is held in
// them, each as a word and its value:
//   key NAME        a key by name (A..Z, 0..9, UP, DOWN, LEFT, RIGHT, SPACE,
//                   RETURN, ESCAPE, TAB, LSHIFT, RSHIFT, LCONTROL, RCONTROL)
//                   or by its scan code (0x2C)
//   button N        a controller button, 0..127
//   pov DEGREES     the first hat, 0..315 in steps of 45 (0 up, 90 right)
//   axis NAME VALUE x, y, z, rx, ry, rz, slider0, slider1 in -1000..1000
// A line with the count alone holds nothing. '#' starts a comment.
#pragma once

#include "dinput.h"
#include "qeTypes.h"

#include <bitset>
#include <string>
#include <vector>

namespace qe::input {

// What the devices hold in one frame (small: a recording keeps one a change).
struct InputFrame {
    static constexpr u32 kKeyCount = 256;
    static constexpr u32 kButtonCount = 128;
    static constexpr u32 kAxisCount = 8;
    static constexpr u32 kPovCentred = 0xFFFFFFFFu;

    std::bitset<kKeyCount> keys;
    std::bitset<kButtonCount> buttons;
    u32 pov = kPovCentred;  // hundredths of a degree
    s32 axes[kAxisCount] = {};  // x, y, z, rx, ry, rz, slider 0, slider 1

    bool operator==(const InputFrame&) const = default;
};

// A run of equal frames.
struct InputRun {
    u32 frames = 0;
    InputFrame input;
};

// The runs of a replay text; false with the reason (and its line) when the
// text is no replay. Runs of equal input stay as written.
bool parseReplay(const std::string& text, std::vector<InputRun>& runs, std::string& error);
std::string formatReplay(const std::vector<InputRun>& runs);

// Plays the file from the next poll on. A file that cannot be read or is no
// replay is reported once in the log and live input stays; false then.
// When its frames run out the log says so once and live input comes back.
b32 startReplay(const char* path);
void stopReplay();
b32 isReplaying();

// Keeps every poll's input from now on; stopRecording writes it to the path
// (beside, then renamed). The input's term stops a running recording.
b32 startRecording(const char* path);
b32 stopRecording();
b32 isRecording();

// For the poll: the replay's next frame into the device halves (false, halves
// untouched, when no replay runs), and the frame the poll ends with into the
// recording.
bool takeReplayFrame(u8 (&keys)[256], dinput::DIJOYSTATE2& joy);
void recordFrame(const u8 (&keys)[256], const dinput::DIJOYSTATE2& joy);

}  // namespace qe::input
