// Tarren, the sword-and-shield knight. Close in he raises his shield, takes
// the blows on it and answers with a shield bash; at middle range he charges
// with his sword out, leaving a trail; far off he throws a fan of rings.
// Once he has taken enough damage he gets angry: shorter guards, a faster
// charge and wider fans. Each maker call says so in the log.
//
// Motion states: 0 idle, 1 walk, 2 swing, 3 guard, 4 throw, 5 charge,
// 6 down. Shield motions: 0 low, 1 raised, 2 bash.
// With ::demo.autoplay (or the command-line switch "autoplay") he steps
// through guard, charge and throw in turn, whatever the distance.

const kGuardRange = 350.0;
const kThrowRange = 900.0;
const kPhaseDamage = 100;
const kDownSeconds = 1.5;

// His helpers, kept in the root table: a script's own functions are its
// hooks only.
::Tarren <- {
    // Per boss, in "::tarrenStates": the phase, the pattern running and its
    // step, the turn of the demo cycle and the time he has been down.
    function stateOf(self)
    {
        if (!("tarrenStates" in getroottable())) ::tarrenStates <- {};
        local id = self.getID();
        if (!(id in ::tarrenStates)) {
            ::tarrenStates[id] <- { phase = 1, pattern = null, step = 0, turn = 0, down = -1.0 };
        }
        return ::tarrenStates[id];
    }

    function autoplay()
    {
        if (("demo" in getroottable()) && ("autoplay" in ::demo) && ::demo.autoplay) return true;
        return CheckCommandLine("autoplay");
    }

    // The next pattern: by distance, or in a fixed turn for a demo.
    function choose(self, state)
    {
        if (autoplay()) return ["guard", "charge", "throw"][state.turn++ % 3];
        local distance = self.getTargetDist();
        if (distance < kGuardRange) return "guard";
        if (distance < kThrowRange) return "charge";
        return "throw";
    }

    function rest(self, state, seconds)
    {
        self.setWaitTime(state.phase == 1 ? seconds : seconds * 0.6);
    }

    // Shield up; blows close in feed the guard damage and leave his life.
    function guard(self, state)
    {
        if (state.step == 0) {
            self.setGoingToTarget(false);
            self.guardEnable(true);
            self.playEffectMotion(1);
            self.setMotionState(3, true);
            rest(self, state, 1.2);
            return false;
        }
        // The bash: harder the more the shield took.
        local taken = self.getGuardDamage();
        self.clearGuardDamage();
        self.guardEnable(false);
        self.playEffectMotion(2);
        self.setMotionState(2, true);
        self.setActionState(1);
        local damage = taken >= 20 ? 18.0 : 10.0;
        // It reaches from his feet out to where he decides to guard (kGuardRange).
        self.makeTackle(150.0, 16.0, 14.0, 0.1, 180.0, 0.35, 1.0, damage);
        print("tarren: makeTackle (bash after " + taken + " guarded)\n");
        rest(self, state, 0.8);
        return true;
    }

    // Sword out, a run at the player that carries a tackle with it.
    function charge(self, state)
    {
        if (state.step == 0) {
            self.clearTrail(0);
            self.setEnableTrail(0, true);
            self.playEffectMotion(0);
            self.setMotionState(5, true);
            self.setMoveSpeed(state.phase == 1 ? 5.0 : 7.0);
            self.setTargetPlayerBefore(60.0, false);
            self.setGoingToTarget(true);
            self.makeTackle(90.0, 20.0, 16.0, 0.0, 70.0, 0.9, 1.0, 14.0);
            print("tarren: makeTackle (charge)\n");
            rest(self, state, 0.9);
            return false;
        }
        self.setGoingToTarget(false);
        self.setMoveSpeed(3.0);
        self.setMotionState(2, true);
        self.setActionState(1);
        self.setEnableTrail(0, false);
        rest(self, state, 0.7);
        return true;
    }

    // A fan of rings thrown from the sword hand.
    function throwRings(self, state)
    {
        self.setGoingToTarget(false);
        self.playEffectMotion(0);
        self.setMotionState(4, true);
        self.setActionState(1);
        local spread = state.phase == 1 ? [-15.0, 0.0, 15.0] : [-30.0, -15.0, 0.0, 15.0, 30.0];
        foreach (angle in spread) {
            self.makeNono(24.0, 2.5, angle, 80.0, angle, state.phase == 1 ? 9.0 : 12.0, 0.0, 8.0);
            print("tarren: makeNono at " + angle + "\n");
        }
        rest(self, state, 1.3);
        return true;
    }

    function run(self, state)
    {
        local done = false;
        switch (state.pattern) {
        case "guard": done = guard(self, state); break;
        case "charge": done = charge(self, state); break;
        default: done = throwRings(self, state); break;
        }
        state.step = done ? 0 : state.step + 1;
        if (done) state.pattern = null;
    }

    function checkPhase(self, state)
    {
        local stack = self.getDamageStack();
        if (state.phase != 1 || stack < kPhaseDamage) return;
        state.phase = 2;
        self.clearDamageStack();
        print("tarren: phase 2\n");
    }

    function fallDown(self, state)
    {
        if (state.down < 0.0) {
            state.down = 0.0;
            self.guardEnable(false);
            self.setEnableTrail(0, false);
            self.setGoingToTarget(false);
            self.playEffectMotion(0);
            self.setMotionState(6, true);
            print("tarren: defeated\n");
        }
        state.down += self.getDeltaTime();
        if (state.down >= kDownSeconds) self.kill();
    }
};

function setupProc(self)
{
    self.loadModel("game/chara/chara0010/tarren.mdl");
    self.loadMotionPack("game/chara/chara0010/motPack.mot");
    // Idle, walk, guard and charge hold; the others fall back to idle.
    foreach (motion in [0, 1, 2, 3, 4, 5, 6]) {
        local holds = motion == 0 || motion == 1 || motion == 3 || motion == 5;
        self.addMotionInfo(motion, 0.12, holds);
    }
    self.setMotionState(0, true);
    self.setInitialLife(400);
    self.setMoveSpeed(3.0);
    self.setActionRange(1500.0);
    self.setSearchInRange(2500.0);
    ::Tarren.stateOf(self);
    print("tarren: enters with " + self.getLife() + " life\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("tarrenStates" in getroottable()) && (id in ::tarrenStates)) delete ::tarrenStates[id];
}

function updateAI(self)
{
    local state = ::Tarren.stateOf(self);
    if (!self.isAlive()) {
        ::Tarren.fallDown(self, state);
        return;
    }
    ::Tarren.checkPhase(self, state);
    if (state.pattern == null) {
        state.pattern = ::Tarren.choose(self, state);
        state.step = 0;
    }
    ::Tarren.run(self, state);
}

// A swing or a throw ends in the idle pose; the guard and the charge are
// ended by their patterns.
function updateMotionState(self)
{
    if (self.getActionState() == 1 && self.getActionTime() > 0.6) {
        self.setActionState(0);
        self.setMotionState(0, false);
    }
}
