// Merrow, the butterfly queen. She hovers in the middle of the arena with her
// aura about her and answers the player's distance: far off she sends a ring
// of butterflies or bullets out and a homing one after the player (the
// butterflies rise to a player who jumps and redden as they close in); at
// middle range she sets butterflies circling before they fly off and a swarm
// riding a widening orbit about her; close in she sweeps lasers round and
// sends a shock wave along the ground. Once her damage stack passes a
// threshold (or she has lost half her life) she gets angry: more shots,
// faster, and the beams turn further.
//
// With the demo switch (::demo.autoplay or the command line's "autoplay")
// she steps through her patterns in a fixed order, so a run shows every
// maker. Each maker call says so in the log.
//
// Motion states: 0 hover, 1 glide, 2 cast, 3 spin, 4 fall; action state 1
// while an attack's motion plays.

const kFarRange = 900.0;
const kNearRange = 450.0;
const kAngerStack = 120;
const kDeathSeconds = 1.5;
const kFinishPlay = 100;

::Merrow <- {
    // Per boss, in "::merrowStates": its phase, its pattern step, the kinds
    // it cycles through, the makers it has used and the time it has been dying.
    function stateOf(self)
    {
        if (!("merrowStates" in getroottable())) ::merrowStates <- {};
        local id = self.getID();
        if (!(id in ::merrowStates)) {
            ::merrowStates[id] <- { phase = 1, step = 0, radialType = 0, homingKind = 0, ringKind = 0, sweep = 0,
                                    dying = -1.0,
                                    used = { makeRadial = false, makeHoming = false, makeRing = false,
                                             makeVelmor = false, makeLaser = false, makeLaserH = false,
                                             makeShock = false } };
        }
        return ::merrowStates[id];
    }

    function autoplay()
    {
        if (("demo" in getroottable()) && ("autoplay" in ::demo) && ::demo.autoplay) return true;
        return CheckCommandLine("autoplay");
    }

    function said(state, maker)
    {
        state.used[maker] = true;
        print("merrow: " + maker + "\n");
    }

    function usedEveryMaker(state)
    {
        foreach (maker, done in state.used) if (!done) return false;
        return true;
    }

    function act(self, motion, seconds, state)
    {
        self.setActionState(1);
        self.setMotionState(motion, true);
        self.setWaitTime(state.phase == 1 ? seconds : seconds * 0.7);
    }

    // Far: a ring flying out (butterflies of three colours, or big bullets
    // that knock down) and one shot that homes on the player.
    function flutter(self, state)
    {
        local angry = state.phase == 2;
        local type = state.radialType;
        state.radialType = (state.radialType + 1) % 4;
        local speed = angry ? 9.0 : 6.0;
        self.makeRadial(type, angry ? 12 : 8, Vec4(speed, 0.1, speed * 2.0, 0.5), 120.0, self.getShotAngle(), 30.0,
                        type == 3 ? 120.0 : 90.0, 10.0);
        said(state, "makeRadial");
        local kinds = [0, 4, 7, 9];
        local kind = kinds[state.homingKind];
        state.homingKind = (state.homingKind + 1) % kinds.len();
        local shot = self.makeHoming(kind, Vec3(0.0, 140.0, 80.0), Vec4(5.0, 0.2, angry ? 14.0 : 10.0, 0.3),
                                     Vec3(angry ? 4.0 : 2.5, 0.2, 2.5), Vec4(80.0, 0.0, 0.02, 0.2),
                                     Vec3(0.0, 30.0, 0.0), 4.0, 12.0);
        said(state, "makeHoming");
        if (shot == null) print("merrow: no homing shot\n");
        act(self, 2, 1.6, state);
    }

    // Middle: butterflies circle a point before her, stand, then fly off one
    // after another; a swarm rides a widening orbit about her.
    function garden(self, state)
    {
        local angry = state.phase == 2;
        local kind = state.ringKind;
        state.ringKind = (state.ringKind + 1) % 6;
        self.makeRing(kind, Vec4(0.0, 120.0, 250.0, 0.0), Vec4(4.0, 0.3, 16.0, 1.2),
                      Vec4(angry ? 10.0 : 6.0, 160.0, 6.0, 0.8), Vec4(80.0, 0.0, 0.02, 0.2),
                      Vec4(0.0, 28.0, 0.1, 1.0), 3.0, 10.0);
        said(state, "makeRing");
        // The swarm turns slowly enough for its butterflies to keep to the
        // widening orbit: out to where the player stands.
        self.makeVelmor(angry ? 10 : 6, 70.0, Vec4(2.0, 0.1, angry ? 9.0 : 6.0, 1.0), self.getShotAngle(),
                        Vec4(0.5, 0.0, 0.0, 0.0), 4.0, 110.0, 8.0);
        said(state, "makeVelmor");
        act(self, 2, 1.8, state);
    }

    // Near: a turning laser, a sweeping one that eases round to its target
    // and a shock wave that throws the player off.
    function beams(self, state)
    {
        local angry = state.phase == 2;
        local side = (state.sweep % 2 == 0) ? 1.0 : -1.0;
        self.makeLaser(Vec3(0.0, 80.0, 40.0), -60.0 * side, (angry ? 1.6 : 1.0) * side, 2.5, 0.5, 25.0, 400.0, 14.0);
        said(state, "makeLaser");
        self.makeLaserH(state.sweep % 2, 2.5, 2.0, 0.6, 30.0, Vec4(-90.0 * side, 0.5, (angry ? 200.0 : 150.0) * side, 0.06),
                        150.0, 16.0);
        said(state, "makeLaserH");
        ++state.sweep;
        self.makeShock(12.0, 0, angry ? 700.0 : 500.0, 12.0, 60.0, 1.2, 25.0, 18.0);
        said(state, "makeShock");
        act(self, 3, 2.0, state);
    }

    function angerIfHurt(self, state)
    {
        if (state.phase != 1) return;
        if (self.getDamageStack() < kAngerStack && self.getLifeRatio() >= 0.5) return;
        // The demo shows each pattern once before the angry ones.
        if (autoplay() && !usedEveryMaker(state)) return;
        state.phase = 2;
        self.clearDamageStack();
        self.setEnableLifeBar(true);
        print("merrow: phase 2\n");
    }

    // The fixed order of the demo; otherwise by the player's distance.
    demoPatterns = ["flutter", "garden", "beams"]

    function choose(self, state)
    {
        if (autoplay()) return demoPatterns[state.step++ % demoPatterns.len()];
        local distance = self.getTargetDist();
        if (distance > kFarRange) return "flutter";
        if (distance > kNearRange) return "garden";
        return "beams";
    }

    function fallDown(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            self.setGoingToTarget(false);
            self.setMotionState(4, true);
            self.setFinishFade(true);
            print("merrow: defeated\n");
            self.playAttach(kFinishPlay, Vec3(0.0, 150.0, 0.0));
            print("merrow: finish effect\n");
        }
        state.dying += self.getDeltaTime();
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    foreach (motion in [0, 1, 2, 3, 4]) self.addMotionInfo(motion, 0.15, motion < 2 || motion == 3);
    self.setMotionState(0, true);
    self.setInitialLife(900);
    self.setMoveSpeed(5.0);
    self.setActionRange(2500.0);
    self.setSearchInRange(3000.0);
    self.setCameraAdjust(true);
    self.clearDamageStack();
    self.setEnableLifeBar(true);
    ::Merrow.stateOf(self);
    print("merrow: enters with " + self.getLife() + " life\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("merrowStates" in getroottable()) && (id in ::merrowStates)) delete ::merrowStates[id];
}

function updateAI(self)
{
    local state = ::Merrow.stateOf(self);
    if (!self.isAlive()) {
        ::Merrow.fallDown(self, state);
        return;
    }
    ::Merrow.angerIfHurt(self, state);
    switch (::Merrow.choose(self, state)) {
    case "flutter": ::Merrow.flutter(self, state); break;
    case "garden": ::Merrow.garden(self, state); break;
    default: ::Merrow.beams(self, state); break;
    }
}

// Every frame: an attack's motion ends in the hover.
function updateMotionState(self)
{
    if (self.getActionState() == 1 && self.getActionTime() > 1.0) {
        self.setActionState(0);
        self.setMotionState(0, false);
    }
}
