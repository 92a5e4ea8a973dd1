// The walking crow: it pecks about its home, walks up to the player it has
// seen and pecks at it.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.crowLand <- {
    name = "TaskCrowLand",
    life = 30,
    notice = 600.0,
    reach = 140.0,
    noticeTime = 0.4,
    attackTime = 0.4,
    recoverTime = 1.0,
    tackle = true,

    function idle(self, time)
    {
        if (!self.isGoingToTarget()) self.procMoving(120.0, 0.3, false);
    }
    function approach(self, time)
    {
        self.setMoveSpeed(3.0);
        self.setTargetPlayerBefore(reach * 0.6, false);
        self.setGoingToTarget(true);
    }
    function attack(self)
    {
        self.makeTackle(40.0, 6.0, 1.0, 40.0, 30.0, 0.0);
    }
    function recover(self)
    {
        self.setMoveSpeed(2.0);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.crowLand);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.crowLand);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
