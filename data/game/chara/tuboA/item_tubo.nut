// Row 4 of the character type table: a stand-in until the character comes.

function setupProc(self)
{
    self.setActionState(1);
}
