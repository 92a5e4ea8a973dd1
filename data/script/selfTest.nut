// Smoke script for the script runtime: defines the task entry points.
selfTestCount <- 0;

function setupProc(owner)
{
    ::selfTestCount += 1;
}

function updateProc(owner)
{
    ::selfTestCount += 10;
}
