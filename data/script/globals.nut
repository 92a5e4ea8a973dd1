// Values shared by every script of the game. Loaded once at start-up; the
// tables and values it creates stay in the root table for all scripts.

FRAME_RATE <- 60;

// The resident actor system's counters (script/actorSystem.nut keeps them).
actorSystem <- {
    setupCount = 0,   // times "setupProc" ran
    frames = 0,       // every frame, paused or not
    gameFrames = 0,   // frames in which the game advanced
    drawnFrames = 0,  // frames that were drawn
    ticks = 0,        // resumptions of the ticker coroutine
    last = ""         // the entry point that ran last
};
