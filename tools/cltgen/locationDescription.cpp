/*
 * Turns a character-location JSON description into a ResCharaLocation and back again.
 * buildLocation checks the top-level keys and the kind, then takes the folder from outPath. It
 * builds each entry through entryFrom, which refuses unknown keys, out-of-range drop types and
 * scripts outside that folder, and prefixes the script with the folder. dumpLocation always writes
 * type and position, but writes other entry values only when they differ from a
 * default-constructed entry. Keys it leaves out fall back in entryFrom to those same defaults.
 */
#include "locationDescription.h"

#include "modelgenJson.h"

#include <set>

namespace cltgen {
namespace {

using modelgen::DescriptionError;

// Keys are only checked here, never required. An absent key passes, so each caller decides what
// must be present.
void checkKeys(const Json& object, const std::set<std::string>& known, const std::string& what)
{
    if (!object.is_object()) throw DescriptionError(what + ": an object is expected");
    for (const auto& item : object.items()) {
        if (!known.count(item.key())) throw DescriptionError(what + ": unknown value \"" + item.key() + "\"");
    }
}

// index serves only to label errors; the third entry in the list reports as "entry 2".
CharaLocationEntry entryFrom(const Json& j, const std::string& folder, size_t index)
{
    const std::string what = "entry " + std::to_string(index);
    checkKeys(j, {"type", "position", "actionRange", "yAngle", "reserved", "dropType", "unique", "script"}, what);
    CharaLocationEntry entry;
    // type is the one required key, because at() throws when it is absent.
    entry.type = j.at("type").get<qe::s32>();
    if (j.contains("position")) entry.position = modelgen::vector3From(j["position"]);
    // An absent value keeps the entry's own default, which is the same value dumpLocation compares
    // against when it omits keys.
    entry.actionRange = j.value("actionRange", entry.actionRange);
    entry.yAngle = j.value("yAngle", entry.yAngle);
    entry.reserved = j.value("reserved", entry.reserved);
    entry.dropType = j.value("dropType", entry.dropType);
    // A value such as 5 is refused here instead of being stored.
    if (entry.dropType < -1 || entry.dropType > 2) throw DescriptionError(what + ": dropType must be -1..2");
    entry.unique = j.value("unique", false) ? 1 : 0;
    const std::string script = j.value("script", std::string());
    // The check also runs on the empty name used when no script is given. Only a non-empty name
    // gets the folder prefix, so scriptPath stays empty when there is no script.
    if (!isCharaScriptNameInsideFolder(script)) throw DescriptionError(what + ": script must lie below the file's folder");
    if (!script.empty()) entry.scriptPath = folder + script;
    return entry;
}

}  // namespace

ResCharaLocation* buildLocation(const Json& description, const std::string& outPath)
{
    checkKeys(description, {"kind", "deathFloor", "deathFloorY", "entries"}, "location");
    if (description.value("kind", std::string()) != "location") throw DescriptionError("kind must be \"location\"");
    // The folder keeps its trailing slash, so "stage/demo/demo.clt" gives "stage/demo/". A bare
    // file name gives an empty folder.
    const size_t slash = outPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : outPath.substr(0, slash + 1);
    std::vector<CharaLocationEntry> entries;
    const Json& list = description.value("entries", Json::array());
    for (size_t i = 0; i < list.size(); ++i) entries.push_back(entryFrom(list[i], folder, i));

    // The location is returned holding the one reference made here, and the caller must release
    // it.
    auto* location = new ResCharaLocation();
    location->entries = std::move(entries);
    location->deathFloor = description.value("deathFloor", false) ? 1 : 0;
    location->deathFloorY = description.value("deathFloorY", ResCharaLocation::kDefaultDeathFloorY);
    return location;
}

Json dumpLocation(const ResCharaLocation& location)
{
    // A new entry supplies the defaults that let matching values be left out of the dump.
    const CharaLocationEntry defaults;
    Json out = Json::object();
    out["kind"] = "location";
    // The location-wide values are written even when they equal their defaults.
    out["deathFloor"] = location.deathFloor != 0;
    out["deathFloorY"] = location.deathFloorY;
    Json entries = Json::array();
    for (const CharaLocationEntry& entry : location.entries) {
        Json j = Json::object();
        j["type"] = entry.type;
        j["position"] = modelgen::toJson(entry.position);
        if (entry.actionRange != defaults.actionRange) j["actionRange"] = entry.actionRange;
        if (entry.yAngle != defaults.yAngle) j["yAngle"] = entry.yAngle;
        if (entry.reserved != defaults.reserved) j["reserved"] = entry.reserved;
        if (entry.dropType != defaults.dropType) j["dropType"] = entry.dropType;
        // unique is stored as 0 or 1 and is written only when set.
        if (entry.unique) j["unique"] = true;
        // The stored script path and the location's own path go to charaScriptNameFor to form the
        // description's "script" value.
        if (!entry.scriptPath.empty()) j["script"] = charaScriptNameFor(entry.scriptPath, location.getPath());
        entries.push_back(std::move(j));
    }
    out["entries"] = std::move(entries);
    return out;
}

}  // namespace cltgen
