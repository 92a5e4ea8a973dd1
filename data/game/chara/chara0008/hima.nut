// The sunflower fairy: rooted to its spot, it turns to the player it has
// seen, waits until the player is in reach and shoots a fan of three shots
// that slow down on their second leg.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.hima <- {
    name = "TaskHima",
    life = 30,
    notice = 800.0,
    reach = 550.0,
    noticeTime = 0.5,
    attackTime = 0.3,
    recoverTime = 1.5,

    function attack(self)
    {
        foreach (index, yaw in [-20.0, 0.0, 20.0]) self.makeBullet(yaw, yaw, 12.0, 6.0, 0.4, 16.0, index, 6.0);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.hima);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.hima);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
