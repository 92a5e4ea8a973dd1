// The vine: rooted where it grows, it bends towards the player it has seen
// and whips it when it comes within the vine's length.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.turu <- {
    name = "TaskZakoBase",
    life = 40,
    notice = 500.0,
    reach = 220.0,
    noticeTime = 0.4,
    attackTime = 0.5,
    recoverTime = 1.0,
    tackle = true,

    function setupBody(self)
    {
        self.setEnableGravity(false);
    }
    function attack(self)
    {
        self.makeTackle(50.0, 8.0, 1.0, 120.0, 60.0, 0.0);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.turu);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.turu);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
