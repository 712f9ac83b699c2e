#pragma once

/// @file
///
/// The instruction set that the including unit is compiled for, and the arithmetic it needs.
/// Internal: not part of the interface.
///
/// ORV_DETAIL_ISA stands before every function that orv's headers define (members, templates
/// and std::hash specialisations included). It puts the unit's instruction set into the
/// function's linkage name as an ABI tag, so that units built for different instruction sets
/// never share an out-of-line copy: the linker keeps one copy of each weak symbol, and a copy
/// that an AVX unit compiled would stop a baseline unit on a processor without AVX. The tag
/// names the widest vector extension, then every other extension that a compiler uses in
/// ordinary code (fma, bmi2, the AVX-512 subsets, ...): two units share a copy only when their
/// compilers were allowed the same instructions. Functions that the library defines carry no
/// tag: the library is built once.
///
/// On x86 the headers need SSE2 arithmetic (__SSE2_MATH__): x87 arithmetic (-mfpmath=387, or
/// 32-bit x86 without -msse2 -mfpmath=sse) rounds each operation first to its own 64-bit
/// precision and again when stored, which no fence can undo, so such a build stops here.

/// @cond ORV_INTERNAL
#if (defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__)) && !defined(__SSE2_MATH__))   \
    || (defined(_MSC_VER) && defined(_M_IX86) && _M_IX86_FP < 2)
#error "orv needs SSE2 arithmetic (-msse2 -mfpmath=sse): x87 arithmetic rounds twice"
#endif

// The widest vector extension, or the processor family elsewhere.
#if defined(__AVX512F__)
#define ORV_DETAIL_ISA_VECTOR "avx512f"
#elif defined(__AVX2__)
#define ORV_DETAIL_ISA_VECTOR "avx2"
#elif defined(__AVX__)
#define ORV_DETAIL_ISA_VECTOR "avx"
#elif defined(__SSE4_2__)
#define ORV_DETAIL_ISA_VECTOR "sse42"
#elif defined(__SSE4_1__)
#define ORV_DETAIL_ISA_VECTOR "sse41"
#elif defined(__SSSE3__)
#define ORV_DETAIL_ISA_VECTOR "ssse3"
#elif defined(__SSE3__)
#define ORV_DETAIL_ISA_VECTOR "sse3"
#elif defined(__SSE2__)
#define ORV_DETAIL_ISA_VECTOR "sse2"
#elif defined(__aarch64__) && defined(__ARM_FEATURE_SVE)
#define ORV_DETAIL_ISA_VECTOR "aarch64_sve"
#elif defined(__aarch64__)
#define ORV_DETAIL_ISA_VECTOR "aarch64"
#else
#define ORV_DETAIL_ISA_VECTOR "portable"
#endif

// The extensions beside the vector ladder, each "_name" when enabled and "" when not.
#if defined(__FMA__)
#define ORV_DETAIL_ISA_FMA "_fma"
#else
#define ORV_DETAIL_ISA_FMA ""
#endif
#if defined(__F16C__)
#define ORV_DETAIL_ISA_F16C "_f16c"
#else
#define ORV_DETAIL_ISA_F16C ""
#endif
#if defined(__POPCNT__)
#define ORV_DETAIL_ISA_POPCNT "_popcnt"
#else
#define ORV_DETAIL_ISA_POPCNT ""
#endif
#if defined(__LZCNT__)
#define ORV_DETAIL_ISA_LZCNT "_lzcnt"
#else
#define ORV_DETAIL_ISA_LZCNT ""
#endif
#if defined(__BMI__)
#define ORV_DETAIL_ISA_BMI "_bmi"
#else
#define ORV_DETAIL_ISA_BMI ""
#endif
#if defined(__BMI2__)
#define ORV_DETAIL_ISA_BMI2 "_bmi2"
#else
#define ORV_DETAIL_ISA_BMI2 ""
#endif
#if defined(__MOVBE__)
#define ORV_DETAIL_ISA_MOVBE "_movbe"
#else
#define ORV_DETAIL_ISA_MOVBE ""
#endif
#if defined(__AVX512VL__)
#define ORV_DETAIL_ISA_VL "_vl"
#else
#define ORV_DETAIL_ISA_VL ""
#endif
#if defined(__AVX512DQ__)
#define ORV_DETAIL_ISA_DQ "_dq"
#else
#define ORV_DETAIL_ISA_DQ ""
#endif
#if defined(__AVX512BW__)
#define ORV_DETAIL_ISA_BW "_bw"
#else
#define ORV_DETAIL_ISA_BW ""
#endif
#if defined(__AVX512CD__)
#define ORV_DETAIL_ISA_CD "_cd"
#else
#define ORV_DETAIL_ISA_CD ""
#endif
#if defined(__AVX512VBMI__)
#define ORV_DETAIL_ISA_VBMI "_vbmi"
#else
#define ORV_DETAIL_ISA_VBMI ""
#endif
#if defined(__AVX512VBMI2__)
#define ORV_DETAIL_ISA_VBMI2 "_vbmi2"
#else
#define ORV_DETAIL_ISA_VBMI2 ""
#endif
#if defined(__AVX512IFMA__)
#define ORV_DETAIL_ISA_IFMA "_ifma"
#else
#define ORV_DETAIL_ISA_IFMA ""
#endif
#if defined(__AVX512VNNI__)
#define ORV_DETAIL_ISA_VNNI "_vnni"
#else
#define ORV_DETAIL_ISA_VNNI ""
#endif
#if defined(__AVX512BITALG__)
#define ORV_DETAIL_ISA_BITALG "_bitalg"
#else
#define ORV_DETAIL_ISA_BITALG ""
#endif
#if defined(__AVX512VPOPCNTDQ__)
#define ORV_DETAIL_ISA_VPOPCNTDQ "_vpopcntdq"
#else
#define ORV_DETAIL_ISA_VPOPCNTDQ ""
#endif
#if defined(__AVX512BF16__)
#define ORV_DETAIL_ISA_BF16 "_bf16"
#else
#define ORV_DETAIL_ISA_BF16 ""
#endif
#if defined(__AVX512FP16__)
#define ORV_DETAIL_ISA_FP16 "_fp16"
#else
#define ORV_DETAIL_ISA_FP16 ""
#endif
#if defined(__AVXVNNI__)
#define ORV_DETAIL_ISA_AVXVNNI "_avxvnni"
#else
#define ORV_DETAIL_ISA_AVXVNNI ""
#endif
#if defined(__GFNI__)
#define ORV_DETAIL_ISA_GFNI "_gfni"
#else
#define ORV_DETAIL_ISA_GFNI ""
#endif

/// The including unit's instruction set, one identifier: "sse2", "avx2_fma_popcnt", ...
#define ORV_DETAIL_ISA_NAME                                                                        \
    ORV_DETAIL_ISA_VECTOR ORV_DETAIL_ISA_FMA ORV_DETAIL_ISA_F16C ORV_DETAIL_ISA_POPCNT             \
        ORV_DETAIL_ISA_LZCNT ORV_DETAIL_ISA_BMI ORV_DETAIL_ISA_BMI2 ORV_DETAIL_ISA_MOVBE           \
            ORV_DETAIL_ISA_VL ORV_DETAIL_ISA_DQ ORV_DETAIL_ISA_BW ORV_DETAIL_ISA_CD                \
                ORV_DETAIL_ISA_VBMI ORV_DETAIL_ISA_VBMI2 ORV_DETAIL_ISA_IFMA ORV_DETAIL_ISA_VNNI   \
                    ORV_DETAIL_ISA_BITALG ORV_DETAIL_ISA_VPOPCNTDQ ORV_DETAIL_ISA_BF16             \
                        ORV_DETAIL_ISA_FP16 ORV_DETAIL_ISA_AVXVNNI ORV_DETAIL_ISA_GFNI

/// Before every function a header defines: its linkage name then carries the instruction set.
#if defined(__GNUC__)
#define ORV_DETAIL_ISA [[gnu::abi_tag(ORV_DETAIL_ISA_NAME)]]
#else
#define ORV_DETAIL_ISA
#endif
/// @endcond
