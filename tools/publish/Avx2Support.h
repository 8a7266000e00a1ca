#pragma once

// x86-64 with GCC or Clang: code paths compiled for AVX2, taken where the processor has it. (Not
// on Windows, where GCC does not align the stack for the AVX registers it spills.)
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (_WIN32)
 #define HESTREL_WITH_AVX2 1
#else
 #define HESTREL_WITH_AVX2 0
#endif

#if HESTREL_WITH_AVX2
/** Whether the processor runs AVX2; ask once (at static initialisation) and keep the answer. */
inline bool processorHasAvx2() noexcept
{
    // Static initialisation may come before the runtime's own detection: run it first.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}
#endif
