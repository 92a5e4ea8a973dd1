// The resident actor system: runs for the whole game in the script system's
// own driver and keeps the frame counters of ::actorSystem (script/globals.nut).

function setupProc(system)
{
    ::actorSystem.setupCount += 1;
    ::actorSystem.last = "setupProc";
}

// Frames in which the game advances (not while paused).
function updateProc(system)
{
    ::actorSystem.gameFrames += 1;
    ::actorSystem.last = "updateProc";
}

// Every frame, also while paused.
function main(system)
{
    ::actorSystem.frames += 1;
    ::actorSystem.last = "main";
}

function renderProc(system)
{
    ::actorSystem.drawnFrames += 1;
    ::actorSystem.last = "renderProc";
}

function termProc(system)
{
    ::actorSystem.last = "termProc";
    print("actorSystem: ended after " + ::actorSystem.frames + " frames\n");
}

// A coroutine: one tick per resumption, for as long as its slot lives.
function threadTicker(system, slot)
{
    for (;;) {
        ::actorSystem.ticks += 1;
        suspend(slot);
    }
}
