// Which processor-specific paths a build compiles: those of x86-64 (SSE2
// scans; AVX2 number text, chosen at run time) where the target is x86-64,
// NEON's (the UTF-8 check's ASCII runs) on AArch64, the portable code
// everywhere else. A test build defines QVO_PORTABLE_ONLY
// so that the portable code, which other processors run, is tested on
// x86-64 too.
#pragma once

#if defined(__x86_64__) && !defined(QVO_PORTABLE_ONLY)
#define QVO_X86_64_PATHS 1
#else
#define QVO_X86_64_PATHS 0
#endif

#if defined(__SSE2__) && !defined(QVO_PORTABLE_ONLY)
#define QVO_SSE2_PATHS 1
#else
#define QVO_SSE2_PATHS 0
#endif

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(QVO_PORTABLE_ONLY)
#define QVO_NEON_PATHS 1
#else
#define QVO_NEON_PATHS 0
#endif
