// Vobbi, the ice boss: its whole fight is its own built-in state machine. The
// script only marks the boss's arrival on the stage.

function setupProc(self)
{
    print("vobbi: on stage, life " + self.getLife() + "\n");
}
