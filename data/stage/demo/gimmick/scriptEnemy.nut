// The generic script enemy of the gimmicks demo: the placement's row has no
// model and no script, so this one brings both. A box that bobs where it
// stands, takes hits and goes when its life is gone.

function setupProc(self)
{
    self.loadModel("model/box.mdl");
    self.makeCylinderCollision(120.0, 40.0);
    self.setEnableGravity(false);
    self.setInitialLife(20);
    print("gimmick " + self.getID() + ": script enemy ready\n");
}

function updateProc(self)
{
    if (!self.isAlive()) {
        print("gimmick " + self.getID() + ": script enemy down\n");
        self.kill();
        return;
    }
    local t = GetMissionTime();
    self.addPos(Vec3(0.0, sin(t * 3.0) * 0.8, 0.0));
}
