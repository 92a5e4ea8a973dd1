// The strong sunflower: rooted like the plain one, it fires a ring shot that
// speeds up and a homing cushion that follows the player.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.himaStrong <- {
    name = "TaskHima",
    life = 50,
    notice = 900.0,
    reach = 650.0,
    noticeTime = 0.4,
    attackTime = 0.4,
    recoverTime = 2.0,

    function attack(self)
    {
        self.makeBullet2(0.0, 4.0, 1.06, 18.0, 30.0, 0.2, 8.0);
        self.makeHoming(8.0, 0.0, Vec3(4.0, 0.2, 10.0), 0.3, Vec3(0.05, 0.2, 1.5), 30.0, 3.0, 0.02);
    }
};

function setupProc(self)
{
    self.loadExtScript("game/chara/zakoAI.bnt");
    ::zakoAI.setup(self, ::zakoPlans.himaStrong);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.himaStrong);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
