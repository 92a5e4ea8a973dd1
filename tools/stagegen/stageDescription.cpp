/*
 * Converts stage environment resources to and from JSON descriptions using tables instead of code
 * written for each type. For every element type, a list of Fields gives each value's name, byte
 * offset, number kind and count inside the element's block, and a second list names its reference
 * paths. view picks the concrete element class for a type and exposes its block bytes and path
 * array. buildStage makes each element with newStageElement and overwrites only the fields the
 * JSON names; dumpStage writes only the fields that differ from a freshly made element of that
 * type. Bytes no table covers are never read or written here.
 */
#include "stageDescription.h"

#include "StageElements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace stagegen {
namespace {

using qe::u32;

// Every kind takes 4 bytes: Float as float, Int as signed and Word as unsigned 32-bit.
enum class Kind { Float, Int, Word };

// One named value of a block: count numbers of a kind at offset.
struct Field {
    const char* name;
    // Byte offset from the start of the element's block; the count numbers follow it 4 bytes
    // apart.
    u32 offset;
    Kind kind;
    u32 count;
};

constexpr Kind kF = Kind::Float;
constexpr Kind kI = Kind::Int;
constexpr Kind kW = Kind::Word;

// The transform of scale, rotation and position at offset.
#define STAGE_TRANSFORM(at) {"scale", at, kF, 3}, {"rotation", at + 12, kF, 4}, {"position", at + 28, kF, 3}

// The transform fills 32..71: scale at 32, rotation at 44, position at 60, then collisionOffset at
// 72.
const std::vector<Field> kModelFields = {STAGE_TRANSFORM(32), {"collisionOffset", 72, kF, 3}};
const std::vector<Field> kLightDirFields = {
    {"color", 32, kF, 4},   {"position", 48, kF, 3},    {"rotation", 60, kF, 4},   {"direction", 76, kF, 3},
    {"halfLambert", 88, kF, 1}, {"aoEnable", 92, kW, 1}, {"aoStrength", 96, kF, 1},
};
const std::vector<Field> kLightPointFields = {
    {"color", 32, kF, 4},
    {"position", 48, kF, 3},
    {"priority", 60, kI, 1},
    {"attenuation", 64, kF, 3},
    {"shadowEnable", 76, kW, 1},
    {"halfLambert", 80, kF, 1},
    {"aoEnable", 84, kW, 1},
    {"aoStrength", 88, kF, 1},
    {"sixFaceShadow", 92, kW, 1},
};
const std::vector<Field> kLightAmbientFields = {
    {"skyColor", 32, kF, 4},    {"position", 48, kF, 3}, {"hemisphere", 60, kW, 1}, {"groundColor", 64, kF, 4},
    {"rotation", 80, kF, 4},    {"aoEnable", 96, kW, 1}, {"aoStrength", 100, kF, 1},
};
const std::vector<Field> kReflectionFields = {STAGE_TRANSFORM(32), {"reserved", 72, kW, 7}};
// Offsets 32..47 belong to no field here, so a description cannot set them and a dump never shows
// them.
const std::vector<Field> kDepthFogFields = {
    {"enable", 48, kW, 1},     {"fogColor", 64, kF, 3},  {"density", 76, kF, 1},
    {"fogStart", 80, kF, 1},   {"fogWidth", 84, kF, 1},  {"distanceFog", 88, kW, 1},
};
const std::vector<Field> kHeightFogFields = {
    {"enable", 32, kW, 1},     {"fogColor", 48, kF, 4},      {"baseY", 64, kF, 1},   {"densityWidthY", 68, kF, 1},
    {"minDensity", 72, kF, 1}, {"maxDensity", 76, kF, 1},    {"cutOff", 80, kW, 1},
};
const std::vector<Field> kGlareFields = {
    {"enable", 32, kW, 1},
    {"extractThreshold", 48, kF, 1},
    {"bloomLuminance", 52, kF, 1},
    {"gaussDispersion", 56, kF, 1},
    {"subtractExtract", 60, kW, 1},
    {"bloomAbarrate", 64, kF, 4},
    {"bloomEnable", 84, kW, 1},
    {"crossEnable", 88, kW, 1},
    {"crossThreshold", 92, kF, 1},
    {"crossSampleInterval", 96, kF, 1},
    {"crossLuminance", 100, kF, 1},
    {"crossAngle", 108, kF, 1},
    {"crossLines", 112, kI, 1},
    {"crossStretchCount", 116, kI, 1},
    {"crossPreBlur", 120, kF, 1},
    {"crossStretchStrength", 124, kF, 1},
    {"crossLevel", 128, kI, 1},
    {"crossColorDiffusion", 132, kF, 1},
    {"crossSamples", 136, kI, 1},
};
const std::vector<Field> kTonemapFields = {
    {"enable", 32, kW, 1},
    {"useYCbCr", 48, kW, 1},
    {"word20", 52, kW, 1},
    {"limitedMetering", 56, kW, 1},
    {"exposure", 60, kF, 1},
    {"adaptationSpeedDown", 64, kF, 1},
    {"adaptationSpeedUp", 68, kF, 1},
    {"vignetteRadius", 72, kF, 1},
    {"values44", 76, kF, 5},
    {"lumiAvgClampMin", 96, kF, 1},
    {"lumiMaxClampMin", 100, kF, 1},
    {"lumiAvgClampMax", 104, kF, 1},
    {"lumiMaxClampMax", 108, kF, 1},
    {"gamma", 128, kF, 1},
    {"filmic", 132, kF, 6},
    {"filmicWhiteScale", 156, kF, 1},
    {"filmicEnable", 160, kW, 1},
};
const std::vector<Field> kSSAOFields = {
    {"enable", 32, kW, 1},          {"reductionLevel", 48, kI, 1},   {"useNormal", 52, kW, 1},
    {"quality", 56, kI, 1},         {"intensity", 60, kF, 1},        {"detectAngle", 64, kF, 1},
    {"detectDistance", 68, kF, 2},  {"normalStrength", 76, kF, 1},   {"blurStrength", 80, kF, 1},
    {"lightAO", 84, kW, 1},         {"filterEnable", 88, kW, 1},     {"subtractive", 92, kW, 1},
    {"filterColor", 96, kF, 3},     {"filterStrength", 108, kF, 1},
};
// A blur group: level and radius, then pitch and diffusion.
#define STAGE_BLUR(name, at) {name "Level", at, kI, 2}, {name "Pitch", at + 8, kF, 2}
// STAGE_BLUR("halfBlur", 64) yields halfBlurLevel, two ints at 64, and halfBlurPitch, two floats
// at 72.
const std::vector<Field> kDOFFields = {
    {"drawBeforeGlare", 32, kW, 1},
    {"enable", 48, kW, 1},
    STAGE_BLUR("halfBlur", 64),
    STAGE_BLUR("fullBlur", 80),
    STAGE_BLUR("blendBlur", 96),
    {"useBlendMap", 112, kW, 1},
    {"words68", 116, kW, 2},
    {"debugView", 124, kW, 1},
    {"bokeh", 128, kF, 8},
    {"useApertureShape", 168, kW, 1},
    {"word124", 172, kW, 1},
    {"apertureEmphasis", 176, kF, 1},
    {"circleAperture", 180, kW, 1},
    {"highQuality", 184, kW, 1},
};
const std::vector<Field> kEventTaskFields = {
    {"position", 32, kF, 3}, {"rotation", 44, kF, 4}, {"scale", 60, kF, 3}, {"reserved88", 88, kF, 1}, {"onBase", 92, kW, 1},
};
const std::vector<Field> kTransformFields = {STAGE_TRANSFORM(32)};
const std::vector<Field> kPlayLocatorFields = {
    STAGE_TRANSFORM(32), {"playNumber", 72, kW, 1}, {"randomWait", 76, kW, 1}, {"waitMin", 80, kF, 1}, {"waitMax", 84, kF, 1},
};
const std::vector<Field> kWindControlFields = {
    STAGE_TRANSFORM(32), {"drivenOutside", 72, kW, 1}, {"baseForce", 76, kF, 1}, {"values80", 80, kF, 2},
};
const std::vector<Field> kProjectionFields = {
    STAGE_TRANSFORM(32),
    {"key", 72, kI, 2},
    {"values80", 80, kF, 2},
    {"size", 88, kF, 2},
    {"nearFar", 96, kF, 2},
    {"planeDraw", 104, kW, 1},
    {"value108", 108, kI, 1},
    {"planeSize", 112, kF, 2},
    {"scrollSpeed", 120, kF, 4},
    {"layerScale", 136, kF, 4},
    {"colors", 152, kF, 16},
};
const std::vector<Field> kRenderConfigFields = {
    {"flags", 32, kW, 8},          {"directionalLightColor", 64, kF, 4}, {"pointLightColor", 80, kF, 4},
    {"colors64", 96, kF, 8},       {"diffuse", 128, kF, 4},              {"specular", 144, kF, 4},
    {"emissive", 160, kF, 4},      {"environment", 176, kF, 4},
};
#undef STAGE_TRANSFORM
#undef STAGE_BLUR

// Indexed by the element type number; its order must match view's switch and
// getStageElementClassName. Types 0 and 4 share the model layout, and 13 and 15 share the plain
// transform.
const std::vector<Field>* const kFields[ResStageEnv::kTypeCount] = {
    &kModelFields,        &kLightDirFields,    &kLightPointFields, &kLightAmbientFields, &kModelFields,
    &kReflectionFields,   &kDepthFogFields,    &kHeightFogFields,  &kGlareFields,        &kTonemapFields,
    &kSSAOFields,         &kDOFFields,         &kEventTaskFields,  &kTransformFields,    &kPlayLocatorFields,
    &kTransformFields,    &kWindControlFields, &kProjectionFields, &kRenderConfigFields,
};

// Names of the references after the block, in file order.
const std::vector<const char*> kReferenceNames[ResStageEnv::kTypeCount] = {
    {"model", "collision", "script", "motion"}, {}, {}, {}, {"model", "collision", "script", "motion"},
    {"model", "script"}, {}, {}, {}, {}, {}, {}, {"script"}, {"script"}, {}, {"texture"}, {}, {"texture"}, {},
};
// Types whose references are root-relative paths rather than file names.
bool rootRelative(u32 type) { return type == 15 || type == 17; }

// The block bytes of an element and its reference paths, whatever its type.
struct ElementView {
    unsigned char* block;
    // Slot i of this array holds the reference named kReferenceNames[type][i].
    std::string* paths;
};

template <class T>
ElementView viewOf(ResStageEnv::ElementBase* element)
{
    // The static_cast holds only when type matches the element's real class.
    auto* typed = static_cast<T*>(element);
    return {reinterpret_cast<unsigned char*>(&typed->block), typed->paths.data()};
}

ElementView view(u32 type, ResStageEnv::ElementBase* element)
{
    using E = ResStageEnv;
    switch (type) {
    case 0: case 4: return viewOf<E::ElementModel>(element);
    case 1: return viewOf<E::ElementLightDir>(element);
    case 2: return viewOf<E::ElementLightPoint>(element);
    case 3: return viewOf<E::ElementLightAmbient>(element);
    case 5: return viewOf<E::ElementReflection>(element);
    case 6: return viewOf<E::ElementDepthFog>(element);
    case 7: return viewOf<E::ElementHeightFog>(element);
    case 8: return viewOf<E::ElementGlare>(element);
    case 9: return viewOf<E::ElementTonemap>(element);
    case 10: return viewOf<E::ElementSSAO>(element);
    case 11: return viewOf<E::ElementDOF>(element);
    case 12: return viewOf<E::ElementEventTask>(element);
    case 13: return viewOf<E::ElementEffectLocater>(element);
    case 14: return viewOf<E::ElementPlayLocator>(element);
    case 15: return viewOf<E::ElementEnvmap>(element);
    case 16: return viewOf<E::ElementWindControl>(element);
    case 17: return viewOf<E::ElementProjection>(element);
    // Type 18 and any larger number land here.
    default: return viewOf<E::ElementRenderConfig>(element);
    }
}

u32 typeNamed(const std::string& name)
{
    // The first type whose class name matches wins.
    for (u32 type = 0; type < ResStageEnv::kTypeCount; ++type) {
        if (name == getStageElementClassName(type)) return type;
    }
    throw DescriptionError("unknown element type \"" + name + "\"");
}

// The shortest decimal that reads back as the same float, so dumps stay readable.
double shortestDecimal(float value)
{
    char text[32];
    // Tries 6, 7 and 8 significant digits: 0.1f prints "0.1" at 6 digits, which reads back to
    // 0.1f, so 0.1 is returned instead of 0.100000001.
    for (int digits = 6; digits < 9; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        // Checked through double, the way the build reads it back.
        const double decimal = std::strtod(text, nullptr);
        if (static_cast<float>(decimal) == value) return decimal;
    }
    // When no shorter text reads back, the float's exact value is returned as a double.
    return value;
}

Json fieldToJson(const Field& field, const unsigned char* block)
{
    Json values = Json::array();
    for (u32 i = 0; i < field.count; ++i) {
        const unsigned char* at = block + field.offset + 4 * i;
        if (field.kind == Kind::Float) {
            float value;
            std::memcpy(&value, at, 4);
            values.push_back(shortestDecimal(value));
        } else if (field.kind == Kind::Int) {
            qe::s32 value;
            std::memcpy(&value, at, 4);
            values.push_back(value);
        } else {
            u32 value;
            std::memcpy(&value, at, 4);
            values.push_back(value);
        }
    }
    // A field of count 1 dumps as a bare number and any other field as an array, e.g. "scale": [1,
    // 1, 1].
    return field.count == 1 ? values[0] : values;
}

void fieldFromJson(const Field& field, const Json& json, unsigned char* block)
{
    // A count-1 field must not be an array, and any other field must be an array of exactly count
    // items, so "position": [0, 0] fails with "needs 3 numbers".
    if (field.count == 1 ? json.is_array() : (!json.is_array() || json.size() != field.count)) {
        throw DescriptionError(std::string("\"") + field.name + "\" needs " + std::to_string(field.count) +
                               (field.count == 1 ? " number" : " numbers"));
    }
    for (u32 i = 0; i < field.count; ++i) {
        const Json& item = field.count == 1 ? json : json[i];
        if (!item.is_number()) throw DescriptionError(std::string("\"") + field.name + "\" holds a non-number");
        unsigned char* at = block + field.offset + 4 * i;
        if (field.kind == Kind::Float) {
            const float value = item.get<float>();
            std::memcpy(at, &value, 4);
        } else if (field.kind == Kind::Int) {
            const qe::s32 value = item.get<qe::s32>();
            std::memcpy(at, &value, 4);
        } else {
            const u32 value = item.get<u32>();
            std::memcpy(at, &value, 4);
        }
    }
}

std::string fileNameOf(const std::string& path)
{
    // Only '/' counts as a separator.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ResStageEnv::ElementBase* buildElement(u32 type, const Json& description, const std::string& folder)
{
    // The new element starts with its defaults, and only named keys change it.
    ResStageEnv::ElementBase* element = newStageElement(type);
    const ElementView fields = view(type, element);
    try {
        // Keys may come in any order; "type" was already used to pick the element class.
        for (const auto& [key, value] : description.items()) {
            if (key == "type") continue;
            bool known = false;
            // A key may match a field, a reference, or neither; neither is an error.
            for (const Field& field : *kFields[type]) {
                if (key != field.name) continue;
                fieldFromJson(field, value, fields.block);
                known = true;
            }
            const std::vector<const char*>& references = kReferenceNames[type];
            for (std::size_t slot = 0; slot < references.size(); ++slot) {
                if (key != references[slot]) continue;
                const std::string name = value.get<std::string>();
                // File names are joined to the folder by plain concatenation, root-relative types
                // keep the path as given, and an empty name stays empty so a dump leaves it out.
                fields.paths[slot] = rootRelative(type) || name.empty() ? name : folder + name;
                known = true;
            }
            if (!known) throw DescriptionError("\"" + key + "\" is not a value of " + getStageElementClassName(type));
        }
    } catch (...) {
        element->release();
        throw;
    }
    return element;
}

}  // namespace

ResStageEnv* buildStage(const Json& description, const std::string& folder)
{
    // A missing "kind" reads as an empty string and is rejected too.
    if (description.value("kind", std::string()) != "stage") throw DescriptionError("\"kind\" must be \"stage\"");
    auto* env = new ResStageEnv();
    try {
        // "stageScript" defaults to false when absent.
        env->setStageScriptNamed(description.value("stageScript", false));
        for (const Json& item : description.value("elements", Json::array())) {
            // item.at requires a "type" key on every element.
            const u32 type = typeNamed(item.at("type").get<std::string>());
            ResStageEnv::ElementBase* element = buildElement(type, item, folder);
            env->addElement(type, element);
            // The reference from newStageElement is dropped once the element has been added to
            // env.
            element->release();
        }
    } catch (...) {
        // A failing element releases the whole stage built so far before the error goes on.
        env->release();
        throw;
    }
    return env;
}

Json dumpStage(const ResStageEnv& env)
{
    Json description;
    description["kind"] = "stage";
    description["stageScript"] = static_cast<bool>(env.hasStageScript());
    Json elements = Json::array();
    // Elements come out grouped by type number, so all of type 0 precede type 1, whatever order
    // they were added in.
    for (u32 type = 0; type < ResStageEnv::kTypeCount; ++type) {
        // A fresh element of each type serves as the default to compare against.
        ResStageEnv::ElementBase* defaults = newStageElement(type);
        const ElementView plain = view(type, defaults);
        for (ResStageEnv::ElementBase* element : env.getElements(type)) {
            const ElementView fields = view(type, element);
            Json item;
            item["type"] = getStageElementClassName(type);
            for (const Field& field : *kFields[type]) {
                // Comparison is bytewise, so a field equal to its default is left out and builds
                // back to the same default; -0.0 and 0.0 differ in bytes and are both kept as
                // given.
                if (std::memcmp(fields.block + field.offset, plain.block + field.offset, 4 * field.count) == 0) continue;
                item[field.name] = fieldToJson(field, fields.block);
            }
            const std::vector<const char*>& references = kReferenceNames[type];
            for (std::size_t slot = 0; slot < references.size(); ++slot) {
                // Empty paths are left out, matching build's handling of empty names.
                if (fields.paths[slot].empty()) continue;
                // Folder-relative references are cut to the file name after the last '/', which
                // build joins back onto the stage's folder.
                item[references[slot]] = rootRelative(type) ? fields.paths[slot] : fileNameOf(fields.paths[slot]);
            }
            elements.push_back(item);
        }
        defaults->release();
    }
    description["elements"] = elements;
    return description;
}

}  // namespace stagegen
