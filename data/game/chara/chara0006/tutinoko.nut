// The tsuchinoko: a fat snake that crawls up to the player and slams the
// ground, sending out a shock wave.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.tutinoko <- {
    name = "TaskAmagaeru",
    life = 60,
    notice = 600.0,
    reach = 220.0,
    noticeTime = 0.5,
    attackTime = 1.0,
    recoverTime = 1.2,

    function idle(self, time)
    {
        if (!self.isGoingToTarget()) self.procMoving(90.0, 0.3, false);
    }
    function approach(self, time)
    {
        self.setTargetPlayerBefore(reach * 0.7, false);
        self.setGoingToTarget(true);
    }
    function attack(self)
    {
        self.makeShock(2.0, 180.0, 60.0, 0.3, 1.2, 10.0, 6.0, 10.0);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.tutinoko);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.tutinoko);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
