// cpu_features.h - which vector instructions the build can use and the
// processor offers.
//
// QJ_HEX_VECTOR is defined where the compiler can build functions for SSSE3
// (with a target attribute) whatever the build's own target; such a function
// may run only once has_ssse3() has said yes. The intrinsics come with it.
#ifndef QJ_PLATFORM_CPU_FEATURES_H_
#define QJ_PLATFORM_CPU_FEATURES_H_

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QJ_HEX_VECTOR 1
#include <immintrin.h>
#endif

// QJ_SSE2 is defined where every processor the build is for has SSE2 (as
// every x86-64 one has), so that its intrinsics need no check at run time.
#if defined(__SSE2__)
#define QJ_SSE2 1
#include <emmintrin.h>
#endif

// Where the C library is glibc, its start-up has asked the processor
// already, and its answers are read (usable features: the system saves the
// registers too). __builtin_cpu_supports would link the compiler's own
// start-up test, which asks again: some ten CPUID instructions, each a trip
// to the hypervisor on a virtual machine: some 35 us of a short run there.
// (clang's C++ does not take the header's C _Bool.)
#if defined(QJ_HEX_VECTOR) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#define QJ_GLIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#endif

// 1 when the processor runs SSSE3 instructions: a test of the features that
// the C runtime found at start-up, so nothing is kept here.
inline int has_ssse3() {
#if defined(QJ_GLIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(SSSE3);
#elif defined(QJ_HEX_VECTOR)
  return __builtin_cpu_supports("ssse3");
#else
  return 0;
#endif
}

// 1 when the processor runs AVX2 instructions, from the same feature word. A
// function built for AVX2 (with a target attribute, where QJ_HEX_VECTOR is
// defined) may run only then.
inline int has_avx2() {
#if defined(QJ_GLIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(QJ_HEX_VECTOR)
  return __builtin_cpu_supports("avx2");
#else
  return 0;
#endif
}

#endif  // QJ_PLATFORM_CPU_FEATURES_H_
