// The script a crow or sunflower brings: a stand-in until the character comes.

function setupProc(self)
{
    self.setActionState(1);
}
