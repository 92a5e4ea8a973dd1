// The armour ornament: it rings under hits and falls apart (motion 1) once
// its life is gone.

function setupProc(self)
{
    self.setInitialLife(60);
    self.playMotion(0, 0.0);
}

function updateProc(self)
{
    if (self.isAlive()) return;
    if (self.getActionState() != 1) {
        self.setActionState(1);
        self.playMotion(1, 0.0);
        print("gimmick " + self.getID() + ": armour broken\n");
    } else if (self.getActionTime() > 1.5) {
        self.kill();
    }
}
