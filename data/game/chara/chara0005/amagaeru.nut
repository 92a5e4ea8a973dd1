// The frog: it wanders round its home, hops towards the player once it has
// seen it and spits a water shot from close by.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.frog <- {
    name = "TaskAmagaeru",
    life = 40,
    notice = 700.0,
    reach = 350.0,
    noticeTime = 0.4,
    attackTime = 0.5,
    recoverTime = 1.0,

    function idle(self, time)
    {
        if (!self.isGoingToTarget()) self.procMoving(120.0, 0.4, false);
    }
    // Short hops that stop a little before the player.
    function approach(self, time)
    {
        if (!self.isLand()) return;
        self.setTargetPlayerBefore(reach * 0.8, false);
        self.setGoingToTarget(true);
        self.addVelocity(Vec3(0.0, 9.0, 0.0));
    }
    function attack(self)
    {
        self.makeWater(18.0, 10.0, 2.0, 25.0, -0.25, 8.0, 40.0);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.frog);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.frog);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
