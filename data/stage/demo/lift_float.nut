// The floating lift of the demo stage: up 200 and back every 6 seconds,
// resting a second at each end.

function updateProc(self)
{
    _updateFloatingLift(self, ::demoStage.liftFloatBase, Vec3(0.0, 200.0, 0.0), 6, 0, 1.0);
}
