// A beast of the enemies demo: a four-legged scripted enemy that keeps to its
// action circle. It looks out for the player; while the player is in sight
// and inside its circle it runs up to it and bites (an issued slash), when the
// player gets away it walks back home and strolls about. At the end of its
// life it falls over, fades out and leaves. A mission may keep a table
// ("::beasts") in which each beast is listed by its id while it lives.

// Motion states, in the order of the motion table.
const MOTION_IDLE = 0;
const MOTION_WALK = 1;
const MOTION_BITE = 2;
const MOTION_HURT = 3;
const MOTION_DEATH = 4;

// Action states.
const ACTION_ROAM = 0;
const ACTION_CHASE = 1;
const ACTION_BITE = 2;
const ACTION_HOME = 3;
const ACTION_DOWN = 4;

const BITE_REACH = 130.0;     // from this distance on it bites instead of running
const BITE_PAUSE = 1.2;       // seconds between bites
const FADE_SECONDS = 1.5;     // after falling over, until it leaves

function setupProc(self)
{
    self.loadModel("chara/beast/beast.mdl");
    self.loadMotionPack("chara/beast/motPack.mot");
    self.addMotionInfo(0, 0.2, true);
    self.addMotionInfo(1, 0.2, true);
    self.addMotionInfo(2, 0.1, false);
    self.addMotionInfo(3, 0.1, false);
    self.addMotionInfo(4, 0.2, true);
    self.setMotionState(MOTION_IDLE, true);
    self.setInitialLife(100);
    self.setMoveSpeed(1.6);
    self.setSearchInRange(900.0);
    self.setTargetMargin(20.0);
    self.setGaze(false);
    self.setFinishFade(true);
    self.setFinishFadeRate(1.0 / (FADE_SECONDS * 60.0));
    self.setActionState(ACTION_ROAM);
    if ("beasts" in getroottable()) ::beasts[self.getID()] <- self;
}

function termProc(self)
{
    if (("beasts" in getroottable()) && (self.getID() in ::beasts)) delete ::beasts[self.getID()];
}

// The beast's own steps. A script's functions leave the root table once it
// is loaded, so the steps that its entry points share live in a table.
::beastSteps <- {};

// The player is someone to go for: in sight and inside the circle.
::beastSteps.playerInReach <- function(self)
{
    if (!self.isInPlayerSearchRange()) return false;
    local home = self.getActionPos();
    local player = self.getPlayerPos();
    local dx = player.x - home.x, dz = player.z - home.z;
    local range = self.getActionRange();
    return dx * dx + dz * dz < range * range;
}

// Facing the player while going for it, the way it walks otherwise.
::beastSteps.walkTo <- function(self, motion, facePlayer)
{
    self.setGaze(facePlayer);
    self.setGoingToTarget(true);
    self.setMotionState(motion, false);
}

::beastSteps.bite <- function(self)
{
    self.setGoingToTarget(false);
    self.setVelocity(Vec3(0.0, self.getVelocity().y, 0.0));
    self.setMotionState(MOTION_BITE, true);
    local slash = AttackSlash();
    slash.damage = 6;
    slash.lifeTime = 0.25;
    slash.activeWait = 0.15;
    slash.syncTime = 0.4;
    local shape = AttackCollision();
    shape.size = Vec3(55.0, 55.0, 55.0);
    shape.localOffset = Vec3(0.0, 50.0, 90.0);
    self.issueSlash(slash, shape);
    self.setActionState(ACTION_BITE);
}

function updateAI(self)
{
    local steps = ::beastSteps;
    local state = self.getActionState();
    if (!self.isAlive()) {
        if (state != ACTION_DOWN) {
            print("beast " + self.getID() + ": down\n");
            self.setGoingToTarget(false);
            self.setMotionState(MOTION_DEATH, true);
            self.setActionState(ACTION_DOWN);
        } else if (self.getActionTime() > FADE_SECONDS) {
            self.kill();
        }
        return;
    }
    if (self.isDamaged() && state != ACTION_BITE) self.setMotionState(MOTION_HURT, false);
    switch (state) {
    case ACTION_BITE:
        if (self.getActionTime() > BITE_PAUSE) self.setActionState(ACTION_CHASE);
        break;
    case ACTION_CHASE:
        if (!steps.playerInReach(self)) {
            self.setTargetPos(self.getActionPos(), false);
            steps.walkTo(self, MOTION_WALK, false);
            self.setActionState(ACTION_HOME);
        } else if (self.getTargetDist() < BITE_REACH) {
            steps.bite(self);
        } else {
            self.setTargetPlayerBefore(BITE_REACH * 0.6, false);
            steps.walkTo(self, MOTION_WALK, true);
        }
        break;
    case ACTION_HOME:
        if (steps.playerInReach(self)) {
            self.setActionState(ACTION_CHASE);
        } else if (!self.isGoingToTarget()) {
            self.setMotionState(MOTION_IDLE, false);
            self.setActionState(ACTION_ROAM);
        }
        break;
    default:  // roaming about the circle
        if (steps.playerInReach(self)) {
            print("beast " + self.getID() + ": sees the player\n");
            self.setActionState(ACTION_CHASE);
        } else if (!self.isGoingToTarget() && self.getActionTime() > 2.0 && self.setStroll(120.0, 0.4)) {
            steps.walkTo(self, MOTION_WALK, false);
            self.setActionState(ACTION_ROAM);
        } else if (!self.isGoingToTarget()) {
            self.setMotionState(MOTION_IDLE, false);
        }
        break;
    }
}
