// Tavila, the star sorceress. She glides between five points on a ring
// around the arena, drawing a coloured trail behind her that narrows away,
// and attacks from wherever she lands: close in she flings a line of stars
// out to her side, at middle range she raises a beam column, far off she
// scatters a ring of star dust. Once she has taken enough slash damage (or
// lost half her life) she gets angry: the beam widens past what a body can
// stand in and knocks down, and the stars come twice as thick.
//
// With the demo switch (::demo.autoplay or the command line's "autoplay")
// she steps through her patterns in a fixed order, so a run shows each one.
// Each attack says so in the log.
//
// Motion states: 0 idle, 1 glide, 2 beam, 3 stars, 4 fall; action state 1
// while an attack's motion plays.

const kRingRadius = 650.0;
const kCloseRange = 380.0;
const kBeamRange = 950.0;
const kAngerStack = 150;
const kDeathSeconds = 1.5;
const kFinishPlay = 1212;

::Tavila <- {
    // Per boss, in "::tavilaStates": its phase, its pattern step, the makers
    // it has used, its glide and the time it has been dying.
    function stateOf(self)
    {
        if (!("tavilaStates" in getroottable())) ::tavilaStates <- {};
        local id = self.getID();
        if (!(id in ::tavilaStates)) {
            ::tavilaStates[id] <- { phase = 1, step = 0, dying = -1.0, gliding = false, glideTime = 0.0, glides = 0,
                                    used = { makeLaser = false, makeLineStar = false, makeStarDust = false } };
        }
        return ::tavilaStates[id];
    }

    function autoplay()
    {
        if (("demo" in getroottable()) && ("autoplay" in ::demo) && ::demo.autoplay) return true;
        return CheckCommandLine("autoplay");
    }

    function said(state, maker)
    {
        state.used[maker] = true;
        print("tavila: " + maker + "\n");
    }

    function usedEveryMaker(state)
    {
        foreach (maker, done in state.used) if (!done) return false;
        return true;
    }

    function act(self, motion, seconds, state)
    {
        self.setGoingToTarget(false);
        self.setActionState(1);
        self.setMotionState(motion, true);
        self.setWaitTime(state.phase == 1 ? seconds : seconds * 0.6);
    }

    // A beam column along her facing; angry, it grows wide and knocks down.
    function beam(self, state)
    {
        local angry = state.phase == 2;
        local push = Vec3(30.0 * self.getRotationSign(), 10.0, 0.0);
        self.makeLaser(push, 30.0, angry ? 4.0 : 1.5, angry ? 250.0 : 120.0, angry ? 24.0 : 14.0, 1.6, 0.5, 90.0);
        said(state, "makeLaser");
        act(self, 2, 1.8, state);
    }

    // A line of stars that hang in the air, then fly out to her side one by one.
    function lineStars(self, state)
    {
        local count = state.phase == 1 ? 5 : 10;
        for (local i = 0; i < count; ++i) {
            self.makeLineStar(28.0, RangeF(5.0, 9.0), RangeF(90.0, 130.0), RangeF(-8.0, 8.0), 0.15, i * 0.12, 10.0);
        }
        said(state, "makeLineStar");
        act(self, 3, 1.4, state);
    }

    // A ring of star dust flying straight out, each star a different tile.
    function starDust(self, state)
    {
        local count = state.phase == 1 ? 8 : 16;
        for (local i = 0; i < count; ++i) {
            self.makeStarDust((i % 9).tofloat(), i * 360.0 / count, 8.0, 26.0, 110.0, 7.0, 3.0, 6.0);
        }
        said(state, "makeStarDust");
        act(self, 3, 1.2, state);
    }

    // Off to the waypoint farthest from where she stands, trailing a line.
    function glide(self, state)
    {
        local index = self.selectFarWaypoint();
        local colour = state.phase == 1 ? ColorFloat(0.6, 0.7, 1.0, 0.9) : ColorFloat(1.0, 0.45, 0.6, 0.9);
        local from = self.getPos();
        self.startLine(Vec3(from.x, from.y + 40.0, from.z), colour);
        self.setTargetPos(self.getWaypoint(index), false);
        self.setGoingToTarget(true);
        self.setMotionState(1, false);
        state.gliding = true;
        state.glideTime = 0.0;
        ++state.glides;
        print("tavila: glide to waypoint " + index + "\n");
        self.setWaitTime(0.2);
    }

    // The trail follows her while she glides; every third one fades the lines.
    function followGlide(self, state)
    {
        if (!state.gliding) return;
        state.glideTime += self.getDeltaTime();
        local at = self.getPos();
        self.updateLine(Vec3(at.x, at.y + 40.0, at.z), 36.0);
        if (self.isGoingToTarget() && state.glideTime < 3.0) return;
        state.gliding = false;
        self.setGoingToTarget(false);
        self.setMotionState(0, false);
        if (state.glides % 3 == 0) self.setLineReduce(true);
    }

    function angerIfHurt(self, state)
    {
        if (state.phase != 1) return;
        if (self.getDamageStack() < kAngerStack && self.getLifeRatio() >= 0.5) return;
        // The demo shows each pattern once before the angry ones.
        if (autoplay() && !usedEveryMaker(state)) return;
        state.phase = 2;
        self.clearDamageStack();
        self.setMoveSpeed(9.0);
        print("tavila: phase 2\n");
    }

    // The fixed order of the demo: every pattern with a glide between.
    demoPatterns = ["beam", "glide", "lineStars", "glide", "starDust", "glide"]

    function choose(self, state)
    {
        if (autoplay()) return demoPatterns[state.step++ % demoPatterns.len()];
        if (state.step++ % 2 == 1) return "glide";
        local distance = self.getTargetDist();
        if (distance < kCloseRange) return "lineStars";
        if (distance < kBeamRange) return "beam";
        return "starDust";
    }

    function fallDown(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            self.setGoingToTarget(false);
            self.clearLines();
            self.setMotionState(4, true);
            self.setFinishFade(true);
            print("tavila: defeated\n");
            local at = self.getPos();
            PlayEffect(kFinishPlay, Vec3(at.x, at.y + 80.0, at.z));
            print("tavila: finish effect\n");
        }
        state.dying += self.getDeltaTime();
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    foreach (motion in [0, 1, 2, 3, 4]) self.addMotionInfo(motion, 0.15, motion < 2 || motion == 4);
    self.setMotionState(0, true);
    self.setInitialLife(900);
    self.setMoveSpeed(6.0);
    self.setActionRange(2500.0);
    self.setSearchInRange(3000.0);
    self.setCameraAdjust(true);
    self.setDamageStack(0);
    self.setupWaypoint(self.getPos(), kRingRadius);
    ::Tavila.stateOf(self);
    print("tavila: enters with " + self.getLife() + " life and " + self.getWayCount() + " waypoints\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("tavilaStates" in getroottable()) && (id in ::tavilaStates)) delete ::tavilaStates[id];
}

function updateAI(self)
{
    local state = ::Tavila.stateOf(self);
    if (!self.isAlive()) {
        ::Tavila.fallDown(self, state);
        return;
    }
    if (state.gliding) return;
    ::Tavila.angerIfHurt(self, state);
    switch (::Tavila.choose(self, state)) {
    case "beam": ::Tavila.beam(self, state); break;
    case "lineStars": ::Tavila.lineStars(self, state); break;
    case "starDust": ::Tavila.starDust(self, state); break;
    default: ::Tavila.glide(self, state); break;
    }
}

// Every frame: the glide's trail, and an attack's motion ending in the idle one.
function updateMotionState(self)
{
    local state = ::Tavila.stateOf(self);
    if (self.isAlive()) ::Tavila.followGlide(self, state);
    if (self.getActionState() == 1 && self.getActionTime() > 0.8) {
        self.setActionState(0);
        self.setMotionState(0, false);
    }
}
