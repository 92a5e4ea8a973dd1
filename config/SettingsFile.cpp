/*
 * Reads and writes the game's plain-text settings files line by line. Each line goes through
 * splitSettingsLine, and its key is matched exactly against a fixed table: the render rows reached
 * through member pointers, the action names, or the 196-entry input-name table used for control
 * bindings. Readers leave a field untouched when the file or its key is absent, and a key repeated
 * later in the file wins. Writers open with "w", so the old contents are replaced, and report
 * failure through finishWriting.
 */
#include "SettingsFile.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>

namespace tolvik {

// The position in this array is the action index of ControlIndexes, so reading and writing both
// pair indexes[i] with kActionNames[i].
const std::array<const char*, kActionCount> kActionNames = {
    "Attack", "Jump", "Bullet", "SkillChange", "Special", "Pause", "Up", "Right", "Down", "Left",
};

namespace {

struct KeyEntry {
    const char* name;
    int code;
};

// Keyboard entries in the order of the DirectInput header: the 144 primary
// names by rising code, then the 16 alternative names of keys already listed.
constexpr KeyEntry kKeys[] = {
    {"ESCAPE", 0x01}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05}, {"5", 0x06},
    {"6", 0x07}, {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"0", 0x0B}, {"MINUS", 0x0C},
    {"EQUALS", 0x0D}, {"BACK", 0x0E}, {"TAB", 0x0F}, {"Q", 0x10}, {"W", 0x11}, {"E", 0x12},
    {"R", 0x13}, {"T", 0x14}, {"Y", 0x15}, {"U", 0x16}, {"I", 0x17}, {"O", 0x18}, {"P", 0x19},
    {"LBRACKET", 0x1A}, {"RBRACKET", 0x1B}, {"RETURN", 0x1C}, {"LCONTROL", 0x1D}, {"A", 0x1E},
    {"S", 0x1F}, {"D", 0x20}, {"F", 0x21}, {"G", 0x22}, {"H", 0x23}, {"J", 0x24}, {"K", 0x25},
    {"L", 0x26}, {"SEMICOLON", 0x27}, {"APOSTROPHE", 0x28}, {"GRAVE", 0x29}, {"LSHIFT", 0x2A},
    {"BACKSLASH", 0x2B}, {"Z", 0x2C}, {"X", 0x2D}, {"C", 0x2E}, {"V", 0x2F}, {"B", 0x30},
    {"N", 0x31}, {"M", 0x32}, {"COMMA", 0x33}, {"PERIOD", 0x34}, {"SLASH", 0x35},
    {"RSHIFT", 0x36}, {"MULTIPLY", 0x37}, {"LMENU", 0x38}, {"SPACE", 0x39}, {"CAPITAL", 0x3A},
    {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40},
    {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"NUMLOCK", 0x45}, {"SCROLL", 0x46},
    {"NUMPAD7", 0x47}, {"NUMPAD8", 0x48}, {"NUMPAD9", 0x49}, {"SUBTRACT", 0x4A},
    {"NUMPAD4", 0x4B}, {"NUMPAD5", 0x4C}, {"NUMPAD6", 0x4D}, {"ADD", 0x4E}, {"NUMPAD1", 0x4F},
    {"NUMPAD2", 0x50}, {"NUMPAD3", 0x51}, {"NUMPAD0", 0x52}, {"DECIMAL", 0x53},
    {"OEM_102", 0x56}, {"F11", 0x57}, {"F12", 0x58}, {"F13", 0x64}, {"F14", 0x65},
    {"F15", 0x66}, {"KANA", 0x70}, {"ABNT_C1", 0x73}, {"CONVERT", 0x79}, {"NOCONVERT", 0x7B},
    {"YEN", 0x7D}, {"ABNT_C2", 0x7E}, {"NUMPADEQUALS", 0x8D}, {"PREVTRACK", 0x90}, {"AT", 0x91},
    {"COLON", 0x92}, {"UNDERLINE", 0x93}, {"KANJI", 0x94}, {"STOP", 0x95}, {"AX", 0x96},
    {"UNLABELED", 0x97}, {"NEXTTRACK", 0x99}, {"NUMPADENTER", 0x9C}, {"RCONTROL", 0x9D},
    {"MUTE", 0xA0}, {"CALCULATOR", 0xA1}, {"PLAYPAUSE", 0xA2}, {"MEDIASTOP", 0xA4},
    {"VOLUMEDOWN", 0xAE}, {"VOLUMEUP", 0xB0}, {"WEBHOME", 0xB2}, {"NUMPADCOMMA", 0xB3},
    {"DIVIDE", 0xB5}, {"SYSRQ", 0xB7}, {"RMENU", 0xB8}, {"PAUSE", 0xC5}, {"HOME", 0xC7},
    {"UP", 0xC8}, {"PRIOR", 0xC9}, {"LEFT", 0xCB}, {"RIGHT", 0xCD}, {"END", 0xCF},
    {"DOWN", 0xD0}, {"NEXT", 0xD1}, {"INSERT", 0xD2}, {"DELETE", 0xD3}, {"LWIN", 0xDB},
    {"RWIN", 0xDC}, {"APPS", 0xDD}, {"POWER", 0xDE}, {"SLEEP", 0xDF}, {"WAKE", 0xE3},
    {"WEBSEARCH", 0xE5}, {"WEBFAVORITES", 0xE6}, {"WEBREFRESH", 0xE7}, {"WEBSTOP", 0xE8},
    {"WEBFORWARD", 0xE9}, {"WEBBACK", 0xEA}, {"MYCOMPUTER", 0xEB}, {"MAIL", 0xEC},
    {"MEDIASELECT", 0xED},
    // Alternative names.
    {"BACKSPACE", 0x0E}, {"NUMPADSTAR", 0x37}, {"LALT", 0x38}, {"CAPSLOCK", 0x3A},
    {"NUMPADMINUS", 0x4A}, {"NUMPADPLUS", 0x4E}, {"NUMPADPERIOD", 0x53}, {"NUMPADSLASH", 0xB5},
    {"RALT", 0xB8}, {"UPARROW", 0xC8}, {"PGUP", 0xC9}, {"LEFTARROW", 0xCB},
    {"RIGHTARROW", 0xCD}, {"DOWNARROW", 0xD0}, {"PGDN", 0xD1}, {"CIRCUMFLEX", 0x90},
};
// Ties the table length to the index layout: 160 rows fill entries 36..195, so inputName and
// inputKeyCode stay inside kKeys for every entry they accept.
static_assert(std::size(kKeys) == kInputNameCount - kFirstKeyEntry);

// Entries 0..31 use these names and entries 32..35 use the hat names, so "Btn7" is entry 7 and
// "PovDown" is entry 34.
constexpr const char* kButtonNames[32] = {
    "Btn0", "Btn1", "Btn2", "Btn3", "Btn4", "Btn5", "Btn6", "Btn7", "Btn8", "Btn9", "Btn10",
    "Btn11", "Btn12", "Btn13", "Btn14", "Btn15", "Btn16", "Btn17", "Btn18", "Btn19", "Btn20",
    "Btn21", "Btn22", "Btn23", "Btn24", "Btn25", "Btn26", "Btn27", "Btn28", "Btn29", "Btn30",
    "Btn31",
};
constexpr const char* kHatNames[4] = {"PovUp", "PovRight", "PovDown", "PovLeft"};

// Lines are read as by a 512-character line buffer: a longer line goes on
// as the next line.
constexpr int kLineBufferSize = 512;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr openFile(const std::string& path, const char* mode)
{
    return FilePtr(std::fopen(path.c_str(), mode));
}

// Closes a written file; false when anything failed to reach it.
bool finishWriting(FilePtr file)
{
    // The pointer is released so that fclose runs exactly once, here, and not again in the
    // deleter.
    std::FILE* raw = file.release();
    // The error flag must be read before closing, because the stream cannot be queried after
    // fclose. The final flush inside fclose can still fail, so both results count.
    const bool written = std::ferror(raw) == 0;
    return std::fclose(raw) == 0 && written;
}

template <class Apply>
void forEachLine(std::FILE* file, Apply apply)
{
    // fgets keeps at most 511 characters plus the terminator, including the newline. The rest of a
    // longer line comes back from the next call and is split as a line of its own.
    char buffer[kLineBufferSize];
    while (std::fgets(buffer, sizeof buffer, file)) {
        apply(splitSettingsLine(buffer));
    }
}

// Only the exact lowercase text counts, so "TRUE", "1" or "yes" all read as false.
bool isTrue(const std::string& value)
{
    return value == "true";
}

const char* boolText(int32_t value)
{
    return value != 0 ? "true" : "false";
}

// field points to a member, so one table drives both reading and writing. isBool chooses
// true/false text over a plain integer.
struct RenderKey {
    const char* key;
    int32_t RenderSettings::*field;
    bool isBool;
};

// The non-boolean rows sit at both ends: ResolutionW and ResolutionH first, Star and SSAO last.
// This lets writeRenderIni write those four itself and loop over the isBool rows while keeping
// file order.
constexpr RenderKey kRenderKeys[] = {
    {"ResolutionW", &RenderSettings::ResolutionW, false},
    {"ResolutionH", &RenderSettings::ResolutionH, false},
    {"FullScreen", &RenderSettings::FullScreen, true},
    {"Shadow", &RenderSettings::Shadow, true},
    {"Water", &RenderSettings::Water, true},
    {"EnvEffect", &RenderSettings::EnvEffect, true},
    {"Glare", &RenderSettings::Glare, true},
    {"HDR", &RenderSettings::HDR, true},
    {"SM30", &RenderSettings::SM30, true},
    {"ManyLight", &RenderSettings::ManyLight, true},
    {"ManyShadow", &RenderSettings::ManyShadow, true},
    {"DispFPS", &RenderSettings::DispFPS, true},
    {"DisableAero", &RenderSettings::DisableAero, true},
    {"SMAA", &RenderSettings::SMAA, true},
    {"DOF", &RenderSettings::DOF, true},
    {"Star", &RenderSettings::Star, false},
    {"SSAO", &RenderSettings::SSAO, false},
};

bool isBlankChar(char c)
{
    // The cast to unsigned char is needed because passing a negative char to isspace is undefined.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view text)
{
    // Besides spaces, this strips the newline and any carriage return that fgets leaves at the end
    // of a line.
    while (!text.empty() && isBlankChar(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlankChar(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

const char* inputName(int entry)
{
    // Layout: 0..31 are buttons, 32..35 are hat directions, and kFirstKeyEntry (36) up to 195 are
    // keys, so entry 33 gives kHatNames[1].
    if (entry < 0 || entry >= kInputNameCount) {
        return nullptr;
    }
    if (entry < 32) {
        return kButtonNames[entry];
    }
    if (entry < kFirstKeyEntry) {
        return kHatNames[entry - 32];
    }
    return kKeys[entry - kFirstKeyEntry].name;
}

int inputKeyCode(int entry)
{
    // Buttons and hats have no key code and give 0, the same as an entry out of range.
    if (entry < kFirstKeyEntry || entry >= kInputNameCount) {
        return 0;
    }
    return kKeys[entry - kFirstKeyEntry].code;
}

int findInputName(std::string_view name)
{
    // Linear search in table order, exact and case-sensitive. "PGUP" finds its own entry, not the
    // one of "PRIOR", even though both share a code. An empty value matches nothing and gives
    // kNoEntry.
    for (int entry = 0; entry < kInputNameCount; ++entry) {
        if (name == inputName(entry)) {
            return entry;
        }
    }
    return kNoEntry;
}

SettingsLine splitSettingsLine(std::string_view line)
{
    SettingsLine result;
    // Example: "Shadow = true\r\n" has its first blank at 6, giving key "Shadow". Its last blank
    // is at 8, so " true\r\n" trims to "true". "Attack = \n" gives an empty value.
    const size_t firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos) {
        // With no space at all, the key stays empty and so matches no table key.
        result.value = trim(line);
        return result;
    }
    result.key = line.substr(0, firstBlank);
    result.value = trim(line.substr(line.rfind(' ')));
    return result;
}

int parseIntegerValue(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && isBlankChar(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // Once the value passes INT_MAX, further digits are dropped, so the long long cannot
        // overflow and the clamp below saturates. For example, "99999999999" gives INT_MAX, "-12x"
        // gives -12, and "" gives 0.
        if (value <= INT_MAX) {
            value = value * 10 + (text[pos] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

void readRenderIni(const std::string& path, RenderSettings& settings)
{
    const FilePtr file = openFile(path, "r");
    // A missing file leaves every field of settings as the caller had it.
    if (!file) {
        return;
    }
    forEachLine(file.get(), [&](const SettingsLine& line) {
        for (const RenderKey& key : kRenderKeys) {
            if (line.key == key.key) {
                // The loop does not stop at a match, so a key repeated in the file is assigned
                // each time and the last line wins.
                settings.*key.field = key.isBool ? (isTrue(line.value) ? 1 : 0) : parseIntegerValue(line.value);
            }
        }
    });
}

// The game clamps quality levels this way when it reads them.
int32_t clampQuality(int32_t value)
{
    // Example: -5 gives 0, 1 gives 1, and 7 gives 2.
    if (value < 1) {
        return 0;
    }
    return value > 1 ? 2 : 1;
}

void parseResolutionText(std::string_view text, int& width, int& height)
{
    // The last '*' is used, so anything before it, including another '*', belongs to the width
    // text. Each side is parsed only up to its first non-digit.
    const size_t star = text.rfind('*');
    if (star == std::string_view::npos) {
        width = parseIntegerValue(text);
        height = 0;
        return;
    }
    width = parseIntegerValue(text.substr(0, star));
    height = parseIntegerValue(text.substr(star + 1));
}

bool writeRenderIni(const std::string& path, std::string_view resolutionText, const RenderSettings& values)
{
    FilePtr file = openFile(path, "w");
    if (!file) {
        return false;
    }
    int width = 0;
    int height = 0;
    // The resolution comes only from the text; values.ResolutionW and values.ResolutionH are not
    // written.
    parseResolutionText(resolutionText, width, height);
    std::FILE* out = file.get();
    std::fprintf(out, "ResolutionW = %d\n", width);
    std::fprintf(out, "ResolutionH = %d\n", height);
    // Writes the 13 boolean rows in table order.
    for (const RenderKey& key : kRenderKeys) {
        if (key.isBool) {
            std::fprintf(out, "%s = %s\n", key.key, boolText(values.*key.field));
        }
    }
    std::fprintf(out, "Star = %d\n", clampQuality(values.Star));
    std::fprintf(out, "SSAO = %d\n", clampQuality(values.SSAO));
    return finishWriting(std::move(file));
}

bool readControlIni(const std::string& path, ControlIndexes& indexes)
{
    const FilePtr file = openFile(path, "r");
    if (!file) {
        return false;
    }
    forEachLine(file.get(), [&](const SettingsLine& line) {
        for (int action = 0; action < kActionCount; ++action) {
            if (line.key == kActionNames[action]) {
                // An unknown or empty name stores kNoEntry. Actions with no line in the file keep
                // their previous index.
                indexes[action] = findInputName(line.value);
            }
        }
    });
    // Returns true whenever the file opened, even if no line matched.
    return true;
}

bool writeControlIni(const std::string& path, const ControlIndexes& indexes)
{
    FilePtr file = openFile(path, "w");
    if (!file) {
        return false;
    }
    for (int action = 0; action < kActionCount; ++action) {
        // An index outside 0..195 makes inputName return null, so the line is written with an
        // empty value.
        const char* name = inputName(indexes[action]);
        std::fprintf(file.get(), "%s = %s\n", kActionNames[action], name ? name : "");
    }
    return finishWriting(std::move(file));
}

bool readAlwaysConfig(const std::string& path)
{
    const FilePtr file = openFile(path, "r");
    // Defaults to true when the file is missing or the key never appears.
    bool alwaysConfig = true;
    if (!file) {
        return alwaysConfig;
    }
    forEachLine(file.get(), [&](const SettingsLine& line) {
        if (line.key == "AlwaysConfig") {
            // The last AlwaysConfig line wins; any value other than "true" gives false.
            alwaysConfig = isTrue(line.value);
        }
    });
    return alwaysConfig;
}

bool writeAlwaysConfig(const std::string& path, bool alwaysConfig)
{
    FilePtr file = openFile(path, "w");
    if (!file) {
        return false;
    }
    std::fprintf(file.get(), "AlwaysConfig = %s\n", alwaysConfig ? "true" : "false");
    return finishWriting(std::move(file));
}

}  // namespace tolvik
