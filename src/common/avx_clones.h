// APOPHIS_AVX_CLONES before a function: compiled twice on x86-64 with GCC,
// for the baseline instruction set and for AVX, chosen once at load time (as
// the correctly rounded functions are).  AVX adds only the three-operand
// forms of the same IEEE operations, no FMA, so both give the same bits.
// Off with -DAPOPHIS_CR_AVX_CLONES=OFF (the baseline code alone).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(APOPHIS_CR_BASELINE_ONLY)
#define APOPHIS_AVX_CLONES [[gnu::target_clones("avx", "default")]]
#else
#define APOPHIS_AVX_CLONES
#endif
