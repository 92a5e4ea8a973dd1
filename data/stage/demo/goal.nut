// The goal area of the demo stage. Its target is the player of the moment,
// taken again every frame: a mission may push its player after the stage is
// placed, or put another in its place. "main" runs in every frame that the
// player stands inside; the first frame is told in the log, and a mission
// that opened the goal ends there.

::goalAreaFrames <- 0;

function updateProc(self)
{
    self.setTargetPlayer();
}

function main(self)
{
    if (::goalAreaFrames == 0) print("stage: goal area entered\n");
    ++::goalAreaFrames;
    // The global script keeps the goal; a stage run without it only logs.
    if ("stageGoal" in getroottable()) ::stageGoal.reached();
}
