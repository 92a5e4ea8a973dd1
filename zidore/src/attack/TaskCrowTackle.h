// The crow's body attack: it rides the crow and ends as soon as the crow's
// action state says the dive is over (-1).
#pragma once

#include "TaskAttack.h"

class TaskCrowTackle : public TaskAttackFollowing {
public:
    static constexpr qe::s32 kEndState = -1;

    void update() override;
};
