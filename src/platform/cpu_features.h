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

// 1 when the processor runs SSSE3 instructions, asked once and kept.
inline int has_ssse3() {
#ifdef QJ_HEX_VECTOR
  static const int yes = __builtin_cpu_supports("ssse3");
  return yes;
#else
  return 0;
#endif
}

// 1 when the processor runs AVX2 instructions, asked once and kept. A
// function built for AVX2 (with a target attribute, where QJ_HEX_VECTOR is
// defined) may run only then.
inline int has_avx2() {
#ifdef QJ_HEX_VECTOR
  static const int yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return 0;
#endif
}

#endif  // QJ_PLATFORM_CPU_FEATURES_H_
