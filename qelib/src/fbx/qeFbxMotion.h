// Motions from FBX files, read with the Open Asset Import Library: the
// file's first animation is matched by joint name to a model's skeleton and
// resampled to the motion format's frame rate.
#pragma once

#include "qeMotion.h"

#include <string>

namespace qe::module {
class Skeleton;
}

namespace qe::resource {

// The frame rate of imported motions (the motion format's own).
constexpr f32 kFbxMotionFrameRate = 60.0f;

// A new motion (one reference for the caller) with one track per joint of the
// skeleton, in skeleton order: a joint the animation names follows its keys,
// any other keeps its rest transform. Null, with the reason in `why`, when
// the file cannot be read, holds no animation, or its animation names none
// of the skeleton's joints.
module::Motion* importFbxMotion(const char* path, const module::Skeleton& skeleton, std::string& why);

}  // namespace qe::resource
