// A plain character of the demo location: a box that walks a square,
// turning a quarter at every corner. The one that drops an item leaves when
// its mission says so. Where the mission asks for it, each walker is one of
// the game camera's targets.

function setupProc(self)
{
    self.loadModel("model/box.mdl");
    self.setEnableGravity(false);
    self.setMoveSpeed(3.0);
    self.setActionState(1);
    if (("cameraWalkers" in getroottable()) && ::cameraWalkers) self.setCameraAdjust(true);
}

function updateProc(self)
{
    if (self.getActionTime() > 2.0) {
        local pos = self.getPos();
        print("walker " + self.getID() + ": corner " + self.getActionState() + " at " + pos.x.tointeger() + ", "
              + pos.z.tointeger() + "\n");
        self.rotateY(90.0, false);
        self.setActionState(self.getActionState() + 1);
    }
    local heading = self.calcBulletVec(0.0, 0.0);
    local speed = self.getMoveSpeed();
    self.setVelocity(Vec3(heading.x * speed, 0.0, heading.z * speed));
    if (("killWalker" in getroottable()) && ::killWalker && self.getDropType() == 0) self.kill();
}
