/*
 * Parses, formats, plays and records the replay text that qeInputReplay.h describes, all through
 * one process-wide ReplayState reached by replayState(). startReplay reads and parses a file into
 * a Player. Each call to takeReplayFrame then writes the current run's frame into the raw keyboard
 * and controller halves and steps through the runs until they run out. startRecording sets up a
 * Recorder, recordFrame folds equal consecutive frames into one run, and stopRecording formats the
 * runs and writes them through writeFileSafely. Replaying and recording are separate flags, so
 * both can be active at once.
 */
#include "qeInputReplay.h"

#include "qeDebugOutput.h"
#include "qeFile.h"
#include "qeStream.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qe::input {
namespace {

using namespace dinput;

// Must match the first non-blank, non-comment line exactly, leading spaces included; formatReplay
// writes it first.
constexpr const char* kHeader = "DovaAction input replay 1";
// Larger files are no replay a person wrote or the game recorded.
constexpr std::streamoff kMaxFileBytes = 16 << 20;
// Upper bound of one run's frame count, 5,184,000 frames. parseRun rejects larger counts and
// recordFrame starts a new run at this count, so recorded files always parse back.
constexpr u32 kMaxRunFrames = 60u * 60u * 60u * 24u;  // a day
// Replay axis values stay within ±1000, the range qeInput.h gives for the axes.
constexpr s32 kAxisLimit = 1000;
// DirectInput hat values are hundredths of a degree, so one 45-degree step is 4500 and the eight
// directions are 0..31500.
constexpr u32 kPovStep = 4500;
constexpr u32 kPovDirections = 8;

struct KeyName {
    const char* name;
    u8 code;
};
// readKey accepts these names after "key", and keyWord writes them. A code with no entry is
// written as hex and read back through readNumber.
constexpr KeyName kKeyNames[] = {
    {"A", DIK_A}, {"B", DIK_B}, {"C", DIK_C}, {"D", DIK_D}, {"E", DIK_E}, {"F", DIK_F}, {"G", DIK_G},
    {"H", DIK_H}, {"I", DIK_I}, {"J", DIK_J}, {"K", DIK_K}, {"L", DIK_L}, {"M", DIK_M}, {"N", DIK_N},
    {"O", DIK_O}, {"P", DIK_P}, {"Q", DIK_Q}, {"R", DIK_R}, {"S", DIK_S}, {"T", DIK_T}, {"U", DIK_U},
    {"V", DIK_V}, {"W", DIK_W}, {"X", DIK_X}, {"Y", DIK_Y}, {"Z", DIK_Z}, {"0", DIK_0}, {"1", DIK_1},
    {"2", DIK_2}, {"3", DIK_3}, {"4", DIK_4}, {"5", DIK_5}, {"6", DIK_6}, {"7", DIK_7}, {"8", DIK_8},
    {"9", DIK_9}, {"UP", DIK_UP}, {"DOWN", DIK_DOWN}, {"LEFT", DIK_LEFT}, {"RIGHT", DIK_RIGHT},
    {"SPACE", DIK_SPACE}, {"RETURN", DIK_RETURN}, {"ESCAPE", DIK_ESCAPE}, {"TAB", DIK_TAB},
    {"LSHIFT", DIK_LSHIFT}, {"RSHIFT", DIK_RSHIFT}, {"LCONTROL", DIK_LCONTROL}, {"RCONTROL", DIK_RCONTROL},
};
constexpr const char* kAxisNames[InputFrame::kAxisCount] = {"x", "y", "z", "rx", "ry", "rz", "slider0", "slider1"};

// A whole-word unsigned number, decimal or 0x hexadecimal, at most `limit`.
bool readNumber(const std::string& word, unsigned long limit, unsigned long& number)
{
    // Signs are refused here because std::stoul would accept a leading minus and wrap it to a
    // large value.
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    // The 0x prefix needs a digit after it; a bare "0x" is read in decimal, stops after the 0 and
    // fails the whole-word check.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    std::size_t used = 0;
    try {
        // std::stoul throws when there are no digits or the value is out of range; both cases
        // become false.
        number = std::stoul(word, &used, hex ? 16 : 10);
    } catch (...) {
        return false;
    }
    // used must cover the whole word, so "12a" is refused. Example: "0x2C" gives 44, within the
    // key limit of 255.
    return used == word.size() && number <= limit;
}

// Decimal only, and std::stol also accepts a leading + or -. number is written only on success.
bool readSigned(const std::string& word, s32 limit, s32& number)
{
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(word, &used, 10);
    } catch (...) {
        return false;
    }
    if (used != word.size() || value < -limit || value > limit) return false;
    number = static_cast<s32>(value);
    return true;
}

// Names are tried before numbers, so the word "0" matches the DIK_0 entry rather than scan code 0.
bool readKey(const std::string& word, u32& code)
{
    for (const KeyName& key : kKeyNames) {
        if (word == key.name) {
            code = key.code;
            return true;
        }
    }
    unsigned long number = 0;
    if (!readNumber(word, InputFrame::kKeyCount - 1, number)) return false;
    code = static_cast<u32>(number);
    return true;
}

// Does the inverse of readKey for writing. The first table entry with the code wins, and any other
// code becomes two-digit uppercase hex such as 0x2C, which readKey reads back.
std::string keyWord(u32 code)
{
    for (const KeyName& key : kKeyNames) {
        if (key.code == code) return key.name;
    }
    // Codes stay below 256, so the text is at most four characters plus the terminator.
    char hex[8];
    std::snprintf(hex, sizeof(hex), "0x%02X", code);
    return hex;
}

// The index is into kAxisNames, whose order matches axisField and InputFrame::axes.
bool readAxis(const std::string& word, u32& axis)
{
    for (u32 i = 0; i < InputFrame::kAxisCount; ++i) {
        if (word == kAxisNames[i]) {
            axis = i;
            return true;
        }
    }
    return false;
}

// One "word value" of a line into the frame; the reason when it is wrong.
bool readHeld(std::istringstream& words, const std::string& kind, InputFrame& frame, std::string& error)
{
    // The value word belongs to kind; the axis kind reads one more word for its amount.
    std::string value;
    if (!(words >> value)) {
        error = "\"" + kind + "\" without a value";
        return false;
    }
    if (kind == "key") {
        u32 code = 0;
        if (!readKey(value, code)) error = "unknown key \"" + value + "\"";
        else frame.keys[code] = true;
    } else if (kind == "button") {
        unsigned long button = 0;
        if (!readNumber(value, InputFrame::kButtonCount - 1, button)) error = "button \"" + value + "\" outside 0..127";
        else frame.buttons[button] = true;
    } else if (kind == "pov") {
        unsigned long degrees = 0;
        // Example: "90" passes both checks and is stored as 9000 hundredths, while "100" fails the
        // step check.
        if (!readNumber(value, 315, degrees) || degrees % 45 != 0) error = "pov \"" + value + "\" is no step of 45";
        else frame.pov = static_cast<u32>(degrees) * 100;
    } else if (kind == "axis") {
        u32 axis = 0;
        std::string amount;
        if (!readAxis(value, axis)) error = "unknown axis \"" + value + "\"";
        else if (!(words >> amount) || !readSigned(amount, kAxisLimit, frame.axes[axis])) {
            error = "axis " + value + " needs a value in -1000..1000";
        }
    } else {
        error = "unknown word \"" + kind + "\"";
    }
    // Success is judged by error staying empty, so error must arrive empty.
    return error.empty();
}

// A line is its frame count followed by any number of word and value pairs; the first bad pair
// ends parsing with its reason. A count of 0 is refused, so every run plays at least one frame.
bool parseRun(const std::string& line, InputRun& run, std::string& error)
{
    std::istringstream words(line);
    std::string count;
    words >> count;
    unsigned long frames = 0;
    if (!readNumber(count, kMaxRunFrames, frames) || frames == 0) {
        error = "\"" + count + "\" is no frame count";
        return false;
    }
    run.frames = static_cast<u32>(frames);
    std::string kind;
    // A word repeated on one line adds to the held keys and buttons, but overwrites the pov and an
    // axis.
    while (words >> kind) {
        if (!readHeld(words, kind, run.input, error)) return false;
    }
    return true;
}

// Everything from the first '#' is dropped, then trailing spaces, tabs and carriage returns, so
// files with CRLF line ends parse.
std::string withoutComment(const std::string& line)
{
    std::string text = line.substr(0, line.find('#'));
    const std::size_t end = text.find_last_not_of(" \t\r");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Writes held keys in scan-code order, buttons in number order, the hat in degrees unless it is
// centred, and only nonzero axes. Zero axes are the parse default, so the line reads back to the
// same frame.
std::string formatRun(const InputRun& run)
{
    std::string line = std::to_string(run.frames);
    const InputFrame& input = run.input;
    for (u32 code = 0; code < InputFrame::kKeyCount; ++code) {
        if (input.keys[code]) line += " key " + keyWord(code);
    }
    for (u32 button = 0; button < InputFrame::kButtonCount; ++button) {
        if (input.buttons[button]) line += " button " + std::to_string(button);
    }
    if (input.pov != InputFrame::kPovCentred) line += " pov " + std::to_string(input.pov / 100);
    for (u32 axis = 0; axis < InputFrame::kAxisCount; ++axis) {
        if (input.axes[axis] != 0) {
            line += std::string(" axis ") + kAxisNames[axis] + " " + std::to_string(input.axes[axis]);
        }
    }
    return line + "\n";
}

// The file is opened at its end so tellg gives the size, and binary mode leaves a \r for
// withoutComment to strip. A file that cannot be opened, or one over kMaxFileBytes, returns false.
bool readTextFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || size > kMaxFileBytes) return false;
    text.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    return static_cast<bool>(file.read(text.data(), size));
}

// The device halves <-> a frame. Axes and the hat keep DirectInput's ranges.
template <class Joy>
auto* axisField(Joy& joy, u32 axis)
{
    // The pointers follow the order of kAxisNames, and decltype makes them const when Joy is
    // const, so readFrame and writeFrame share this table. axis must be below kAxisCount.
    decltype(&joy.lX) const fields[InputFrame::kAxisCount] = {&joy.lX,  &joy.lY,  &joy.lZ,           &joy.lRx,
                                                  &joy.lRy, &joy.lRz, &joy.rglSlider[0], &joy.rglSlider[1]};
    return fields[axis];
}

// Fills the halves the way a poll would: 0x80 marks a held key or button, the whole controller
// state is first zeroed, every hat is centred, and then the first hat takes the frame's value.
void writeFrame(const InputFrame& input, u8 (&keys)[256], DIJOYSTATE2& joy)
{
    for (u32 code = 0; code < InputFrame::kKeyCount; ++code) keys[code] = input.keys[code] ? 0x80 : 0;
    joy = {};
    for (u32 button = 0; button < InputFrame::kButtonCount; ++button) {
        joy.rgbButtons[button] = input.buttons[button] ? 0x80 : 0;
    }
    for (DWORD& pov : joy.rgdwPOV) pov = POV_CENTERED;
    joy.rgdwPOV[0] = input.pov;
    for (u32 axis = 0; axis < InputFrame::kAxisCount; ++axis) *axisField(joy, axis) = input.axes[axis];
}

InputFrame readFrame(const u8 (&keys)[256], const DIJOYSTATE2& joy)
{
    InputFrame input;
    // A key counts as held by its 0x80 bit alone, a button by any nonzero byte.
    for (u32 code = 0; code < InputFrame::kKeyCount; ++code) input.keys[code] = (keys[code] & 0x80) != 0;
    for (u32 button = 0; button < InputFrame::kButtonCount; ++button) {
        input.buttons[button] = joy.rgbButtons[button] != 0;
    }
    // Only a hat direction is kept; a hat at rest or between steps is centred.
    const DWORD pov = joy.rgdwPOV[0];
    // Example: 9000 is step 2 and is kept. 1000 is not a multiple of 4500, and 36000 is step 8;
    // both become centred.
    input.pov = pov % kPovStep == 0 && pov / kPovStep < kPovDirections ? pov : InputFrame::kPovCentred;
    for (u32 axis = 0; axis < InputFrame::kAxisCount; ++axis) {
        // Clamping keeps a recorded axis within what readSigned accepts, so the written file
        // parses back.
        input.axes[axis] = std::clamp<s32>(*axisField(joy, axis), -kAxisLimit, kAxisLimit);
    }
    return input;
}

// Playback position: runs[run] is the current run, frameInRun counts the frames of it already
// given, and played is the total for the end message.
struct Player {
    std::string path;
    std::vector<InputRun> runs;
    std::size_t run = 0;
    u32 frameInRun = 0;
    u32 played = 0;
};

// Holds the runs collected since startRecording; stopRecording writes them to path.
struct Recorder {
    std::string path;
    std::vector<InputRun> runs;
};

// Replay and recording are separate, so both can be active.
struct ReplayState {
    bool replaying = false;
    Player player;
    bool recording = false;
    Recorder recorder;
};

ReplayState& replayState()
{
    // A function-local static, constructed on first use.
    static ReplayState instance;
    return instance;
}

}  // namespace

// Lines are counted from 1, including blank and comment lines, for the error text. runs is
// replaced only on success, so a failed parse leaves it as it was.
bool parseReplay(const std::string& text, std::vector<InputRun>& runs, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool headerSeen = false;
    std::vector<InputRun> parsed;
    while (std::getline(lines, line)) {
        ++number;
        const std::string content = withoutComment(line);
        // Blank and comment-only lines are skipped anywhere, before the header too.
        if (content.find_first_not_of(" \t") == std::string::npos) continue;
        if (!headerSeen) {
            if (content != kHeader) {
                error = "line " + std::to_string(number) + ": the first line is not \"" + kHeader + "\"";
                return false;
            }
            headerSeen = true;
            continue;
        }
        InputRun run;
        if (!parseRun(content, run, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        parsed.push_back(run);
    }
    // Reaching here without a header means every line was blank or a comment. A header alone is a
    // valid replay with no runs.
    if (!headerSeen) {
        error = "empty";
        return false;
    }
    runs = std::move(parsed);
    return true;
}

// The output parses back through parseReplay, which ignores the comment line.
std::string formatReplay(const std::vector<InputRun>& runs)
{
    std::string text = std::string(kHeader) + "\n";
    text += "# frames, then what they hold: key NAME, button N, pov DEGREES, axis NAME VALUE\n";
    for (const InputRun& run : runs) text += formatRun(run);
    return text;
}

b32 startReplay(const char* path)
{
    // Any running replay stops first, so a failed start leaves live input.
    stopReplay();
    const std::string file = path ? path : "";
    std::string text;
    if (!readTextFile(file, text)) {
        debugPrintf("input replay: cannot read \"%s\"; live input\n", file.c_str());
        return false;
    }
    Player player;
    std::string error;
    if (!parseReplay(text, player.runs, error)) {
        debugPrintf("input replay: \"%s\" %s; live input\n", file.c_str(), error.c_str());
        return false;
    }
    u64 frames = 0;
    for (const InputRun& run : player.runs) frames += run.frames;
    debugPrintf("input replay: \"%s\", %llu frames\n", file.c_str(), static_cast<unsigned long long>(frames));
    player.path = file;
    ReplayState& s = replayState();
    s.player = std::move(player);
    // A file with a header but no runs returns true yet does not replay.
    s.replaying = !s.player.runs.empty();
    return true;
}

void stopReplay()
{
    ReplayState& s = replayState();
    s.replaying = false;
    s.player = Player();
}

b32 isReplaying() { return replayState().replaying; }

// Returns false without touching the halves when no replay runs. The end is noticed on the call
// after the last frame; that call stops the replay and returns false, so that poll uses live
// input.
bool takeReplayFrame(u8 (&keys)[256], DIJOYSTATE2& joy)
{
    ReplayState& s = replayState();
    if (!s.replaying) return false;
    Player& player = s.player;
    if (player.run >= player.runs.size()) {
        debugPrintf("input replay: \"%s\" ended after %u frames; live input\n", player.path.c_str(), player.played);
        stopReplay();
        return false;
    }
    writeFrame(player.runs[player.run].input, keys, joy);
    ++player.played;
    // Example: a run of 3 frames gives its input on three calls, and the third call makes
    // frameInRun 3 and moves on to the next run.
    if (++player.frameInRun >= player.runs[player.run].frames) {
        ++player.run;
        player.frameInRun = 0;
    }
    return true;
}

// Starting again discards any runs that stopRecording has not yet written.
b32 startRecording(const char* path)
{
    ReplayState& s = replayState();
    if (!path || !*path) {
        debugPrintf("input record: no file named\n");
        return false;
    }
    s.recording = true;
    s.recorder = Recorder{path, {}};
    return true;
}

b32 isRecording() { return replayState().recording; }

// Does nothing unless recording. Example: three polls with equal input followed by one change give
// runs of 3 and 1.
void recordFrame(const u8 (&keys)[256], const DIJOYSTATE2& joy)
{
    ReplayState& s = replayState();
    if (!s.recording) return;
    const InputFrame input = readFrame(keys, joy);
    std::vector<InputRun>& runs = s.recorder.runs;
    // InputFrame's defaulted == compares keys, buttons, pov and axes. A run already at
    // kMaxRunFrames starts a new one, so the count stays parseable.
    if (!runs.empty() && runs.back().input == input && runs.back().frames < kMaxRunFrames) {
        ++runs.back().frames;
    } else {
        runs.push_back(InputRun{1, input});
    }
}

// Returns false when not recording. The recorder is moved out and reset before writing, so the
// recording is over even if the write fails.
b32 stopRecording()
{
    ReplayState& s = replayState();
    if (!s.recording) return false;
    s.recording = false;
    Recorder recorder = std::move(s.recorder);
    s.recorder = Recorder();
    const std::string text = formatReplay(recorder.runs);
    const b32 written = writeFileSafely(recorder.path, [&text](StreamBase& stream) {
        return stream.writeExact(text.data(), text.size());
    });
    // The sum uses 64 bits because many runs of up to kMaxRunFrames can exceed u32.
    u64 frames = 0;
    for (const InputRun& run : recorder.runs) frames += run.frames;
    if (written) {
        debugPrintf("input record: \"%s\", %llu frames\n", recorder.path.c_str(),
                    static_cast<unsigned long long>(frames));
    } else {
        debugPrintf("input record: cannot write \"%s\"\n", recorder.path.c_str());
    }
    return written;
}

}  // namespace qe::input
