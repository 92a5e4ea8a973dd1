// The game's play job types with their property tables: what play files and
// the play tools may say of billboards, emitters, lights, 2D sprites, trails,
// rings and sound effects.
#pragma once

#include "qePlay.h"

namespace playjob {

// The adapters of the eight game job types, each built on first use.
qe::play::JobTypeInfoAdapter& billboardJobType();
qe::play::JobTypeInfoAdapter& emitterJobType();
qe::play::JobTypeInfoAdapter& lightPointJobType();
qe::play::JobTypeInfoAdapter& sprite2DJobType();
qe::play::JobTypeInfoAdapter& trailParticleJobType();
qe::play::JobTypeInfoAdapter& trailLocatorJobType();
qe::play::JobTypeInfoAdapter& ringJobType();
qe::play::JobTypeInfoAdapter& soundEffectJobType();

// Hands the eight types to the play system in their order; false when any
// of them was refused (a type of the same name is already there).
bool registerGameJobTypes(qe::system::Play& plays);

}  // namespace playjob
