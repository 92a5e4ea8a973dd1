/*
 * Converts the engine's math values to and from JSON, with each reader throwing DescriptionError
 * that quotes the offending JSON. The readers rest on floatsFrom, which demands an array of
 * exactly the expected number of numbers; hex helpers carry raw byte blocks, and readJsonFile
 * parses description files.
 */
#include "modelgenJson.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace modelgen {

namespace {

float floatFrom(const Json& j)
{
    if (!j.is_number()) throw DescriptionError("a number was expected, found " + j.dump());
    return j.get<float>();
}

void requireArray(const Json& j, size_t count)
{
    if (!j.is_array() || j.size() != count) {
        throw DescriptionError("an array of " + std::to_string(count) + " numbers was expected, found " + j.dump());
    }
}

}  // namespace

Json floatsToJson(const float* values, size_t count)
{
    Json out = Json::array();
    for (size_t i = 0; i < count; ++i) out.push_back(values[i]);
    return out;
}

Json toJson(const qe::math::Vector3& v) { return Json::array({v.x, v.y, v.z}); }
Json toJson(const qe::math::QUATERNION& q) { return Json::array({q.x, q.y, q.z, q.w}); }

Json toJson(const qe::math::Transform& t)
{
    return Json{{"scale", toJson(t.scale)}, {"rotation", toJson(t.rotation)}, {"translation", toJson(t.translation)}};
}

// Writes 16 floats starting at _11, row by row; matrixFrom reads them back in the same order.
Json toJson(const qe::math::Matrix& m) { return floatsToJson(&m._11, 16); }

void floatsFrom(const Json& j, float* values, size_t count)
{
    requireArray(j, count);
    for (size_t i = 0; i < count; ++i) values[i] = floatFrom(j[i]);
}

qe::math::Vector3 vector3From(const Json& j)
{
    qe::math::Vector3 v;
    floatsFrom(j, &v.x, 3);
    return v;
}

qe::math::QUATERNION quaternionFrom(const Json& j)
{
    qe::math::QUATERNION q;
    if (j.is_object()) {
        // The object form is an axis and an angle in degrees, converted to radians for the
        // quaternion.
        const qe::math::Vector3 axis = vector3From(j.at("axis"));
        const float radians = floatFrom(j.at("degrees")) * qe::math::kDegToRad;
        d3dx::D3DXQuaternionRotationAxis(&q, &axis, radians);
        return q;
    }
    // The array form is read in x, y, z, w order.
    floatsFrom(j, &q.x, 4);
    return q;
}

qe::math::Transform transformFrom(const Json& j)
{
    qe::math::Transform t;
    // A null value gives the identity transform.
    if (j.is_null()) return t;
    if (!j.is_object()) throw DescriptionError("a transform object was expected, found " + j.dump());
    if (j.contains("scale")) t.scale = vector3From(j["scale"]);
    if (j.contains("rotation")) t.rotation = quaternionFrom(j["rotation"]);
    if (j.contains("translation")) t.translation = vector3From(j["translation"]);
    return t;
}

qe::math::Matrix matrixFrom(const Json& j)
{
    qe::math::Matrix m;
    floatsFrom(j, &m._11, 16);
    return m;
}

std::string toHex(const void* data, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const unsigned byte = static_cast<const unsigned char*>(data)[i];
        text += digits[byte >> 4];
        // The high nibble comes first: the byte 0xA5 becomes "a5".
        text += digits[byte & 15];
    }
    return text;
}

void fromHex(const std::string& text, void* data, size_t count)
{
    // The length is checked first, so every byte has its two digits.
    if (text.size() != count * 2) {
        throw DescriptionError("hex text of " + std::to_string(count) + " bytes was expected");
    }
    auto nibble = [](char c) -> unsigned {
        if (c >= '0' && c <= '9') return unsigned(c - '0');
        if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
        // Upper-case digits are accepted as well, though toHex writes only lower-case ones.
        if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
        throw DescriptionError(std::string("not a hex digit: ") + c);
    };
    for (size_t i = 0; i < count; ++i) {
        static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    }
}

Json readJsonFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file) throw DescriptionError("cannot open " + path);
    try {
        // No callback, exceptions on, comments ignored, so description files may hold comments.
        return Json::parse(file, nullptr, true, true);
    } catch (const nlohmann::json::exception& error) {
        // Parse errors are rethrown as DescriptionError carrying the file path.
        throw DescriptionError(path + ": " + error.what());
    }
}

}  // namespace modelgen
