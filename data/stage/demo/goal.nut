// The goal area of the demo stage: "main" runs in every frame that the
// player stands inside; the first frame is told in the log.

::goalAreaFrames <- 0;

function main(self)
{
    if (::goalAreaFrames == 0) print("stage: goal area entered\n");
    ++::goalAreaFrames;
}
