/*
 * Sets up the game's play system. After the engine's own initialisation it adds the game's job
 * types, then reads the play list line by line. Each listed play file is loaded by its number and
 * registered under that number, with the name given in the list. parseListLine splits a line into
 * number and name, and loadPlayList reports bad lines through QE_FAIL and goes on with the next.
 * getPlayPath builds the file path from the number, so the list and the files must agree on
 * numbering.
 */
#include "PlayZo.h"

#include "PlayJobTypes.h"

#include "qeDebug.h"
#include "qePack.h"
#include "qeStream.h"
#include "qeUtillity.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace qe;

b32 PlayZo::init(const EngineInitParams* params)
{
    const b32 ok = Play::init(params);
    // The game's types are in place before any play is loaded from the list.
    registerGameJobTypes();
    loadPlayList(getPlayListPath().c_str(), *this);
    // The development switch "PlayDebug" starts the game with the play
    // elements' debug shapes and panels shown.
    setDebugDisplay(hasCommandLineSwitch("PlayDebug") ? 1 : 0);
    return ok;
}

void PlayZo::registerGameJobTypes() { playjob::registerGameJobTypes(*this); }

std::string PlayZo::getPlayPath(s32 number) const
{
    char name[32];
    // Number 7 gives "play/0007.ply"; numbers above 9999 just print more digits, and the 32-byte
    // buffer holds any int.
    std::snprintf(name, sizeof(name), "play/%04d.ply", static_cast<int>(number));
    return Play::getPlayPath(number) + name;
}

std::string PlayZo::getPlayListPath() const { return Play::getPlayPath(0) + "play/list.plt"; }

bool PlayZo::parseListLine(const std::string& text, ListLine& line)
{
    const size_t numberEnd = text.find(',');
    // A line without a comma, or whose first character is a comma, is skipped altogether.
    if (numberEnd == std::string::npos || numberEnd == 0) {
        return false;
    }
    // Starts from the defaults, so a reused ListLine keeps nothing of an earlier line.
    line = ListLine{};
    // atoi's reading, with the range checked instead of overflowing.
    const std::string numberText = text.substr(0, numberEnd);
    errno = 0;
    const long long number = std::strtoll(numberText.c_str(), nullptr, 10);
    // "12,boom," reads 12. "-1,x," or "9999999999,x," leave numberInRange false and number 0. Text
    // not starting with digits reads as 0, which counts as in range.
    line.numberInRange = errno != ERANGE && number >= 0 && number <= INT_MAX;
    line.number = line.numberInRange ? static_cast<s32>(number) : 0;

    const size_t nameStart = text.find_first_not_of(" \t", numberEnd + 1);
    const size_t nameEnd = text.find(',', numberEnd + 1);
    // The name runs from the first non-blank after the first comma up to the second comma. Without
    // a second comma, or with only blanks before it, the line is marked a syntax error but still
    // answers true.
    if (nameEnd == std::string::npos || nameStart == std::string::npos || nameStart >= nameEnd) {
        line.syntaxError = true;
        return true;
    }
    line.name = text.substr(nameStart, nameEnd - nameStart);
    return true;
}

s32 PlayZo::loadPlayList(const char* path, PlayZo& plays)
{
    std::unique_ptr<StreamBase> list = openStream(path ? path : "", eStreamRead);
    if (!list) {
        QE_FAIL("エフェクトリストが取得できません");
        return 0;
    }
    s32 count = 0;
    std::string text;
    // Reads until readLine answers 0 or less.
    while (readLine(text, *list) > 0) {
        ListLine line;
        if (!parseListLine(text, line)) {
            continue;
        }
        // A syntax error is reported, but the line still loads, with an empty name.
        if (line.syntaxError) {
            QE_FAIL("play list syntax error");
        }
        if (!line.numberInRange) {
            QE_FAIL("プレイ番号が範囲外:[%s]", text.c_str());
            continue;
        }
        const std::string playPath = plays.getPlayPath(line.number);
        resource::Play* play = resource::load<resource::Play>(playPath.c_str());
        if (!play) {
            QE_FAIL("プレイのロードに失敗:%d,[%s]", static_cast<int>(line.number), playPath.c_str());
            continue;
        }
        if (plays.registerPlay(line.number, play)) {
            play->text = line.name;
        } else {
            // The same number loads the same shared resource: the first
            // registration keeps its name.
            QE_FAIL("リソース追加に失敗（ID重複？)");
        }
        // The load's own reference is released whether or not registerPlay took the play, and the
        // line is counted either way.
        play->release();
        ++count;
    }
    return count;
}
