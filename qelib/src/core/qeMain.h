// qe::system::Main: the fixed frame time of the 60 frames-per-second step.
#pragma once

#include "qeSingleton.h"

namespace qe::system {

class Main : public SystemBase, public Singleton<Main> {
public:
    const f32 frameTime = 1.0f / 60.0f;  // seconds per frame, never changed
};

}  // namespace qe::system
