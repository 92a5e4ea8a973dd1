// Gama, the giant toad. It mostly sits where it is and lets the player come:
// close in it punches with a fore foot and lashes its tongue (a beam from its
// mouth), at middle range it sprays a jet of water that sweeps across, and
// far off, or whenever someone stands on its back and strikes it there, it
// leaps and lands with a shock wave that knocks down whoever stands round it.
// Once it has taken enough damage it gets angry: the pauses grow short, the
// tongue reaches further, two jets sweep from both sides and every leap is
// followed by a punch. Each attack says so in the log.
//
// Motion states: 0 idle, 1 walk, 2 bash, 3 water, 4 drop, 5 punch, 6 hurt,
// 7 death; action state 1 while an attack's motion plays.
//
// With ::demo.autoplay (or the command-line switch "autoplay") it steps
// through its patterns in a fixed order, so that one run shows them all.

const kBackJoint = 2;
const kHeadJoint = 3;
const kPunchJoint = 5;
const kCloseRange = 520.0;
const kWaterRange = 1200.0;
const kAngerDamage = 150;
const kDeathSeconds = 1.5;
const kFinishPlay = 100;
const kDropGrowth = 20.0;
const kDropMargin = 200.0;

::Gama <- {
    // Per boss, in "::gamaStates": its phase, the patterns it has run, and
    // the time it has been dying.
    function stateOf(self)
    {
        if (!("gamaStates" in getroottable())) ::gamaStates <- {};
        local id = self.getID();
        if (!(id in ::gamaStates)) ::gamaStates[id] <- { phase = 1, step = 0, dying = -1.0, awake = false };
        return ::gamaStates[id];
    }

    function isAutoplay()
    {
        if (("demo" in getroottable()) && ("autoplay" in ::demo) && ::demo.autoplay) return true;
        return CheckCommandLine("autoplay");
    }

    function begin(self, motion)
    {
        self.setGoingToTarget(false);
        self.setActionState(1);
        self.setMotionState(motion, true);
    }

    // A fore foot swings down on whoever stands in front.
    function punch(self, state)
    {
        begin(self, 5);
        swing(self, state);
    }
    function swing(self, state)
    {
        self.makePunch(kPunchJoint, Vec3(0.0, -90.0, 40.0), 110.0, 0.45, state.phase == 1 ? 14.0 : 20.0, 18.0, 8.0,
                       0.2);
        print("gama: makePunch\n");
    }

    // The tongue: a beam out of the mouth that rides with the toad.
    function bash(self, state)
    {
        begin(self, 2);
        local reach = state.phase == 1 ? 320.0 : 450.0;
        self.makeBash(reach, 24.0, 0.7, 16.0, 180.0, 190.0, 12.0, 30.0);
        print("gama: makeBash\n");
    }

    // A jet from the mouth, turning as it sprays; angry, a second one from the
    // other side.
    function water(self, state)
    {
        begin(self, 3);
        self.makeWater(420.0, 20.0, 200.0, 200.0, 1.6, 10.0, -50.0, 1.2);
        print("gama: makeWater\n");
        if (state.phase == 1) return;
        self.makeWater(420.0, 20.0, 200.0, 200.0, 1.6, 10.0, 130.0, 1.2);
        print("gama: makeWater\n");
    }

    // A leap that lands with a spreading shock wave; the blows on the back
    // are answered, and the toad comes down a little calmer.
    function drop(self, state)
    {
        begin(self, 4);
        // The wave rolls out at least as far as the player stood, and lives
        // until it gets there (it grows by kDropGrowth each 1/60 s).
        local least = state.phase == 1 ? 600.0 : 800.0;
        local reach = self.getTargetDist() + kDropMargin;
        if (reach < least) reach = least;
        self.makeDrop(reach, kDropGrowth, 60.0, 4.0, 18.0, reach / (kDropGrowth * 60.0) + 0.1, 25.0, 14.0);
        self.clearBackDamage();
        self.addDamageStack(-50);
        print("gama: makeDrop\n");
        // Angry, it strikes out as it lands.
        if (state.phase == 2) swing(self, state);
    }

    // The pause after an attack: shorter once it is angry.
    function rest(self, state, seconds)
    {
        self.setWaitTime(state.phase == 1 ? seconds : seconds * 0.6);
    }

    // The three patterns by distance; under autoplay in turn.
    function choose(self, state)
    {
        if (isAutoplay()) return state.step % 3;
        local distance = self.getTargetDist();
        if (distance < kCloseRange) return 0;
        if (distance < kWaterRange) return 1;
        return 2;
    }

    function attack(self, state)
    {
        // A blow on the back is answered at once, with a leap.
        local back = self.getBackDamage();
        if (back > 0) {
            print("gama: back struck for " + back + "\n");
            drop(self, state);
            rest(self, state, 1.3);
            return;
        }
        local pattern = choose(self, state);
        ++state.step;
        if (pattern == 0) {
            if (state.step % 2 == 1) punch(self, state);
            else bash(self, state);
            rest(self, state, 1.0);
        } else if (pattern == 1) {
            water(self, state);
            rest(self, state, 1.6);
        } else {
            drop(self, state);
            rest(self, state, 1.3);
        }
    }

    // Under autoplay not before every attack has been seen once.
    function angerIfHurt(self, state)
    {
        if (state.phase != 1 || self.getDamageStack() < kAngerDamage) return;
        if (isAutoplay() && state.step < 4) return;
        state.phase = 2;
        self.clearDamageStack();
        self.setMoveSpeed(4.0);
        print("gama: phase 2\n");
    }

    function fallDown(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            self.setGoingToTarget(false);
            self.setMotionState(7, true);
            self.setEnableLifeBar(false);
            print("gama: defeated\n");
            self.playAttach(kFinishPlay, Vec3(0.0, 250.0, 0.0));
            self.setFinishFade(true);
            print("gama: finish\n");
        }
        state.dying += self.getDeltaTime();
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    // The back (struck apart) and the head stand out of the body's capsule.
    self.makeSubCollisionCapsule(0, 110.0, 60.0, kBackJoint, Vec3(0.0, 60.0, 0.0), Vec3(), true);
    self.makeSubCollisionCapsule(1, 90.0, 40.0, kHeadJoint, Vec3(), Vec3(), true);
    foreach (motion in [0, 1, 2, 3, 4, 5, 6, 7]) self.addMotionInfo(motion, 0.15, motion < 2);
    self.setMotionState(0, true);
    self.setInitialLife(600);
    self.setMoveSpeed(2.5);
    self.setActionRange(1500.0);
    self.setSearchInRange(1800.0);
    self.setCameraAdjust(true);
    // The gauge shows once the fight begins.
    self.setEnableLifeBar(false);
    ::Gama.stateOf(self);
    print("gama: enters with " + self.getLife() + " life\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("gamaStates" in getroottable()) && (id in ::gamaStates)) delete ::gamaStates[id];
}

function updateAI(self)
{
    local state = ::Gama.stateOf(self);
    if (!self.isAlive()) {
        ::Gama.fallDown(self, state);
        return;
    }
    if (!state.awake) {
        if (self.getTargetDist() > 1800.0) return;
        state.awake = true;
        self.setEnableLifeBar(true);
        print("gama: awakes\n");
    }
    ::Gama.angerIfHurt(self, state);
    local distance = self.getTargetDist();
    if (!::Gama.isAutoplay() && distance > kWaterRange * 1.3) {
        // Too far to reach: it hops toward the player for a moment.
        self.setTargetPlayerBefore(kCloseRange * 0.8, false);
        self.setGoingToTarget(true);
        self.setMotionState(1, false);
        self.setWaitTime(0.6);
        return;
    }
    ::Gama.attack(self, state);
}

// An attack's motion ends in the idle one.
function updateMotionState(self)
{
    if (self.getActionState() == 1 && self.getActionTime() > 0.8) {
        self.setActionState(0);
        self.setMotionState(0, false);
    }
}
