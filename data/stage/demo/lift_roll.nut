// A lift of the demo stage (roll). It stands where the stage puts it;
// its motion is the stage's business once the lift functions are there.

function setupProc(self)
{
}

function updateProc(self)
{
}
