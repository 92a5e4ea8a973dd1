// The benchmarks make the game's systems by hand rather than through the
// boot: the game's links are registered once as the program starts, as the
// boot would.
#include "gameLinks.h"

namespace {

const bool g_linked = [] {
    installGameLinks();
    return true;
}();

}  // namespace
