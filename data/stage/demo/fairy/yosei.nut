// The fairy of the fairy mission: it says it has come and gone in the
// mission's lists, when the mission keeps them.
function setupProc(self) { if ("fairyArrivals" in getroottable()) ::fairyArrivals.append({name = "TaskYosei", enemy = self}); }
function termProc(self) { if ("fairyDepartures" in getroottable()) ::fairyDepartures.append(self.getID()); }
