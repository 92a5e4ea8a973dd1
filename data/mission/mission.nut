// The global script: runs for the whole game, across missions. Its threads
// are started by name by the game (the record system's level-up and skill
// signs) and by the mission scripts.

::missionGlobals <- {
    frames = 0,      // frames since the start, paused or not
    signs = []       // the signs the threads have shown, newest last
};

function setupProc(self)
{
    print("mission globals: ready\n");
}

function updateProc(self)
{
    ::missionGlobals.frames += 1;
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
