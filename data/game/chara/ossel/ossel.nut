// Ossel, the shrine maiden. She keeps her ground and draws the fight to her:
// from afar she throws fans of talismans, sends homing cushions after the
// player and casts spell orbs in three colours; at middle range she opens her
// vacuum, which drags the player in, and slashes whoever it brings; close in
// she stamps out a shock wave. Once she has taken enough damage (or lost half
// her life) she gets angry: the fans widen, the orbs come in threes and the
// vacuum drags from further off.
//
// With the demo switch (::demo.autoplay or the command line's "autoplay")
// she steps through her patterns in a fixed order, so a run shows each one.
// Each attack says so in the log.
//
// Motion states: 0 idle, 1 move, 2 slash, 3 cast, 4 stomp, 5 vacuum, 6 fall;
// action state 1 while an attack's motion plays.

const kCloseRange = 380.0;
const kVacuumRange = 1000.0;
const kAngerStack = 200;
const kDeathSeconds = 1.5;
const kFinishPlay = 1213;

::Ossel <- {
    // Per boss, in "::osselStates": its phase, its pattern step, the makers it
    // has used, whether the vacuum is open and the time it has been dying.
    function stateOf(self)
    {
        if (!("osselStates" in getroottable())) ::osselStates <- {};
        local id = self.getID();
        if (!(id in ::osselStates)) {
            ::osselStates[id] <- { phase = 1, step = 0, orbs = 0, dying = -1.0, vacuum = false,
                                   used = { makeSlash = false, makeShock = false, makeFuda = false,
                                            makeHoming = false, ["makeTirv 0"] = false, ["makeTirv 1"] = false,
                                            ["makeTirv 2"] = false } };
        }
        return ::osselStates[id];
    }

    function autoplay()
    {
        if (("demo" in getroottable()) && ("autoplay" in ::demo) && ::demo.autoplay) return true;
        return CheckCommandLine("autoplay");
    }

    function said(state, maker)
    {
        state.used[maker] = true;
        print("ossel: " + maker + "\n");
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
        self.setWaitTime(state.phase == 1 ? seconds : seconds * 0.7);
    }

    // The yaw (degrees, from her facing) that points at the player.
    function aim(self) { return self.getLocalAnglePlayer(); }

    // A fan of talismans at the player, each card a different tile.
    function talismans(self, state)
    {
        local count = state.phase == 1 ? 5 : 9;
        local spread = state.phase == 1 ? 12.0 : 10.0;
        local centre = aim(self);
        for (local i = 0; i < count; ++i) {
            local yaw = centre + (i - (count - 1) / 2.0) * spread;
            self.makeFuda(12.0, i % 4, 110.0, yaw, 14.0, 24.0, 60.0, 2.5);
        }
        said(state, "makeFuda");
        act(self, 3, 1.3, state);
    }

    // Two cushions thrown out to her sides that turn back onto the player.
    function cushions(self, state)
    {
        foreach (side in [-50.0, 50.0]) {
            self.makeHoming(10.0, aim(self) + side, Vec3(4.0, 0.15, 12.0), 0.3, Vec3(0.06, 0.2, 2.5), 40.0, 4.0, 0.02);
        }
        said(state, "makeHoming");
        act(self, 3, 1.4, state);
    }

    // Spell orbs: one of each colour in turn, all three at once when angry.
    function orbs(self, state)
    {
        local variants = state.phase == 1 ? [state.orbs++ % 3] : [0, 1, 2];
        foreach (i, variant in variants) {
            local yaw = aim(self) + (i - (variants.len() - 1) / 2.0) * 30.0;
            self.makeTirv(14.0, yaw, Vec3(3.0, 0.1, 9.0), 0.5, Vec3(0.04, 0.3, 3.0), 22.0, 4.5, variant);
            said(state, "makeTirv " + variant);
        }
        act(self, 3, 1.5, state);
    }

    // The vacuum opens: the player is dragged in until the next pattern.
    function openVacuum(self, state)
    {
        self.setVaccumParam(2.0, state.phase == 1 ? 0.0 : 0.5, 50.0, 500.0, 1000.0);
        self.setVaccumEnable(true);
        state.vacuum = true;
        print("ossel: setVaccumEnable true\n");
        act(self, 5, 2.0, state);
    }

    function closeVacuum(self, state)
    {
        if (!state.vacuum) return;
        self.setVaccumEnable(false);
        state.vacuum = false;
        print("ossel: setVaccumEnable false\n");
    }

    // A sweep of her wand in front of her.
    function slash(self, state)
    {
        self.makeSlash(state.phase == 1 ? 18.0 : 26.0, Vec3(0.0, 80.0, 110.0), 120.0, 0.5, 18.0, 12.0, 0.25, true);
        said(state, "makeSlash");
        act(self, 2, 1.0, state);
    }

    // She stamps: a wave widens from her feet.
    function shock(self, state)
    {
        self.makeShock(16.0, 0, state.phase == 1 ? 420.0 : 620.0, 14.0, 120.0, 1.0, 20.0, 14.0);
        said(state, "makeShock");
        act(self, 4, 1.4, state);
    }

    function angerIfHurt(self, state)
    {
        if (state.phase != 1) return;
        if (self.getDamageStack() < kAngerStack && self.getLifeRatio() >= 0.5) return;
        // The demo shows each pattern once before the angry ones.
        if (autoplay() && !usedEveryMaker(state)) return;
        state.phase = 2;
        self.clearDamageStack();
        print("ossel: phase 2\n");
    }

    // The fixed order of the demo: every pattern, the vacuum before the slash.
    demoPatterns = ["vacuum", "slash", "talismans", "cushions", "orbs", "shock", "orbs", "orbs"]

    function choose(self, state)
    {
        if (autoplay()) return demoPatterns[state.step++ % demoPatterns.len()];
        ++state.step;
        local distance = self.getPlayerDistance();
        if (distance < kCloseRange) return state.step % 2 == 0 ? "shock" : "slash";
        if (distance < kVacuumRange && state.step % 3 == 0) return "vacuum";
        local ranged = ["talismans", "cushions", "orbs"];
        return ranged[state.step % ranged.len()];
    }

    function fallDown(self, state)
    {
        if (state.dying < 0.0) {
            state.dying = 0.0;
            closeVacuum(self, state);
            self.setGoingToTarget(false);
            self.setMotionState(6, true);
            self.setFinishFade(true);
            print("ossel: defeated\n");
            local at = self.getPos();
            PlayEffect(kFinishPlay, Vec3(at.x, at.y + 80.0, at.z));
            print("ossel: finish effect\n");
        }
        state.dying += self.getDeltaTime();
        if (state.dying >= kDeathSeconds) self.kill();
    }
};

function setupProc(self)
{
    foreach (motion in [0, 1, 2, 3, 4, 5, 6]) self.addMotionInfo(motion, 0.15, motion < 2 || motion >= 5);
    self.setMotionState(0, true);
    self.setInitialLife(900);
    self.setMoveSpeed(5.0);
    self.setActionRange(2500.0);
    self.setSearchInRange(3000.0);
    self.setCameraAdjust(true);
    self.clearDamageStack();
    ::Ossel.stateOf(self);
    print("ossel: enters with " + self.getLife() + " life\n");
}

function termProc(self)
{
    local id = self.getID();
    if (("osselStates" in getroottable()) && (id in ::osselStates)) delete ::osselStates[id];
}

function updateAI(self)
{
    local state = ::Ossel.stateOf(self);
    if (!self.isAlive()) {
        ::Ossel.fallDown(self, state);
        return;
    }
    ::Ossel.closeVacuum(self, state);
    ::Ossel.angerIfHurt(self, state);
    switch (::Ossel.choose(self, state)) {
    case "vacuum": ::Ossel.openVacuum(self, state); break;
    case "slash": ::Ossel.slash(self, state); break;
    case "shock": ::Ossel.shock(self, state); break;
    case "cushions": ::Ossel.cushions(self, state); break;
    case "orbs": ::Ossel.orbs(self, state); break;
    default: ::Ossel.talismans(self, state); break;
    }
}

// Every frame: an attack's motion ends in the idle one; the vacuum's lasts while it is open.
function updateMotionState(self)
{
    if (::Ossel.stateOf(self).vacuum) return;
    if (self.getActionState() == 1 && self.getActionTime() > 0.8) {
        self.setActionState(0);
        self.setMotionState(0, false);
    }
}
