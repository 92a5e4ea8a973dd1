// The game's links from lower folders up: a lower folder declares what it
// calls of the folders above it (the classes the character rows make, the
// player finder, the enemy results of scripts, dropped items, the camera's
// targets, the mission functions, the script types, the score feed), and the
// boot registers each one here, where every folder is below. The shutdown
// clears them, so nothing calls up into a game that has ended.
#pragma once

void installGameLinks();
void removeGameLinks();
