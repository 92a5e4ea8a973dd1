// Wendle, a small boss: a mage with a blade arm and a staff. Close in she
// slashes, at middle range she throws bolts that fly straight, far off she
// lobs a bomb that comes down on the player, then walks in for two turns
// before the next. Once she has taken enough damage she gets angry: faster, shorter
// pauses, bolts in a fan of three and a walk in behind each bomb. Each
// attack says so in the log.
//
// Motion states: 0 idle, 1 walk, 2 slash, 3 cast; action state 1 while an
// attack's motion plays.

const kSlashRange = 260.0;
const kBoltRange = 750.0;
const kAngerDamage = 120;
const kDeathSeconds = 1.2;
// The bomb: thrown this many degrees up from this height, falling by the
// gravity (speed per 1/60 s, each 1/60 s), aimed at the player's middle.
const kBombAngle = 35.0;
const kBombHeight = 180.0;
const kBombGravity = 0.6;
const kPlayerMiddle = 70.0;
const kDegToRad = 0.017453292;

// Her helpers, kept in the root table: a script's own functions are its
// hooks only.
::Wendle <- {
    // Per boss, in "::wendStates": its phase, the time it has been dying and
    // how often it has thought far off.
    function stateOf(self)
    {
        if (!("wendStates" in getroottable())) ::wendStates <- {};
        local id = self.getID();
        if (!(id in ::wendStates)) ::wendStates[id] <- { phase = 1, dying = -1.0, casts = 0 };
        return ::wendStates[id];
    }

    // The head every attack shares: aimed at the player, owned by the boss.
    function aimed(record, damage, seconds)
    {
        record.groupTarget = 2;
        record.damage = damage;
        record.lifeTime = seconds;
        return record;
    }

    function shape(radius)
    {
        local c = AttackCollision();
        c.size = Vec3(radius, radius, radius);
        return c;
    }

    function slash(self, state)
    {
        local record = aimed(AttackSlash(), state.phase == 1 ? 12 : 18, 0.25);
        record.joint = 3;
        // Out to where she decides to slash (kSlashRange), less the player's girth.
        local reach = shape(90.0);
        reach.localOffset = Vec3(0.0, 0.0, 150.0);
        self.issueSlash(record, reach);
        self.setActionState(1);
        self.setMotionState(2, true);
        print("wend: issueSlash\n");
    }

    function bolts(self, state)
    {
        local angles = state.phase == 1 ? [0.0] : [-20.0, 0.0, 20.0];
        foreach (angle in angles) {
            local record = aimed(AttackForward(), 10, 2.0);
            record.rotY = angle;
            record.speed = state.phase == 1 ? 14.0 : 18.0;
            record.center = Vec3(0.0, 120.0, 40.0);
            self.issueForward(record, shape(35.0));
        }
        self.setActionState(1);
        self.setMotionState(3, true);
        print("wend: issueForward\n");
    }

    // The launch speed (units per 1/60 s) of a throw at the angle that comes
    // down `drop` lower than it left, `distance` further on.
    function lobSpeed(distance, drop, degrees, gravity)
    {
        local angle = degrees * kDegToRad;
        local c = cos(angle);
        local climb = drop + distance * tan(angle);
        return sqrt(gravity * distance * distance / (2.0 * c * c * climb));
    }

    // Lobbed up from the staff, fast enough to come down on the player.
    function bomb(self, state)
    {
        local record = aimed(AttackBomb(), 16, 3.0);
        record.rotX = kBombAngle;
        record.gravity = kBombGravity;
        record.center = Vec3(0.0, kBombHeight, 0.0);
        record.speed = lobSpeed(self.getTargetDist(), kBombHeight - kPlayerMiddle, kBombAngle, kBombGravity);
        self.issueBomb(record, shape(70.0));
        self.setActionState(1);
        self.setMotionState(3, true);
        print("wend: issueBomb\n");
    }

    // The pause after an attack: shorter once she is angry.
    function rest(self, state, seconds)
    {
        self.setWaitTime(state.phase == 1 ? seconds : seconds * 0.6);
    }

    function fallDown(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            self.setGoingToTarget(false);
            self.setFinishFade(true);
            print("wend: defeated\n");
        }
        state.dying += self.getDeltaTime();
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    self.loadModel("chara/Wendle/wend.mdl");
    self.loadMotionPack("chara/Wendle/motPack.mot");
    // The loops hold; an attack's motion falls back to idle at its end.
    foreach (motion in [0, 1, 2, 3]) self.addMotionInfo(motion, 0.15, motion < 2);
    self.setMotionState(0, true);
    self.setInitialLife(320);
    self.setMoveSpeed(3.0);
    self.setActionRange(1200.0);
    self.setSearchInRange(2000.0);
    self.setCameraAdjust(true);
    self.initLifeBar();
    ::Wendle.stateOf(self);
    print("wend: enters with " + self.getLife() + " life\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("wendStates" in getroottable()) && (id in ::wendStates)) delete ::wendStates[id];
}

function updateAI(self)
{
    local state = ::Wendle.stateOf(self);
    if (!self.isAlive()) {
        ::Wendle.fallDown(self, state);
        return;
    }
    if (state.phase == 1 && self.getDamageStack() >= kAngerDamage) {
        state.phase = 2;
        self.clearDamageStack();
        self.setMoveSpeed(4.5);
        print("wend: phase 2\n");
    }
    local distance = self.getTargetDist();
    if (distance < kSlashRange) {
        self.setGoingToTarget(false);
        ::Wendle.slash(self, state);
        ::Wendle.rest(self, state, 0.9);
    } else if (distance < kBoltRange) {
        self.setGoingToTarget(false);
        ::Wendle.bolts(self, state);
        ::Wendle.rest(self, state, 1.2);
    } else if (state.casts++ % 3 == 0) {
        ::Wendle.bomb(self, state);
        // Angry, she follows the bomb in.
        if (state.phase == 2) {
            self.setTargetPlayerBefore(kSlashRange * 0.5, false);
            self.setGoingToTarget(true);
        }
        ::Wendle.rest(self, state, 1.0);
    } else {
        // Closing in: walks toward the player for a moment.
        self.setTargetPlayerBefore(kSlashRange * 0.8, false);
        self.setGoingToTarget(true);
        self.setMotionState(1, false);
        ::Wendle.rest(self, state, 0.5);
    }
}

// An attack's motion ends in the idle one.
function updateMotionState(self)
{
    if (self.getActionState() == 1 && self.getActionTime() > 0.6) {
        self.setActionState(0);
        self.setMotionState(0, false);
    }
}
