// The weak fairy of the fairy mission: it joins the mission's list while it lives.
function setupProc(self) { if ("fairyEnters" in getroottable()) ::fairyEnters(self, "TaskYoseiW"); }
function termProc(self) { if ("fairyLeaves" in getroottable()) ::fairyLeaves(self); }
