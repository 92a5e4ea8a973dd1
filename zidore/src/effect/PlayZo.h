// The game's play system: the engine's play system with the game's job
// types, and every play of the list "play/list.plt" registered under its
// number, so that game code and scripts start plays by number.
#pragma once

#include "qePlay.h"

#include <string>

class PlayZo : public qe::system::Play {
public:
    // One line of the play list as read.
    struct ListLine {
        qe::s32 number = 0;
        std::string name;
        bool syntaxError = false;  // the name was not closed by a comma
        bool numberInRange = true; // false for numbers below 0 or beyond s32
    };

    // The engine's job types, the game's job types, then the play list.
    qe::b32 init(const qe::EngineInitParams* params) override;
    // The resource root followed by "play/%04d.ply".
    std::string getPlayPath(qe::s32 number) const override;

    std::string getPlayListPath() const;
    // Registers every listed play; answers the number of lines handled.
    static qe::s32 loadPlayList(const char* path, PlayZo& plays);
    // False for a line that is skipped: empty, without a comma, or starting with one.
    static bool parseListLine(const std::string& text, ListLine& line);

private:
    // The game's own job types and their property tables.
    void registerGameJobTypes();
    void registerListedPlay(const ListLine& line);
};
