/*
 * Reads and writes character location files and holds the character type table. load checks the
 * resource header's version, reads the location header with the entry count and death floor, then
 * reads each fixed-size record through entryFromRecord. From version 2 on, each record is followed
 * by a script name that readScriptPath turns into a full path beside the file. The parsed entries
 * replace the resource's own only once the whole stream has been consumed. save always writes a
 * string after each record (the version 2 layout) and turns each full script path back into a name
 * relative to the file's folder with charaScriptNameFor. Records are packed and unpacked by byte
 * offset with memcpy, so the layout never depends on struct padding.
 */
#include "ResCharaLocation.h"

#include "qeDebug.h"

#include <cstring>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::u32;
using qe::u8;

namespace {

// Registers ResCharaLocation as a resource type while static objects are constructed at program
// start; nothing refers to this object by name.
const qe::resource::RegisterType<ResCharaLocation> registerCharaLocation;

// clang-format off
const CharaTypeRow kCharaTypes[kCharaTypeCount] = {
    {"妖精", "TaskYosei", "game/chara/chara0001/model.mdl", "game/chara/chara0001/motPack.mot", nullptr},
    {"カラス(地上)", "TaskCrowLand", "game/chara/chara0007/karasu.mdl", "game/chara/chara0007/motPack.mot", nullptr},
    {"カラス(空中)", "TaskCrowAir", "game/chara/chara0009/karasu.mdl", "game/chara/chara0009/motPack.mot", nullptr},
    {"ひまわり妖精", "TaskHima", "game/chara/chara0008/himawariY.mdl", "game/chara/chara0008/motPack.mot", nullptr},
    {"壷A", "TaskGimmick", "game/chara/tuboA/item_tubo.mdl", "game/chara/tuboA/motPack.mot", "game/chara/tuboA/item_tubo.bnt"},
    {"壷B", "TaskGimmick", "game/chara/tuboB/item_tubo.mdl", "game/chara/tuboB/motPack.mot", "game/chara/tuboB/item_tubo.bnt"},
    {"壷C", "TaskGimmick", "game/chara/tuboC/item_tubo.mdl", "game/chara/tuboC/motPack.mot", "game/chara/tuboC/item_tubo.bnt"},
    {"きのこ", "TaskKinoko", "game/chara/chara0011/kinoko.mdl", "game/chara/chara0011/motPack.mot", "game/chara/chara0011/kinoko.bnt"},
    {"きのこ(発光)", "TaskKinoko", "game/chara/kinokoB/kinokoB.mdl", "game/chara/kinokoB/motPack.mot", "game/chara/kinokoB/kinoko.bnt"},
    {"アマガエル", "TaskAmagaeru", "game/chara/chara0005/amagaeru.mdl", "game/chara/chara0005/motPack.mot", "game/chara/chara0005/amagaeru.bnt"},
    {"妖精弱", "TaskYoseiW", "game/chara/yoseiW/model.mdl", "game/chara/yoseiW/motPack.mot", nullptr},
    {"灯篭A", "TaskTourou", "game/chara/tourou/tourou.mdl", "game/chara/tourou/motPack.mot", "game/chara/tourou/tourouA.bnt"},
    {"ロボアーム", "TaskRoboArm", "game/chara/gim_arm/gim_arm.mdl", "game/chara/gim_arm/motPack.mot", "game/chara/gim_arm/gim_arm.bnt"},
    {"汎用スクリプト敵", "TaskGimmick", nullptr, nullptr, nullptr},
    {"ツチノコ", "TaskAmagaeru", "game/chara/chara0006/tutinoko.mdl", "game/chara/chara0006/motPack.mot", "game/chara/chara0006/tutinoko.bnt"},
    {"ひまわり(強)", "TaskHima", "game/chara/himaS/himawariY.mdl", "game/chara/himaS/motPack.mot", "game/chara/himaS/hima.bnt"},
    {"アマガエル(近)", "TaskAmagaeru", "game/chara/amaS/amagaeru.mdl", "game/chara/amaS/motPack.mot", "game/chara/amaS/amagaeru.bnt"},
    {"甲冑置物", "TaskTourou", "chara/stobj_armor/kattyuu.mdl", "chara/stobj_armor/motPack.mot", "chara/stobj_armor/armor.bnt"},
    {"燭台", "TaskTourou", "effect/candle/Candle.mdl", nullptr, "effect/candle/Candle.bnt"},
    {"つる敵", "TaskZakoBase", "chara/turu_zako/turuzako.mdl", "chara/turu_zako/motPack.mot", "chara/turu_zako/turu.bnt"},
    {"ムカデ", "TaskEnemyMultiCollision", "chara/mukade/mukade.mdl", "chara/mukade/motPack.mot", "chara/mukade/mukade.bnt"},
    {"灯篭(竹林)", "TaskTourou", "effect/tikurin_tourou/tikurin_tourou.mdl", nullptr, "effect/tikurin_tourou/tourou.bnt"},
    {"竹ミニ", "TaskGimmick", "chara/stobj_take/Take_Mini.mdl", "chara/stobj_take/motPack.mot", "chara/stobj_take/take.bnt"},
};
// clang-format on

template <class T>
T getAt(const u8* bytes, u32 offset)
{
    // Copying the bytes instead of casting the pointer lets a value be read at an offset that is
    // not aligned for T without undefined behaviour.
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// The writing twin of getAt; memcpy likewise tolerates unaligned offsets.
template <class T>
void putAt(u8* bytes, u32 offset, T value)
{
    std::memcpy(bytes + offset, &value, sizeof(T));
}

// The smallest entry a file of the version can hold: the record, and from
// version 2 on an empty string (its length and its NUL).
u32 smallestEntrySize(u32 version) { return ResCharaLocation::kEntrySize + (version > 1 ? 5u : 0u); }

// Unpacks one record; bytes from offset 36 on are not read. A drop type outside -1..2 becomes -1,
// so a stored 5 reads as none, and any unique value other than 1 reads as 0. destroyed and
// scriptPath keep their defaults.
CharaLocationEntry entryFromRecord(const u8* record)
{
    CharaLocationEntry entry;
    entry.type = getAt<s32>(record, 0);
    entry.position = {getAt<f32>(record, 4), getAt<f32>(record, 8), getAt<f32>(record, 12)};
    entry.actionRange = getAt<f32>(record, 16);
    entry.yAngle = getAt<f32>(record, 20);
    entry.reserved = getAt<s32>(record, 24);
    const s32 dropType = getAt<s32>(record, 28);
    entry.dropType = (dropType >= -1 && dropType <= 2) ? dropType : -1;
    entry.unique = getAt<s32>(record, 32) == 1 ? 1 : 0;
    return entry;
}

void recordFromEntry(const CharaLocationEntry& entry, u8* record)
{
    // The record is zeroed first, so the bytes past offset 36, which no field fills, are written
    // as zeros rather than leftover stack bytes.
    std::memset(record, 0, ResCharaLocation::kEntrySize);
    putAt<s32>(record, 0, entry.type);
    putAt<f32>(record, 4, entry.position.x);
    putAt<f32>(record, 8, entry.position.y);
    putAt<f32>(record, 12, entry.position.z);
    putAt<f32>(record, 16, entry.actionRange);
    putAt<f32>(record, 20, entry.yAngle);
    putAt<s32>(record, 24, entry.reserved);
    putAt<s32>(record, 28, entry.dropType);
    putAt<s32>(record, 32, entry.unique ? 1 : 0);
}

// Everything up to and including the last '/': "stage/a.clt" gives "stage/". A path without '/'
// gives an empty string, which charaScriptNameFor treats as having no folder.
std::string folderOfPath(const std::string& path)
{
    const std::size_t at = path.rfind('/');
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// The stored script name made a full path beside the file. A name that would
// leave the file's folder is refused: the entry keeps no script, so the
// row's own stays.
b32 readScriptPath(qe::StreamBase& stream, std::string& target)
{
    // Cleared first, so every failing return leaves the entry without a script.
    target.clear();
    u32 length = 0;
    if (!stream.readExact(&length, sizeof(length))) return false;
    // The u64 sum keeps a length of 0xFFFFFFFF from wrapping to 0 and passing the check; the +1
    // counts the NUL.
    if (static_cast<qe::u64>(length) + 1 > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    // Steps back over the length so qe::readString reads the whole string, its length included.
    if (!stream.seekExact(-static_cast<qe::s64>(sizeof(length)), qe::eSeekCurrent)) return false;
    std::string name;
    qe::readString(stream, name);
    // An empty name means the entry has no script, and is not an error.
    if (name.empty()) return true;
    if (!isCharaScriptNameInsideFolder(name)) {
        QE_FAIL("スクリプトパスがリソースの外を指しています:%s", name.c_str());
        return true;
    }
    // Resolved against the stream's name, the location file's own path.
    qe::resource::makeAbsolutePath(target, stream.getName(), name);
    return true;
}

}  // namespace

const CharaTypeRow* getCharaTypeRow(s32 type)
{
    // The only gate into kCharaTypes; a type from a file or a script never indexes past its 23
    // rows.
    return (type >= 0 && type < kCharaTypeCount) ? &kCharaTypes[type] : nullptr;
}

const char* getCharaTypeName(s32 type)
{
    const CharaTypeRow* row = getCharaTypeRow(type);
    return row ? row->name : "?";
}

bool isCharaScriptNameInsideFolder(const std::string& name)
{
    // The empty name counts as inside because it stands for no script.
    return name.empty() || qe::resource::isInsideReferringFolder(name);
}

std::string charaScriptNameFor(const std::string& scriptPath, const std::string& filePath)
{
    const std::string folder = folderOfPath(filePath);
    // Example: file "stage/a.clt" and script "stage/sub/x.bnt" give folder "stage/"; the prefix
    // matches and "sub/x.bnt" is stored.
    if (!folder.empty() && scriptPath.compare(0, folder.size(), folder) == 0) {
        const std::string below = scriptPath.substr(folder.size());
        if (isCharaScriptNameInsideFolder(below)) return below;
    }
    QE_WARNING("スクリプトがキャラ配置ファイルのフォルダの外にあるため、ファイル名だけを保存します");
    // Keeps the text after the script's last '/': "other/x.bnt" stores "x.bnt", which a later load
    // resolves beside the location file.
    return scriptPath.substr(folderOfPath(scriptPath).size());
}

b32 ResCharaLocation::load(qe::StreamBase& stream, const u8* header)
{
    if (!header) {
        QE_FAIL("ヘッダがありません");
        return false;
    }
    if (stream.getMode() != qe::eStreamRead) {
        QE_FAIL("ストリームモードが読み込みになっていない");
        return false;
    }
    // Versions 1 and 2 are the layouts there are; any other number says the
    // header cannot be trusted to describe what follows.
    const u32 version = getAt<u32>(header, qe::resource::kHeaderVersionOffset);
    if (version < 1 || version > kVersion) {
        QE_FAIL("リソースヘッダが不正です。");
        return false;
    }

    u8 locationHeader[kLocationHeaderSize];
    // The location header follows the resource header that the caller has already read: offset 0
    // holds the entry count, 4 the death-floor flag and 8 its height.
    if (!stream.readExact(locationHeader, sizeof(locationHeader))) return false;
    // Example: a version 2 file claiming 10 entries needs at least 10 × 177 = 1770 bytes left;
    // with fewer, the load fails before any reserve.
    const u32 count = getAt<u32>(locationHeader, 0);
    // The count comes from the file: the bytes must be there before anything is made.
    if (static_cast<qe::u64>(count) * smallestEntrySize(version) > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }

    std::vector<CharaLocationEntry> loaded;
    loaded.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        u8 record[kEntrySize];
        if (!stream.readExact(record, sizeof(record))) return false;
        CharaLocationEntry entry = entryFromRecord(record);
        // An out-of-table type fails the whole load, so every stored entry can later index the
        // shared-resource and factory tables.
        if (!getCharaTypeRow(entry.type)) {
            QE_FAIL("キャラクタ種別が範囲外です:%d", entry.type);
            return false;
        }
        // Version 1 files carry no strings, so their entries keep no script.
        if (version > 1 && !readScriptPath(stream, entry.scriptPath)) return false;
        loaded.push_back(std::move(entry));
    }
    // Nothing follows the last entry. Bytes after it mean the layout is not
    // the one the version names (a version 2 file labelled 1 reads its
    // records without their strings and ends early).
    if (stream.getRemaining() != 0) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }

    // Only a complete file replaces what the resource held.
    entries = std::move(loaded);
    if (getAt<s32>(locationHeader, 4) == 1) {
        deathFloor = 1;
        deathFloorY = getAt<f32>(locationHeader, 8);
    }
    return true;
}

b32 ResCharaLocation::save(qe::StreamBase& stream)
{
    if (stream.getMode() != qe::eStreamWrite) {
        QE_FAIL("ストリームモードが書き込みになっていない");
        return false;
    }
    // Zero-initialised, so the header bytes past offset 12 are written as zeros.
    u8 locationHeader[kLocationHeaderSize] = {};
    putAt<u32>(locationHeader, 0, static_cast<u32>(entries.size()));
    // Normalised to 1 or 0 because load sets the death floor only on exactly 1.
    putAt<s32>(locationHeader, 4, deathFloor ? 1 : 0);
    putAt<f32>(locationHeader, 8, deathFloorY);
    if (!stream.writeExact(locationHeader, sizeof(locationHeader))) return false;

    // The stream's name is the file being written, the folder that script names are made relative
    // to.
    const std::string filePath = stream.getName();
    for (const CharaLocationEntry& entry : entries) {
        u8 record[kEntrySize];
        recordFromEntry(entry, record);
        // A failed write returns at once, leaving whatever was written so far in the stream.
        if (!stream.writeExact(record, sizeof(record))) return false;
        // An empty string is written for an entry without a script, so every record has its
        // string.
        const std::string name = entry.scriptPath.empty() ? std::string() : charaScriptNameFor(entry.scriptPath, filePath);
        if (!qe::writeString(name, stream)) return false;
    }
    return true;
}

s32 ResCharaLocation::resetDestroyedFlags()
{
    // destroyed is runtime state, never saved. The return value is the number of entries, not the
    // number of flags that changed.
    for (CharaLocationEntry& entry : entries) entry.destroyed = 0;
    return static_cast<s32>(entries.size());
}
