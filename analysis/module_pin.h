// Keeps the code of the module that contains this function loaded for the
// rest of the process. A host may unload a module once its last instance is
// gone; a worker thread that is still winding down must never find its code
// unmapped. Once per process; later calls do nothing.
#pragma once

namespace fx {

void pinModuleOnce();

}  // namespace fx
