// JSON forms of the engine's value types, shared by every description kind.
#pragma once

#include "qeMath.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace modelgen {

using Json = nlohmann::ordered_json;

// A description that cannot be built; the message names what is wrong.
struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Json toJson(const qe::math::Vector3& v);
Json toJson(const qe::math::QUATERNION& q);
Json toJson(const qe::math::Transform& t);
Json toJson(const qe::math::Matrix& m);
Json floatsToJson(const float* values, size_t count);

qe::math::Vector3 vector3From(const Json& j);
qe::math::QUATERNION quaternionFrom(const Json& j);
// Missing members keep the identity; "rotation" may also be given as
// {"axis": [x, y, z], "degrees": a}.
qe::math::Transform transformFrom(const Json& j);
qe::math::Matrix matrixFrom(const Json& j);
void floatsFrom(const Json& j, float* values, size_t count);

// Bytes as lower-case hex text, and back (the text must have 2 x count digits).
std::string toHex(const void* data, size_t count);
void fromHex(const std::string& text, void* data, size_t count);

Json readJsonFile(const std::string& path);

}  // namespace modelgen
