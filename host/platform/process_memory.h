// How much memory this process holds, for the life-cycle check's leak test.
#pragma once

namespace fxhost {

// Pages in memory: the resident set (/proc on Linux), the working set on
// Windows.
long residentKilobytes();
// The C heap's blocks in use: mallinfo2 on Linux (AddressSanitizer's count
// under it), the C runtime's heap walked on Windows.
long heapInUseKilobytes();

}  // namespace fxhost
