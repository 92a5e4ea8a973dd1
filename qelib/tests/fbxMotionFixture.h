// FBX motion files for tests and benchmarks, written with the Open Asset
// Import Library's own exporter from joints and keys made in code.
#pragma once

#include "qeMath.h"

#include <string>
#include <vector>

namespace qe::fbxtest {

struct JointKeys {
    std::string name;
    std::string parent;                 // empty: under the scene's root
    std::vector<math::Transform> keys;  // one per frame; none: the joint is not animated
};

// An FBX file (text form) whose one animation plays the keys at the given
// frame rate; false when the exporter refuses.
bool writeFbxMotion(const std::string& path, const std::vector<JointKeys>& joints, double framesPerSecond);

// An FBX file with the joints' nodes and no animation at all.
bool writeFbxWithoutAnimation(const std::string& path, const std::vector<JointKeys>& joints);

}  // namespace qe::fbxtest
