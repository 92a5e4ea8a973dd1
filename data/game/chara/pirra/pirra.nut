// Pirra, the charm priestess. She keeps her distance and fights with paper
// charms, stars and lasers; whoever comes close meets her wand and a ring of
// wind columns that throw the intruder back out. At range she chooses by
// distance: middle range a fan of charms and a homing shot, far off a
// pentagram of stars, circling stars or the gliding kuji lasers. She raises
// her guard while she casts the wind and, once angry, before every pattern.
// Angry (damage stack past kAngerStack, or half her life gone), her volleys
// come thicker, her waves faster and her slash knocks down.
//
// With the demo switch (::demo.autoplay or the command line's "autoplay")
// she steps through her patterns in a fixed order, so a run shows each one.
// Each attack maker says so in the log, once per pattern.
//
// Motion states: 0 idle, 1 dash, 2 swing, 3 cast, 4 guard, 5 fall; action
// state 1 while an attack's motion plays.

const kCloseRange = 420.0;
const kMiddleRange = 1000.0;
const kAngerStack = 120;
const kDeathSeconds = 1.5;
const kFinishPlay = 1261;

::Pirra <- {
    // Per boss, in "::pirraStates": its phase, its pattern step, the makers
    // it has used, its guard and the time it has been dying.
    function stateOf(self)
    {
        if (!("pirraStates" in getroottable())) ::pirraStates <- {};
        local id = self.getID();
        if (!(id in ::pirraStates)) {
            ::pirraStates[id] <- { phase = 1, step = 0, dying = -1.0, guarded = false,
                                   used = { makeSlash = false, makeFuda = false, makeLaser = false, makeWave = false,
                                            makeRadialStar = false, makeLaserKuji = false, makeHoming = false,
                                            makeStarRadial = false, makeStar4Player = false, makeSenpu = false } };
        }
        return ::pirraStates[id];
    }

    function autoplay()
    {
        if (("demo" in getroottable()) && ("autoplay" in ::demo) && ::demo.autoplay) return true;
        return CheckCommandLine("autoplay");
    }

    function said(state, maker)
    {
        state.used[maker] = true;
        print("pirra: " + maker + "\n");
    }

    function usedEveryMaker(state)
    {
        foreach (maker, done in state.used) if (!done) return false;
        return true;
    }

    function guardUp(self, state, on)
    {
        if (state.guarded == on) return;
        state.guarded = on;
        self.guard(on);
        print("pirra: guard " + (on ? "on" : "off") + "\n");
    }

    function act(self, motion, seconds, state)
    {
        self.setGoingToTarget(false);
        self.setActionState(1);
        self.setMotionState(motion, true);
        self.setWaitTime(state.phase == 1 ? seconds : seconds * 0.7);
    }

    function angry(state) { return state.phase == 2; }

    // Close in: a wand swing that rides on her, then a star volley at the player.
    function slash(self, state)
    {
        self.makeSlash(18.0, Vec3(0.0, 80.0, 110.0), 120.0, 0.5, 40.0, 25.0, 0.2, angry(state));
        said(state, "makeSlash");
        local count = angry(state) ? 4 : 3;
        self.makeStar4Player(260.0, count, 90.0, 3.5, 0.8, Vec4(0.5, 0.6, 16.0, 0.8), ColorFloat(1.0, 0.8, 0.9, 1.0), 8.0);
        said(state, "makeStar4Player");
        act(self, 2, 1.3, state);
    }

    // Four wind columns around her that drift outwards and throw the player off.
    function wind(self, state)
    {
        guardUp(self, state, true);
        local at = self.getPos();
        local centre = Vec3(at.x, at.y + 70.0, at.z);
        self.makeSenpu(centre, 120.0, 160.0, 900.0, 1.2, 3.0, 3.0, 0.5);
        said(state, "makeSenpu");
        // Where the wind stands, for a mission that wants to show it.
        ::pirraWindAt <- centre;
        // A low wave rolls out along her facing behind the wind.
        local ahead = self.calcBulletVec(0.0, 0.0);
        local speed = angry(state) ? 14.0 : 10.0;
        self.makeWave(Vec3(at.x, at.y + 30.0, at.z), Vec3(ahead.x * speed, 0.0, ahead.z * speed), Vec3(200.0, 40.0, 30.0),
                      0.0, 2.5, 0.3, 30.0, 12.0);
        said(state, "makeWave");
        act(self, 4, 1.8, state);
    }

    // A fan of charms and a homing shot in between.
    function charms(self, state)
    {
        local count = angry(state) ? 7 : 5;
        for (local i = 0; i < count; ++i) {
            local yaw = (i - (count - 1) * 0.5) * 14.0;
            self.makeFuda(10.0, i % 4, 60.0, yaw, 14.0, 40.0, 80.0, 3.0);
        }
        said(state, "makeFuda");
        self.makeHoming(Vec4(4.0, 0.3, 14.0, 0.3), Vec3(0.05, 2.5, 0.4), 0.0, 110.0, 0.02, 5.0, 0.3, 12.0);
        if (angry(state)) {
            self.makeHoming(Vec4(4.0, 0.3, 14.0, 0.3), Vec3(0.05, 2.5, 0.4), 60.0, 110.0, 0.02, 5.0, 0.3, 12.0);
            self.makeHoming(Vec4(4.0, 0.3, 14.0, 0.3), Vec3(0.05, 2.5, 0.4), -60.0, 110.0, 0.02, 5.0, 0.3, 12.0);
        }
        said(state, "makeHoming");
        act(self, 3, 1.4, state);
    }

    // A still pentagram of stars that bursts outwards, and stars circling out from her.
    function stars(self, state)
    {
        self.makeStarRadial(320.0, angry(state) ? 5 : 3, 90.0, 4.0, 1.0, Vec4(0.3, 0.5, 14.0, 1.0),
                            ColorFloat(1.0, 0.95, 0.7, 1.0), 8.0);
        said(state, "makeStarRadial");
        local ring = angry(state) ? 10 : 6;
        for (local i = 0; i < ring; ++i) {
            self.makeRadialStar(100.0, 4.0, 60.0, 5.0, i * 360.0 / ring, 1.5, 6.0, 10.0);
        }
        said(state, "makeRadialStar");
        act(self, 3, 1.6, state);
    }

    // Two lasers laid across the arena from either side of her that glide
    // towards the player, and a straight laser along her facing.
    function kuji(self, state)
    {
        local at = self.getPos();
        local target = self.getPlayerPos();
        foreach (side in [-1.0, 1.0]) {
            local start = Vec3(at.x + side * 700.0, at.y + 60.0, at.z);
            // From the left the beam points to +x, from the right to -x.
            self.makeLaserKuji(start, Vec3(-side * 1400.0, 0.0, 0.0), Vec3(start.x, start.y, target.z), 0.04, 18.0,
                               2.4, 0.6, 14.0);
        }
        said(state, "makeLaserKuji");
        self.makeLaser(Vec3(0.0, 70.0, 40.0), 0.0, 35.0, 0.7, 1.2, 700.0, 0.0, 16.0);
        said(state, "makeLaser");
        act(self, 3, 1.8, state);
    }

    function angerIfHurt(self, state)
    {
        if (state.phase != 1) return;
        local stack = self.getDamageStack();
        if (stack < kAngerStack && self.getLifeRatio() >= 0.5) return;
        // The demo shows each pattern once before the angry ones.
        if (autoplay() && !usedEveryMaker(state)) return;
        state.phase = 2;
        // What she took beyond the threshold counts towards her next guard.
        self.clearDamageStack();
        if (stack > kAngerStack) self.addDamageStack(stack - kAngerStack);
        self.setMoveSpeed(9.0);
        print("pirra: phase 2\n");
    }

    // The fixed order of the demo: every pattern once, near and far.
    demoPatterns = ["charms", "stars", "kuji", "wind", "slash"]

    function choose(self, state)
    {
        if (autoplay()) return demoPatterns[state.step++ % demoPatterns.len()];
        local distance = self.getTargetDist();
        if (distance < kCloseRange) return (state.step++ % 2 == 0) ? "wind" : "slash";
        if (distance < kMiddleRange) return "charms";
        return (state.step++ % 2 == 0) ? "stars" : "kuji";
    }

    function fallDown(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            guardUp(self, state, false);
            self.setGoingToTarget(false);
            self.setMotionState(5, true);
            self.setFinishFade(true);
            print("pirra: defeated\n");
            local at = self.getPos();
            PlayEffect(kFinishPlay, Vec3(at.x, at.y + 80.0, at.z));
            print("pirra: finish effect\n");
        }
        state.dying += self.getDeltaTime();
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    foreach (motion in [0, 1, 2, 3, 4, 5]) self.addMotionInfo(motion, 0.15, motion < 2 || motion == 4 || motion == 5);
    self.setMotionState(0, true);
    self.setInitialLife(900);
    self.setMoveSpeed(6.0);
    self.setActionRange(2500.0);
    self.setSearchInRange(3000.0);
    self.setCameraAdjust(true);
    self.clearDamageStack();
    self.initLivebar();
    ::Pirra.stateOf(self);
    print("pirra: enters with " + self.getLife() + " life\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("pirraStates" in getroottable()) && (id in ::pirraStates)) delete ::pirraStates[id];
}

function updateAI(self)
{
    local state = ::Pirra.stateOf(self);
    if (!self.isAlive()) {
        ::Pirra.fallDown(self, state);
        return;
    }
    ::Pirra.angerIfHurt(self, state);
    // Angry, she guards before every pattern; calm, only while the wind blows.
    local pattern = ::Pirra.choose(self, state);
    ::Pirra.guardUp(self, state, ::Pirra.angry(state) && pattern != "slash");
    switch (pattern) {
    case "slash": ::Pirra.slash(self, state); break;
    case "wind": ::Pirra.wind(self, state); break;
    case "charms": ::Pirra.charms(self, state); break;
    case "stars": ::Pirra.stars(self, state); break;
    default: ::Pirra.kuji(self, state); break;
    }
}

// Every frame: an attack's motion ending in the idle one, and the guard with it.
function updateMotionState(self)
{
    local state = ::Pirra.stateOf(self);
    if (self.getActionState() == 1 && self.getActionTime() > 0.8) {
        self.setActionState(0);
        self.setMotionState(0, false);
        if (self.isAlive()) ::Pirra.guardUp(self, state, false);
    }
}
