// A plain character of the demo stage: a box that walks a square, turning a
// quarter at every corner.

function setupProc(self)
{
    self.loadModel("model/box.mdl");
    self.setMoveSpeed(3.0);
    self.setActionState(1);
}

function updateProc(self)
{
    if (self.getActionTime() > 2.0) {
        self.rotateY(90.0, false);
        self.setActionState(self.getActionState() + 1);
    }
    local heading = self.calcBulletVec(0.0, 0.0);
    local speed = self.getMoveSpeed();
    self.setVelocity(Vec3(heading.x * speed, self.getVelocity().y, heading.z * speed));
}
