// Ruk, the storm bird. It keeps its distance and fights with five patterns:
// a fan of shots with one homing shot (near or middle range), rings of
// sparks that roll over the ground (middle range), whirlwinds sent along
// the ground (far), a storm around its body while it rushes at the player
// (near), and a whirlwind on its own back that pulls the player in (far).
// Between patterns it glides to a new spot. Slashes pile up: past a limit it
// is stunned for a moment, with stars over its head. Below half its life it
// turns fierce: more shots, shorter pauses, faster rushes.
//
// With the root-table switch ::demo.autoplay it runs the five patterns in a
// fixed order, and only turns fierce once it has shown each of them; it then
// sets ::demo.shown so the mission knows. Every attack maker it calls, the
// phase change and its defeat say so in the log.
//
// Motion-table entries (the boss class fixes them): 0 hover, 2 hurt,
// 6 stun, 9 shoot, 10 ring, 11/12/13 storm start/loop/end, 14/15/16 summon
// start/loop/end, 17 glide (action state 7).

const kNearRange = 380.0;
const kFarRange = 900.0;
const kStunDamage = 45;
const kStunSeconds = 2.0;
// Down, it stays until its death burst has died out.
const kDeathSeconds = 3.2;

// Its helpers, kept in the root table: a script's own functions are its
// hooks only.
::Ruk <- {
    kDemoOrder = ["shots", "rings", "tornado", "storm", "ten"],

    // Per boss, in "::rukStates".
    function stateOf(self)
    {
        if (!("rukStates" in getroottable())) ::rukStates <- {};
        local id = self.getID();
        if (!(id in ::rukStates)) {
            ::rukStates[id] <- { phase = 1, pattern = null, time = 0.0, fired = 0, rest = 0.5, stun = -1.0,
                                 dying = -1.0, turn = 0, shown = {} };
        }
        return ::rukStates[id];
    }

    function demo()
    {
        return ("demo" in getroottable()) && ::demo != null && ("autoplay" in ::demo) && ::demo.autoplay;
    }

    function log(what) { print("ruk: " + what + "\n"); }

    // The yaw of the player from the boss's facing, in degrees.
    function playerYaw(self) { return self.getLocalAnglePlayer(); }

    // Starts a pattern: its motion-table entry under an action state that
    // keeps the class's own motion choice away.
    function begin(self, state, name, entry)
    {
        state.pattern = name;
        state.time = 0.0;
        state.fired = 0;
        state.shown[name] <- true;
        self.setGoingToTarget(false);
        self.setActionState(name == "storm" ? 2 : 1);
        self.setMotionState(entry, true);
    }

    function finish(self, state, pause)
    {
        state.pattern = null;
        state.rest = state.phase == 1 ? pause : pause * 0.6;
        self.setActionState(0);
        if (demo() && ::demo.shown == false && state.shown.len() == kDemoOrder.len()) ::demo.shown = true;
    }

    // --- the five patterns; each runs once per frame until it finishes -------

    function shots(self, state)
    {
        if (state.fired == 0 && state.time > 0.3) {
            local yaw = playerYaw(self);
            local spread = state.phase == 1 ? [-15.0, 0.0, 15.0] : [-30.0, -15.0, 0.0, 15.0, 30.0];
            foreach (i, offset in spread) {
                self.makeBullet(i % 3, 0.0, yaw + offset, 9.0, 0.0, 1.04, 0.0, 10.0);
            }
            // One that follows the player for a second.
            self.makeBullet(0, 10.0, yaw, 8.0, 0.08, 1.02, 1.0, 8.0);
            state.fired = 1;
            log("makeBullet");
        }
        if (state.time > 1.0) finish(self, state, 0.8);
    }

    function rings(self, state)
    {
        if (state.fired < 3 && state.time > 0.25 * (state.fired + 1)) {
            local kind = state.fired + 1;
            self.makePonde(kind, 12, playerYaw(self) + (state.fired - 1) * 20.0, 10.0, 70.0, 30.0, 20.0);
            state.fired += 1;
            log("makePonde");
        }
        if (state.time > 1.2) finish(self, state, 0.8);
    }

    function tornado(self, state)
    {
        if (state.fired == 0 && state.time > 0.5) {
            local yaw = playerYaw(self);
            local angles = state.phase == 1 ? [0.0] : [-25.0, 0.0, 25.0];
            foreach (offset in angles) self.makeTornade(yaw + offset, 14.0, 80.0, 0.93, 0.3, 12.0);
            state.fired = 1;
            self.setMotionState(15, false);
            log("makeTornade");
        }
        if (state.time > 1.6) {
            self.setMotionState(16, true);
            finish(self, state, 1.0);
        }
    }

    function storm(self, state)
    {
        if (state.fired == 0) {
            self.setMotionState(12, true);
            self.makeFubi(110.0, 60.0, 40.0, 0.2, 0.0, 14.0);
            self.lineEffectBegin(30.0);
            self.setTargetPlayerPos(false);
            self.setGoingToTarget(true);
            state.fired = 1;
            log("makeFubi");
        }
        local rush = state.phase == 1 ? 1.4 : 1.8;
        if (state.time > rush || !self.isGoingToTarget()) {
            self.lineEffectEnd();
            self.setGoingToTarget(false);
            // Leaving the loop ends the storm.
            self.setMotionState(13, true);
            finish(self, state, 1.0);
        }
    }

    function ten(self, state)
    {
        if (state.fired == 0 && state.time > 0.4) {
            self.makeTen(2.5, 160.0, 1.2, 0.4, 40.0, 30.0, 8.0);
            state.fired = 1;
            self.setMotionState(15, false);
            log("makeTen");
        }
        if (state.time > 2.4) {
            self.setMotionState(16, true);
            finish(self, state, 1.0);
        }
    }

    // --- choosing ------------------------------------------------------------

    function choose(self, state)
    {
        if (demo()) return kDemoOrder[state.turn++ % kDemoOrder.len()];
        local distance = self.getTargetDist();
        state.turn += 1;
        if (distance < kNearRange) return state.turn % 2 == 0 ? "storm" : "shots";
        if (distance < kFarRange) return state.turn % 3 == 0 ? "rings" : (state.turn % 3 == 1 ? "shots" : "storm");
        return state.turn % 2 == 0 ? "tornado" : "ten";
    }

    kEntries = { shots = 9, rings = 10, tornado = 14, storm = 11, ten = 14 },

    // Glides to a new spot a little away from the player.
    function glide(self, state)
    {
        self.setActionState(7);
        self.setTargetPlayerBefore(state.phase == 1 ? 600.0 : 450.0, false);
        self.setGoingToTarget(true);
    }

    function checkStun(self, state)
    {
        if (self.getDamageStack() < kStunDamage) return false;
        self.clearDamageStack();
        self.lineEffectEnd();
        self.setGoingToTarget(false);
        self.setPiyo(true);
        self.setActionState(4);
        self.setMotionState(6, true);
        state.pattern = null;
        state.stun = 0.0;
        log("stunned");
        return true;
    }

    function checkPhase(self, state)
    {
        if (state.phase != 1 || self.getLifeRatio() >= 0.5) return;
        if (demo() && ::demo.shown == false) return;
        state.phase = 2;
        self.setMoveSpeed(self.getMoveSpeed() * 1.5);
        log("phase 2");
    }

    function fallDown(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            self.setPiyo(false);
            self.lineEffectEnd();
            self.setGoingToTarget(false);
            self.setActionState(5);
            self.setMotionState(6, true);
            log("defeated");
        }
        state.dying += self.getDeltaTime();
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    self.setInitialLife(260);
    self.setMoveSpeed(5.0);
    self.setActionRange(2000.0);
    self.setSearchInRange(2500.0);
    if (::Ruk.demo() && !("shown" in ::demo)) ::demo.shown <- false;
    ::Ruk.stateOf(self);
    print("ruk: enters with " + self.getLife() + " life\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("rukStates" in getroottable()) && (id in ::rukStates)) delete ::rukStates[id];
}

function main(self)
{
    local state = ::Ruk.stateOf(self);
    if (!self.isAlive()) {
        ::Ruk.fallDown(self, state);
        return;
    }
    local dt = self.getDeltaTime();
    ::Ruk.checkPhase(self, state);
    if (state.stun >= 0.0) {
        state.stun += dt;
        if (state.stun >= kStunSeconds) {
            state.stun = -1.0;
            self.setPiyo(false);
            self.setActionState(0);
            state.rest = 0.3;
        }
        return;
    }
    if (::Ruk.checkStun(self, state)) return;
    if (state.pattern != null) {
        state.time += dt;
        ::Ruk[state.pattern](self, state);
        return;
    }
    if (state.rest > 0.0) {
        state.rest -= dt;
        // Resting far off it glides back in.
        if (self.getActionState() == 0 && self.getTargetDist() > kFarRange) ::Ruk.glide(self, state);
        return;
    }
    local name = ::Ruk.choose(self, state);
    ::Ruk.begin(self, state, name, ::Ruk.kEntries[name]);
}
