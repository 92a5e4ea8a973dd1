// The rolling lift of the demo stage: once round a circle of 150 every
// 8 seconds.

function updateProc(self)
{
    _updateRollingLift(self, ::demoStage.liftRollCentre, 150.0, 8, 0.0, true);
}
