#include "TaskCrowTackle.h"

// Kills the tackle when the crow is gone or in kEndState; otherwise follows it.
void TaskCrowTackle::update()
{
    const TaskCharacter* crow = getOwner();
    if (!crow || crow->actionState == kEndState) {
        killSelf();
        return;
    }
    TaskAttackFollowing::update();
}
