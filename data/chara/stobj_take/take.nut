// A young bamboo: a slim cylinder as tall as the stalk, which sways in the
// wind and falls over (motion 1) when cut.

function setupProc(self)
{
    self.makeCylinderCollision(300.0, 15.0);
    self.setInitialLife(20);
    self.playMotion(0, 0.0);
}

function updateProc(self)
{
    if (self.isAlive()) return;
    if (self.getActionState() != 1) {
        self.setActionState(1);
        self.playMotion(1, 0.0);
        print("gimmick " + self.getID() + ": bamboo cut\n");
    } else if (self.getActionTime() > 1.5) {
        self.kill();
    }
}
