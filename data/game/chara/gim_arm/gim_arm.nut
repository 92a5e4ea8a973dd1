// The mechanical arm: every three seconds it swings (motion 1) and throws a
// growing box in front of its hand that knocks the player along the arm's
// facing, then it comes back to rest.

function setupProc(self)
{
    self.playMotion(0, 0.0);
}

function updateProc(self)
{
    local state = self.getActionState();
    local t = self.getActionTime();
    if (state == 0 && t > 3.0) {
        self.setActionState(1);
        self.playMotion(1, 0.0);
        self.makeAttack(Vec3(0.0, 120.0, 170.0), 90.0, 60.0, 0.3, 0.6, 30.0, 12.0, 10.0);
    } else if (state == 1 && t > 1.0) {
        self.setActionState(0);
        self.playMotion(0, 0.0);
    }
}
