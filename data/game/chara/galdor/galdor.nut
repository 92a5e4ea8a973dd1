// Galdor, the giant robot. It stands where it was placed, facing +Z, and
// fights with what it has: near its fists it smashes with an arm and sends a
// shock wave along the ground at the player; at middle range it plants
// itself (action state 7), turns its head to the player and fires its face
// laser while a laser sweeps along its feet; far off it flashes a laser at
// the player that leaves embers where the player stood. Its arms have lives
// of their own: an arm that is beaten down is torn off. With both arms gone
// it drops to its knees (phase 2): its body comes within reach, and it
// attacks faster with lasers and waves only. Each attack says so in the log.
//
// With the root-table value "::demo.autoplay" set it steps through its
// three patterns in turn, an arm gives out once the damage it took reaches
// a demo threshold, the kneel waits until every attack has been shown, and
// it tells the mission in "::demo.target" where to strike next.
//
// Motions: 0 idle, 1 walk, 2 left punch, 3 right punch, 4 stomp, 5 focus,
// 6 flash, 7 kneel, 8 collapse. Action states: 0 idle, 1 attacking, 7 focus.

const kFocusState = 7;
const kSmashRange = 900.0;
const kFocusRange = 1700.0;
// Where a fist lands, off to its side and ahead, and how far from there it strikes.
const kFistSide = 380.0;
const kFistAhead = 380.0;
const kFistReach = 200.0;
const kFlinchDamage = 200;
const kDemoArmDamage = 40;
const kArmourSeconds = 3.0;
const kBodyLife = 900;
const kDeathSeconds = 2.0;
const kFaceLaserPlay = 2501;

// Its helpers, kept in the root table: a script's own functions are its
// hooks only.
::Galdor <- {
    fists = [Vec3(-340.0, 0.0, 0.0), Vec3(340.0, 0.0, 0.0)],

    autoplay = function()
    {
        return ("demo" in getroottable()) && ::demo.autoplay;
    },

    // Per boss, in "::galdorStates".
    stateOf = function(self)
    {
        if (!("galdorStates" in getroottable())) ::galdorStates <- {};
        local id = self.getID();
        if (!(id in ::galdorStates)) {
            ::galdorStates[id] <- {
                phase = 1, step = 0, age = 0.0, dying = -1.0, finished = false, lost = [false, false],
                shown = { makeWave = false, makePunch = false, makeFlash = false,
                          makeBottomLaser = false, makeFaceLaser = false }
            };
        }
        return ::galdorStates[id];
    },

    said = function(state, maker)
    {
        state.shown[maker] = true;
        print("galdor: " + maker + "\n");
    },

    allShown = function(state)
    {
        foreach (maker, done in state.shown) if (!done) return false;
        return true;
    },

    // The flat unit direction from the boss to the player (+Z without one).
    towardPlayer = function(self)
    {
        if (!IsExistPlayer()) return Vec3(0.0, 0.0, 1.0);
        local p = GetPlayerPos();
        local b = self.getPos();
        local x = p.x - b.x;
        local z = p.z - b.z;
        local length = sqrt(x * x + z * z);
        return length > 1.0 ? Vec3(x / length, 0.0, z / length) : Vec3(0.0, 0.0, 1.0);
    },

    distanceToPlayer = function(self)
    {
        if (!IsExistPlayer()) return 100000.0;
        local p = GetPlayerPos();
        local b = self.getPos();
        return sqrt((p.x - b.x) * (p.x - b.x) + (p.z - b.z) * (p.z - b.z));
    },

    // An arm still on: the one on the player's side first.
    armToSwing = function(self, state)
    {
        if (state.lost[0]) return state.lost[1] ? -1 : 1;
        if (state.lost[1]) return 0;
        return (IsExistPlayer() && GetPlayerPos().x > self.getPos().x) ? 1 : 0;
    },

    // Whether the arm's fist comes down on the player: it lands beside the
    // robot and ahead, not between its arms.
    fistReaches = function(self, arm)
    {
        if (!IsExistPlayer()) return false;
        local p = GetPlayerPos();
        local b = self.getPos();
        local x = p.x - b.x - (arm == 0 ? -kFistSide : kFistSide);
        local z = p.z - b.z - kFistAhead;
        return x * x + z * z <= kFistReach * kFistReach;
    },

    // Pattern "smash": a fist comes down where it reaches the player (and
    // always in the demo), a stomp otherwise; then a wave runs at the player.
    smash = function(self, state)
    {
        local arm = armToSwing(self, state);
        if (arm >= 0 && (autoplay() || fistReaches(self, arm))) {
            self.makePunch(state.phase == 1 ? 25.0 : 30.0, arm == 0 ? 13 : 23, Vec3(0.0, -40.0, 0.0), 220.0, 0.9,
                           10.0, 8.0, 0.3);
            said(state, "makePunch");
            self.setMotionState(arm == 0 ? 2 : 3, true);
        } else {
            self.setMotionState(4, true);
        }
        local d = towardPlayer(self);
        local speed = state.phase == 1 ? 14.0 : 20.0;
        self.makeWave(20.0, Vec3(d.x * speed, 0.0, d.z * speed), Vec3(260.0, 60.0, 40.0),
                      Vec3(d.x * 250.0, 60.0, d.z * 250.0), 2.4, 8.0, 10.0, 0.0);
        said(state, "makeWave");
        self.setActionState(1);
    },

    // Pattern "flash": a laser at the player from the face; embers follow.
    flash = function(self, state)
    {
        self.makeFlash(state.phase == 1 ? 20.0 : 26.0, Vec3(0.0, 1250.0, 80.0), Vec3(12.0, 6.0, 0.0), 1.2, 0.35,
                       45.0, 1100.0, true);
        said(state, "makeFlash");
        self.setMotionState(6, true);
        self.setActionState(1);
    },

    // Pattern "focus": planted, the head follows the player with its laser
    // while a second laser burns along its feet.
    focus = function(self, state)
    {
        self.setActionState(kFocusState);
        self.setMotionState(5, true);
        self.makeBottomLaser(15.0, Vec3(0.0, 40.0, -1600.0), Vec3(15.0, 8.0, 0.0), 2.6, 0.5, 50.0, 1600.0);
        said(state, "makeBottomLaser");
        self.makeFaceLaser(22.0, kFaceLaserPlay, Vec3(0.0, 0.0, 0.0), Vec3(12.0, 6.0, 0.0), 2.2, 0.6, 55.0, 900.0);
        said(state, "makeFaceLaser");
    },

    // Beaten-down arms are torn off; their stacks make the robot flinch.
    checkArms = function(self, state)
    {
        for (local arm = 0; arm < 2; ++arm) {
            if (state.lost[arm]) continue;
            local stack = self.getDamageStack(arm);
            local broken = self.getArmLife(arm) <= 0 || (autoplay() && stack >= kDemoArmDamage);
            if (broken) {
                state.lost[arm] = true;
                self.releaseSubCollision(arm);
                self.clearDamageStack(arm);
                print("galdor: arm " + arm + " torn off\n");
            } else if (stack >= kFlinchDamage) {
                self.clearDamageStack(arm);
                self.setWaitTime(0.8);
            }
        }
    },

    kneel = function(self, state)
    {
        state.phase = 2;
        self.setActionState(0);
        self.setMotionState(7, true);
        // The body comes down within reach.
        self.setCollisionOffset(Vec3(0.0, 260.0, 0.0));
        print("galdor: phase 2\n");
    },

    // Where the mission's autoplay should strike: the armour for a moment
    // (it only rings), a fist still on, else the body.
    publishTarget = function(self, state)
    {
        if (!("demo" in getroottable())) return;
        state.age += self.getDeltaTime();
        local b = self.getPos();
        local aim = Vec3(b.x, b.y, b.z + (state.age < kArmourSeconds ? 140.0 : 0.0));
        for (local arm = 0; arm < 2 && state.age >= kArmourSeconds; ++arm) {
            if (!state.lost[arm]) {
                aim = Vec3(b.x + fists[arm].x, b.y, b.z + fists[arm].z);
                break;
            }
        }
        ::demo.target <- aim;
    },

    fallDown = function(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            self.offEmissive();
            self.setActionState(0);
            self.setMotionState(8, true);
            print("galdor: defeated\n");
        }
        state.dying += self.getDeltaTime();
        if (!state.finished && state.dying >= kDeathSeconds * 0.5) {
            state.finished = true;
            local core = self.getPos();
            PlayEffect(89, Vec3(core.x, core.y + 400.0, core.z + 100.0));
            PlayEffect(88, Vec3(core.x, core.y + 100.0, core.z));
            self.setFinishFade(true);
            print("galdor: finish effect\n");
        }
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    // The motion table: loops hold, the strikes fall back to idle.
    foreach (motion in [0, 1, 2, 3, 4, 5, 6, 7, 8]) {
        self.addMotionInfo(motion, 0.2, motion <= 1 || motion == 5 || motion == 7 || motion == 8);
    }
    self.setMotionState(0, true);
    self.setEnableGravity(false);
    self.setTraceAttitude(false);
    self.setGaze(false);
    self.setInitialLife(kBodyLife);
    self.setCameraAdjust(true);
    // Arms on the fists, the armour on the skirt plate.
    self.makeSubCollisionCapsule(0, 130.0, 120.0, 13, Vec3(), Vec3(), false);
    self.makeSubCollisionCapsule(1, 130.0, 120.0, 23, Vec3(), Vec3(), false);
    self.makeSubCollisionBox(2, Vec3(175.0, 90.0, 40.0), 9, Vec3(), Vec3(), false);
    self.setMinibarOffset(Point(-32, -40), Vec3(0.0, 160.0, 0.0));
    self.setEnableLifeBar(true);
    ::Galdor.stateOf(self);
    print("galdor: enters with " + self.getLife() + " life and arms of " + self.getArmLife(0) + "\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("galdorStates" in getroottable()) && (id in ::galdorStates)) delete ::galdorStates[id];
}

function updateAI(self)
{
    local G = ::Galdor;
    local state = G.stateOf(self);
    if (!self.isAlive()) {
        G.fallDown(self, state);
        return;
    }
    G.checkArms(self, state);
    local autoplay = G.autoplay();
    if (state.phase == 1 && state.lost[0] && state.lost[1] && (!autoplay || G.allShown(state))) G.kneel(self, state);
    if (self.getActionState() != 0) return;

    local pattern;
    if (autoplay) {
        pattern = state.step++ % 3;
    } else {
        local distance = G.distanceToPlayer(self);
        pattern = distance < kSmashRange ? 0 : (distance < kFocusRange ? 2 : 1);
        // Kneeling, it reaches further with its lasers.
        if (state.phase == 2 && pattern == 0 && state.step++ % 2 == 1) pattern = 2;
    }
    if (pattern == 0) G.smash(self, state);
    else if (pattern == 1) G.flash(self, state);
    else G.focus(self, state);
    self.setWaitTime(state.phase == 1 ? 1.2 : 0.7);
}

// A strike's motion ends in the resting one; the focus ends after its lasers.
function updateMotionState(self)
{
    local state = ::Galdor.stateOf(self);
    if (state.dying >= 0.0) return;
    ::Galdor.publishTarget(self, state);
    local action = self.getActionState();
    local rest = state.phase == 2 ? 7 : 0;
    if ((action == 1 && self.getActionTime() > 1.0) || (action == kFocusState && self.getActionTime() > 2.6)) {
        self.setActionState(0);
        self.setMotionState(rest, false);
    }
}
