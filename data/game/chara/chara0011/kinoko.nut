// The mushroom: it hides where it grows until the player comes close, then
// jumps out, rushes at the player and bumps into it.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.kinoko <- {
    name = "TaskKinoko",
    life = 30,
    notice = 320.0,
    reach = 120.0,
    noticeTime = 0.5,
    attackTime = 0.4,
    recoverTime = 1.2,
    tackle = true,

    // Hidden: it does not move at all until the player is near.
    function approach(self, time)
    {
        self.setMoveSpeed(5.0);
        self.setTargetPlayerBefore(reach * 0.5, false);
        self.setGoingToTarget(true);
    }
    function attack(self)
    {
        self.makeTackle(60.0, 8.0, 0.4, 40.0, 50.0, 0.0);
    }
    function recover(self)
    {
        self.setMoveSpeed(2.0);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.kinoko);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.kinoko);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
