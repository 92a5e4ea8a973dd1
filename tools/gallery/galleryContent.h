// What the gallery's general scenes draw: the project's models and motions,
// two textures made or loaded once, and small helpers to place and draw them.
#pragma once

#include "qeMath.h"
#include "qeResource.h"

#include <string>

namespace qe::module { class Material; class Texture; }
namespace qe::resource { class Model; class MotionPack; }

namespace gallery {

struct Content {
    qe::resource::Model* box = nullptr;
    qe::resource::Model* sphere = nullptr;
    qe::resource::Model* floor = nullptr;
    qe::resource::Model* humanoid = nullptr;
    qe::resource::MotionPack* motions = nullptr;
    qe::module::Texture* disc = nullptr;   // a soft round sprite
    qe::module::Texture* white = nullptr;
};

// Loads everything from the resource tree (ending in '/'); false when a piece
// is missing. releaseContent lets go of what was loaded.
bool loadContent(const std::string& resourceRoot);
void releaseContent();
const Content& content();
const std::string& resourceRoot();

template <class T>
T* loadResource(const char* name)
{
    return qe::resource::load<T>((resourceRoot() + name).c_str());
}

qe::math::Matrix placed(float x, float y, float z, float scale = 1.0f);
// One instance of a model's first mesh with the given material.
void drawModelMesh(qe::resource::Model* model, qe::module::Material* material, const qe::math::Matrix& world,
                   float radius);
// Every node of the model with its material, where the model file puts it.
void drawNodesInPlace(qe::resource::Model* model);
void drawFloor();
// A material of the model with changed colour and blending, owned by the caller.
qe::module::Material* variant(qe::resource::Model* model, const qe::ColorFloat& diffuse, int blendOp);

// The model of the build's content, part way (poseTime seconds) into the
// motion of that number, drawn at the origin; nothing when a file is missing.
void drawPosedModel(const char* modelPath, const char* motionPackPath, qe::s32 motionNumber, float poseTime);

}  // namespace gallery
