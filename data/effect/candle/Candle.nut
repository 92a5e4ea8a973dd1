// The candle stand: one hit puts it out. It has no motions: broken, it
// tips over by itself and fades away.

function setupProc(self)
{
    self.setInitialLife(5);
    self.setTraceAttitude(false);
}

function updateProc(self)
{
    if (self.isAlive()) return;
    if (self.getActionState() != 1) {
        self.setActionState(1);
        print("gimmick " + self.getID() + ": candle broken\n");
    }
    local t = self.getActionTime();
    self.rotateY(6.0, true);
    self.setModelAlpha(t < 1.0 ? 1.0 - t : 0.0);
    if (t > 1.0) self.kill();
}
