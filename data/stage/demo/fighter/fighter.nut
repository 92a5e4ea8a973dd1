// A fighter of the attacks demo: a box that stands its ground, says when an
// attack hurts it, and leaves when its life is gone.

if (!("fighterLives" in getroottable())) ::fighterLives <- {};

function setupProc(self)
{
    self.loadModel("model/box.mdl");
    self.setEnableGravity(false);
    self.setInitialLife(30);
    ::fighterLives[self.getID()] <- self.getLife();
}

function updateProc(self)
{
    local id = self.getID();
    local life = self.getLife();
    if (id in ::fighterLives && life < ::fighterLives[id]) print("fighter " + id + ": hit, life " + life + "\n");
    ::fighterLives[id] <- life;
    if (!self.isAlive()) {
        print("fighter " + id + ": down\n");
        self.kill();
    }
}
