// The bamboo grove's lantern: it takes a few hits, then spins down into
// the ground (it has no motions of its own) and goes.

function setupProc(self)
{
    self.setInitialLife(30);
    self.setTraceAttitude(false);
}

function updateProc(self)
{
    if (self.isAlive()) return;
    if (self.getActionState() != 1) {
        self.setActionState(1);
        print("gimmick " + self.getID() + ": bamboo lantern broken\n");
    }
    self.rotateY(8.0, true);
    self.addPos(Vec3(0.0, -3.0, 0.0));
    if (self.getActionTime() > 1.2) self.kill();
}
