/*
 * Main's start-up is the shared system base's init, unchanged.
 */
#include "qeMain.h"

namespace qe::system {

b32 Main::init(const EngineInitParams* params) { return SystemBase::init(params); }

}  // namespace qe::system
