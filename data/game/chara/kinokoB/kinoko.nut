// The glowing mushroom: it hides like its plain kin but rushes faster and
// bumps harder.

if (!("zakoPlans" in getroottable())) ::zakoPlans <- {};

::zakoPlans.kinokoGlow <- {
    name = "TaskKinoko",
    life = 35,
    notice = 320.0,
    reach = 120.0,
    noticeTime = 0.5,
    attackTime = 0.4,
    recoverTime = 1.2,
    tackle = true,

    // Hidden: it does not move at all until the player is near.
    function approach(self, time)
    {
        self.setMoveSpeed(6.5);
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
    ::zakoAI.setup(self, ::zakoPlans.kinokoGlow);
}

function updateAI(self)
{
    ::zakoAI.step(self, ::zakoPlans.kinokoGlow);
}

function updateMotionState(self)
{
    ::zakoAI.motion(self);
}
