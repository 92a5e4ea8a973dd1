// The global script: runs for the whole game, across missions. Its threads
// are started by name by the game (the record system's level-up and skill
// signs) and by the mission scripts.

::missionGlobals <- {
    frames = 0,      // frames since the start, paused or not
    signs = []       // the signs the threads have shown, newest last
};

// Asked for by the missions that wait for the person at the keys to clear
// them: once the main player has fallen the mission says so and, after a
// moment, goes back to the title, where the game starts again. The running
// record counts the loss: a death when the life ran out, else a fall off
// the stage.
::playerDown <- {
    mission = -1,  // the mission that asked, -1 when none
    frames = -1,   // frames since the fall, -1 while the player stands
    fallLimit = -2000.0,  // a player below this has fallen off the stage

    function watch()
    {
        mission = GetMissionNo();
        frames = -1;
    }

    // A player gone from the stage is neither: nothing is counted.
    function countLoss()
    {
        if (!IsExistPlayer()) return;
        if (GetPlayer().getLife() > 0) {
            AddFallCount();
        } else {
            AddDeadCount();
        }
    }

    // Once a frame; a watch ends with the mission that asked for it.
    function check()
    {
        if (mission < 0) return;
        if (mission != GetMissionNo()) {
            mission = -1;
            return;
        }
        if (frames < 0) {
            if (IsExistPlayer() && GetPlayer().getLife() > 0 && GetPlayer().getPos().y > fallLimit) return;
            print(format("ms%03d: player down\n", mission));
            frames = 0;
            countLoss();
        }
        if (++frames < 2 * GetFrameRate()) return;
        mission = -1;
        JumpMission(105);
    }
};

// The demo stage's goal, for the missions that open it: the first time the
// player stands in the goal area the mission's record is kept and saved, the
// player stops, the screen fades and, after a moment, the game goes back to
// the title.
::stageGoal <- {
    mission = -1,  // the mission that opened the goal, -1 when none
    frames = -1,   // frames since the goal was reached, -1 before

    function open()
    {
        mission = GetMissionNo();
        frames = -1;
    }

    // From the goal area's script, in every frame the player stands inside;
    // only the first of them counts.
    function reached()
    {
        if (mission < 0 || mission != GetMissionNo() || frames >= 0) return;
        frames = 0;
        SetPlayerControl(false);
        EndRecord();
        local saved = SaveRecord();
        print(format("ms%03d: goal reached, record %s\n", mission, saved ? "saved" : "not saved"));
        FadeOut(1.0, 0.0);
    }

    // Once a frame; an open goal ends with the mission that opened it.
    function check()
    {
        if (mission < 0) return;
        if (mission != GetMissionNo()) {
            mission = -1;
            return;
        }
        if (frames < 0 || ++frames < GetFrameRate()) return;
        mission = -1;
        JumpMission(105);
    }
};

// The whole game played unattended (the command-line switch "autoplay",
// started by the title): every mission in this order, each coming back to the
// title or to mission 2, which go on to the next. Missions mark their steps
// with checkpoints; a step that does not come within the watchdog's time
// ends the run with an error.
::playthrough <- {
    order = [1, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 90],
    active = false,   // started by the title under autoplay
    index = -1,       // the order's entry now played
    framesSinceCheckpoint = 0,
    watchdogSeconds = 120,
    failed = false,

    function start()
    {
        active = true;
        index = -1;
        failed = false;
        framesSinceCheckpoint = 0;
        print("playthrough: " + order.len() + " missions\n");
    }

    // The mission to go to next: the order's next entry, or 2 (the end)
    // after the last.
    function next()
    {
        ++index;
        framesSinceCheckpoint = 0;
        if (index < order.len()) {
            checkpoint("mission " + order[index]);
            return order[index];
        }
        active = false;
        print("playthrough: done\n");
        return 2;
    }

    function checkpoint(what)
    {
        framesSinceCheckpoint = 0;
        print("checkpoint: " + what + "\n");
    }

    // Once a frame: a playthrough stuck in one step for too long ends.
    function watch()
    {
        if (!active || failed) return;
        if (++framesSinceCheckpoint < watchdogSeconds * GetFrameRate()) return;
        failed = true;
        print("Error: playthrough: no checkpoint for " + watchdogSeconds + " s in mission " + GetMissionNo() + "\n");
        ShutdownGame();
    }
};

function setupProc(self)
{
    print("mission globals: ready\n");
}

function updateProc(self)
{
    ::missionGlobals.frames += 1;
    ::playthrough.watch();
    ::playerDown.check();
    ::stageGoal.check();
}

function termProc(self)
{
    print("mission globals: " + ::missionGlobals.frames + " frames\n");
}

// The signs: each is noted, printed and held for a number of frames. (A
// script's own functions are not global, so each thread does its own.)

function threadLevelUp(self, slot)
{
    ::missionGlobals.signs.append("LEVEL UP");
    print("LEVEL UP\n");
    for (local frame = 0; frame < 90; ++frame) suspend();
}

function threadSkillFilled(self, slot)
{
    ::missionGlobals.signs.append("SKILL FULL");
    print("SKILL FULL\n");
    for (local frame = 0; frame < 60; ++frame) suspend();
}

function threadSkillOrb1(self, slot)
{
    ::missionGlobals.signs.append("SKILL ORB 1");
    print("SKILL ORB 1\n");
    for (local frame = 0; frame < 45; ++frame) suspend();
}

function threadSkillOrb2(self, slot)
{
    ::missionGlobals.signs.append("SKILL ORB 2");
    print("SKILL ORB 2\n");
    for (local frame = 0; frame < 45; ++frame) suspend();
}
