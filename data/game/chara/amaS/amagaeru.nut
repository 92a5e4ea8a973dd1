// The near frog: it leaps right up to the player and lashes out its tongue,
// a beam that knocks the player down.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.frogNear <- {
    name = "TaskAmagaeru",
    life = 50,
    notice = 600.0,
    reach = 180.0,
    noticeTime = 0.3,
    attackTime = 0.7,
    recoverTime = 1.0,

    function idle(self, time)
    {
        if (!self.isGoingToTarget()) self.procMoving(120.0, 0.4, false);
    }
    function approach(self, time)
    {
        if (!self.isLand()) return;
        self.setTargetPlayerBefore(reach * 0.6, false);
        self.setGoingToTarget(true);
        self.addVelocity(Vec3(0.0, 11.0, 0.0));
    }
    function attack(self)
    {
        self.makeAttack2(160.0, 16.0, 0.7, 10.0, 20.0, 10.0, 20.0);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    self.setMoveSpeed(3.0);
    ::zakoAI.setup(self, ::zakoPlans.frogNear);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.frogNear);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
