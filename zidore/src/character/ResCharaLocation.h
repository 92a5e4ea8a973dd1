// ResCharaLocation: a character location file (".clt"), the characters of a
// stage area: for each one a row of the character type table, a position, a
// facing angle, an enemy's action range, an item to drop, a unique flag and
// an optional script beside the file. Also the character type table itself
// (names and the shared resources of each row); the factories that make the
// characters live with the character system.
#pragma once

#include "qeMath.h"
#include "qeResource.h"

#include <string>
#include <vector>

struct CharaLocationEntry {
    qe::s32 type = -1;  // row of the character type table; a file holds only 0..22
    qe::math::Vector3 position{0.0f, 0.0f, 0.0f};
    qe::f32 actionRange = 300.0f;
    qe::f32 yAngle = 0.0f;  // radians
    qe::s32 reserved = -1;
    qe::s32 dropType = -1;  // -1 none, 0 small heal, 1 large heal, 2 skill point extension
    qe::b32 unique = 0;
    qe::b32 destroyed = 0;  // never stored in the file
    std::string scriptPath;  // full path; empty: none
};

class ResCharaLocation : public qe::resource::ResourceT<ResCharaLocation> {
public:
    static constexpr const char* Extension = "clt";
    static constexpr const char* TypeName = "ResCharaLocation";
    static constexpr qe::u32 kVersion = 2;
    static constexpr qe::b32 kHeaderless = false;

    static constexpr qe::u32 kLocationHeaderSize = 116;
    static constexpr qe::u32 kEntrySize = 172;
    static constexpr qe::f32 kDefaultDeathFloorY = -10000.0f;

    qe::b32 load(qe::StreamBase& stream, const qe::u8* header) override;
    qe::b32 save(qe::StreamBase& stream) override;

    // Clears every entry's destroyed flag; the entry count.
    qe::s32 resetDestroyedFlags();

    std::vector<CharaLocationEntry> entries;
    qe::b32 deathFloor = 0;
    qe::f32 deathFloorY = kDefaultDeathFloorY;
};

// ---------------------------------------------------------------- character type table

struct CharaTypeRow {
    const char* name;       // shown by the tools and in the log
    const char* className;  // the class the row's factory makes
    const char* model;      // paths below the resource root; null: none
    const char* motionPack;
    const char* script;
};

constexpr qe::s32 kCharaTypeCount = 23;

// Null for a row outside 0..22.
const CharaTypeRow* getCharaTypeRow(qe::s32 type);
// The row's name; "?" outside the table.
const char* getCharaTypeName(qe::s32 type);

// A stored script reference: a path below the location file's folder
// ("sub/x.bnt"). False for a name that would leave it ("..", absolute and
// drive paths).
bool isCharaScriptNameInsideFolder(const std::string& name);
// The name stored for a script of the file at filePath: the path below the
// file's folder, or the file name alone (with a warning) for a script outside it.
std::string charaScriptNameFor(const std::string& scriptPath, const std::string& filePath);
