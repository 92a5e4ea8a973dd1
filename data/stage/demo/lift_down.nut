// The sinking lift of the demo stage: it gives under the player's weight,
// down to 120 below its place, and rises back once the player steps off.

function setupProc(self)
{
    ::demoLiftSpeeds[self.getID()] <- 0.0;
}

function updateProc(self)
{
    local id = self.getID();
    ::demoLiftSpeeds[id] = _updateDownLift(self, ::demoStage.liftDownBase, -120.0, ::demoLiftSpeeds[id], -3.0, 2.0);
}
