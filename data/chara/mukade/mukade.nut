// The centipede (row 20 of the character type table): a long body of six
// joints, each covered by a volume of its own, so that a blade finds the
// segment it touches and nothing walks through the body. It wanders inside
// its action circle, turns on a player who comes near, crawls up and bites.
//
// A mission that wants to follow the centipedes leaves a table
// "::centipedes": each lists its position there under its id while it lives.
//
// Motion states: 0 idle, 1 crawl, 2 bite; action state 1 while a bite plays.

const kHead = 1;
const kBiteRange = 220.0;

// Its helper, kept in the root table: a script's own functions are its
// hooks only.
::Mukade <- {
    function bite(self)
    {
        local record = AttackSlash();
        record.groupTarget = 2;
        record.damage = 10;
        record.lifeTime = 0.3;
        record.joint = kHead;
        local jaws = AttackCollision();
        jaws.size = Vec3(70.0, 70.0, 70.0);
        jaws.localOffset = Vec3(0.0, 0.0, 50.0);
        self.issueSlash(record, jaws);
        self.setActionState(1);
        self.setMotionState(2, true);
        print("mukade: bite\n");
    }
};

function setupProc(self)
{
    // The loops hold; the bite falls back to idle at its end.
    foreach (motion in [0, 1, 2]) self.addMotionInfo(motion, 0.2, motion < 2);
    self.setMotionState(1, true);
    // It crawls on the flat ground only.
    self.setEnableGravity(false);
    self.setInitialLife(160);
    self.setMoveSpeed(2.5);
    self.setActionRange(600.0);
    self.setSearchInRange(900.0);
    self.setGaze(false);
    self.setFinishFadeRate(0.03);
    // The head, then one box per body segment that turns with it.
    self.makeSubCollisionCapsule(0, 45.0, 10.0, kHead, Vec3(0.0, -5.0, 0.0), Vec3(0.0, 0.0, 0.0), false);
    for (local joint = 2; joint <= 6; ++joint) {
        local half = 44.0 - (joint - 2) * 3.0;
        self.makeSubCollisionBox(joint - 1, Vec3(half, half * 0.8, 45.0), joint, Vec3(0.0, 0.0, 0.0),
                                 Vec3(0.0, 0.0, 0.0), true);
    }
}

function termProc(self)
{
    if (("centipedes" in getroottable()) && (self.getID() in ::centipedes)) delete ::centipedes[self.getID()];
}

function updateAI(self)
{
    if ("centipedes" in getroottable()) ::centipedes[self.getID()] <- self.getPos();
    if (!self.isAlive()) {
        if (!self.isFinishFade()) {
            self.setFinishFade(true);
            self.setGoingToTarget(false);
            self.setActiveAllSubCollision(false, false);
            print("mukade: down\n");
        } else if (self.getActionState() != 9) {
            self.setActionState(9);
        } else if (self.getActionTime() > 1.0) {
            self.kill();
        }
        return;
    }
    // Facing the player while one is near, else the way it crawls.
    self.setGaze(self.isInPlayerSearchRange());
    if (self.isInPlayerSearchRange()) {
        if (self.getTargetDist() < kBiteRange) {
            self.setGoingToTarget(false);
            ::Mukade.bite(self);
            self.setWaitTime(1.4);
            return;
        }
        self.setTargetPlayerBefore(kBiteRange * 0.7, false);
        self.setGoingToTarget(true);
        self.setMotionState(1, false);
        self.setWaitTime(0.3);
        return;
    }
    if (self.setStroll(60.0, 0.6)) {
        self.setGoingToTarget(true);
        self.setMotionState(1, false);
    }
    self.setWaitTime(0.5);
}

// A bite's motion ends in the crawl.
function updateMotionState(self)
{
    if (self.getActionState() == 1 && self.getActionTime() > 0.8) {
        self.setActionState(0);
        self.setMotionState(1, false);
    }
}
