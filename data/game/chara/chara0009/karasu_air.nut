// The flying crow: it circles above its home (and flies back there when it
// has strayed); once it has seen the player it flies up to it, dives with a
// streak behind it and its body as the attack, and rises to hover above the
// player again.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.crowAir <- {
    name = "TaskCrowAir",
    life = 30,
    notice = 800.0,
    reach = 260.0,
    noticeTime = 0.4,
    attackTime = 0.8,
    recoverTime = 1.5,
    tackle = true,

    function setupBody(self)
    {
        self.setEnableGravity(false);
        self.setMoveSpeed(3.0);
    }
    function idle(self, time)
    {
        if (self.isGoingToTarget()) return;
        if (self.isInActionRange()) {
            self.procMoving(90.0, 0.5, true);
        } else {
            self.procReturn();
            self.setGoingToTarget(true);
        }
    }
    function approach(self, time)
    {
        self.setTargetPlayerBefore(reach * 0.5, false);
        self.setGoingToTarget(true);
    }
    function attack(self)
    {
        self.beginEffectLine(30.0, 50.0);
        self.setMoveSpeed(8.0);
        self.setTargetPlayerPos(true);
        self.setGoingToTarget(true);
        self.makeTackle(50.0, 10.0, 3.0, 0.0, 40.0, 0.0);
    }
    function recover(self)
    {
        self.endEffectLine();
        self.setMoveSpeed(3.0);
        self.adjustYPos();
        self.setGoingToTarget(true);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.crowAir);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.crowAir);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
