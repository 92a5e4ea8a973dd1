// A plain character of the demo: a box that walks a square, turning a
// quarter at every corner. A mission that places walkers leaves a plan for
// them (facing and drop type, taken in the order they are placed) and a
// table in which each walker is listed while it lives; the one that drops an
// item leaves when the mission says so, and all leave at "::walkersLeave".
// Where the mission asks for it, each walker is one of the game camera's
// targets.

function setupProc(self)
{
    self.loadModel("model/box.mdl");
    self.setEnableGravity(false);
    self.setMoveSpeed(3.0);
    self.setActionState(1);
    if (("walkerPlan" in getroottable()) && ::walkerPlan.len() > 0) {
        local plan = ::walkerPlan.remove(0);
        self.rotateY(plan.angle, true);
        self.setTraceAttitudeTargetYAngle(plan.angle);
        self.setDropType(plan.dropType);
    }
    if ("walkers" in getroottable()) ::walkers[self.getID()] <- true;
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
    local root = getroottable();
    local leaving = ("killWalker" in root) && ::killWalker && self.getDropType() == 0;
    if (leaving || (("walkersLeave" in root) && ::walkersLeave)) self.kill();
}

function termProc(self)
{
    if (("walkers" in getroottable()) && (self.getID() in ::walkers)) delete ::walkers[self.getID()];
}
