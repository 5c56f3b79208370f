// Which kernels the interpreter runs. The best path the CPU supports is
// chosen once; tests and benchmarks may force another.
#pragma once

namespace nn {

enum class KernelPath { Auto, Scalar, Sse2, Avx2, Avx512 };

// Forces a path for every Network in the process (not thread-safe against a
// running network). Returns false, changing nothing, when the CPU or the
// build lacks it. Auto selects the best supported path.
bool setKernelPath(KernelPath path);
KernelPath activeKernelPath();
bool kernelPathSupported(KernelPath path);
const char* kernelPathName(KernelPath path);

}  // namespace nn
