// The main player's actions. The game starts these coroutines by name when a
// buffered press asks for one while the player is free (action state 0):
// the combo button starts "threadSlash", the skill button the selected skill
// (after paying its points), the spell button "threadSpell0". Each action
// sets its own action state, plays its motion state, switches the sword
// trails with its swings, makes its hits and gives the player back with
// action state 0. An action that finds its state changed under it (knocked
// down, dead) stops at once and leaves the state alone.
//
// Motion states: 12..17 are the slashes (motions 40..45), 18..23 the skills
// (50..55), 28..31 the spell (80..83).

// The combo: three swings. A press of the combo button while a swing's
// window is open chains the next swing; a press after it closes starts a new
// combo from the first swing.
function threadSlash(self, slot)
{
    local hold = function(seconds, action) {
        for (local t = 0.0; t < seconds; t += self.getDeltaTime()) {
            if (self.getActionState() != action) return false;
            suspend();
        }
        return self.getActionState() == action;
    };

    // A slash in the air: one downward cut, floating a little.
    if (!self.isLand()) {
        self.setActionState(5);
        self.setFloatingTimer(0.3);
        self.setMotionState(15, true);
        self.beginTrail(2, 0.0, 0.3);
        if (!hold(0.08, 5)) return;
        self.makeSlash(30);
        if (!hold(0.3, 5)) return;
        self.endTrail(2);
        self.setActionState(0);
        return;
    }

    local swings = [
        { motion = 12, damage = 20, trail = 0 },
        { motion = 13, damage = 25, trail = 1 },
        { motion = 14, damage = 40, trail = 2 }
    ];
    foreach (i, swing in swings) {
        local action = 2 + i;
        self.setActionState(action);
        self.setComboState(action);
        self.setMotionState(swing.motion, true);
        self.clearButtonCache(1);
        self.beginTrail(swing.trail, 0.0, 0.3);
        if (!hold(0.1, action)) return;   // the blade comes round
        self.makeSlash(swing.damage);
        local chained = false;
        for (local t = 0.0; t < 0.3; t += self.getDeltaTime()) {
            if (self.getActionState() != action) return;
            if (self.getButtonCache(1)) chained = true;
            suspend();
        }
        self.endTrail(swing.trail);
        if (!chained) break;
    }
    self.setComboState(2);
    self.setActionState(0);
}

// Skill 0 (two units): a spinning cut whose reach grows.
function threadRollingSlash(self, slot)
{
    self.setActionState(8);
    self.setMotionState(18, true);
    self.beginTrail(2, 0.0, 0.6);
    self.makeRollingSlash(40);
    for (local t = 0.0; t < 0.7; t += self.getDeltaTime()) {
        if (self.getActionState() != 8) return;
        suspend();
    }
    self.endTrail(2);
    self.setActionState(0);
}

// Skill 1: a dash forward with a thrust at its end.
function threadStinger(self, slot)
{
    self.setActionState(9);
    self.setMotionState(19, true);
    local push = Vec3();
    Vec3.Scale(push, self.calcBulletVec(0.0, 0.0), 30.0);
    self.addVelocity(push);
    self.beginTrail(1, 0.1, 0.3);
    for (local t = 0.0; t < 0.15; t += self.getDeltaTime()) {
        if (self.getActionState() != 9) return;
        suspend();
    }
    self.makeSlash(35);
    for (local t = 0.0; t < 0.35; t += self.getDeltaTime()) {
        if (self.getActionState() != 9) return;
        suspend();
    }
    self.endTrail(1);
    self.setActionState(0);
}

// Skill 2: a cone of force thrown ahead. The beam starts thin at the
// player, reaches about 400 ahead by its end, and widens once it is out.
function threadAttackCone(self, slot)
{
    self.setActionState(10);
    self.setMotionState(20, true);
    self.beginTrail(0, 0.0, 0.4);
    self.makeAttackCone(30.0, 40.0, 1.0, 6.0, 1.0, 2.0, 0.1, 0.45);
    for (local t = 0.0; t < 0.5; t += self.getDeltaTime()) {
        if (self.getActionState() != 10) return;
        suspend();
    }
    self.endTrail(0);
    self.setActionState(0);
}

// The spell: all spell points for a charged spin with after-images. Its
// first hit draws the enemies around into a ring in front of the player
// without hurting them; the spin's shock wave then strikes them all.
function threadSpell0(self, slot)
{
    if (!self.useSpellPoint()) return;
    self.setActionState(11);
    self.setInvincible(true);
    self.setMotionState(28, true);
    self.makeSpFirst(Vec3(0.0, 70.0, 100.0), 220.0, 0.35, 0.5, 0.1, 0.3);
    for (local t = 0.0; t < 0.4; t += self.getDeltaTime()) {
        if (self.getActionState() != 11) break;
        suspend();
    }
    if (self.getActionState() == 11) {
        self.setMotionState(30, true);
        self.beginTrail(2, 0.0, 0.5);
        self.makeSpFinish(360.0, 30.0, 120.0, 12.0, 80.0, 0.45, 0.0, 0.0);
        for (local t = 0.0; t < 0.6; t += self.getDeltaTime()) {
            if (self.getActionState() != 11) break;
            suspend();
        }
        self.endTrail(2);
        if (self.getActionState() == 11) self.setActionState(0);
    }
    self.setInvincible(false);
}

// The skill cursor turned: the skill counter shows the new choice.
function threadIconChange(self, slot)
{
    suspend();
}

// While the spell runs, fading copies circle the player.
function renderProc(self)
{
    if (self.getActionState() != 11) return;
    for (local i = 1; i <= 3; ++i) {
        local fade = 0.6 / i;
        self.drawCopied(120.0 * i, 40.0, -120.0 * i, ColorFloat(0.5, 0.7, 1.0, fade));
    }
}
