// A pot: a hit or two breaks it. The shards scatter (motion 1) while the
// character's death drops the item its placement names, then they clear.

// Each prop's life at its last update, to tell when a hit took some.
if (!("gimmickLives" in getroottable())) ::gimmickLives <- {};

function setupProc(self)
{
    self.setInitialLife(10);
    self.playMotion(0, 0.0);
}

function updateProc(self)
{
    local id = self.getID();
    local life = self.getLife();
    if (id in ::gimmickLives && life < ::gimmickLives[id]) print("gimmick " + id + ": hit, life " + life + "\n");
    ::gimmickLives[id] <- life;
    if (self.isAlive()) return;
    if (self.getActionState() != 1) {
        self.setActionState(1);
        self.playMotion(1, 0.0);
        print("gimmick " + id + ": pot broken\n");
    } else if (self.getActionTime() > 1.0) {
        self.kill();
    }
}

function termProc(self)
{
    local id = self.getID();
    if (id in ::gimmickLives) delete ::gimmickLives[id];
}
