#include "platform/media/yuv_to_bgra.h"

#include <immintrin.h>

#include <algorithm>

namespace platform::media {

namespace {

// BT.601 coefficients in 2.13 fixed point. Samples enter shifted left by 6 bits, and a rounding
// 16-bit multiply, (a * b + 2^14) >> 15, leaves each term with 4 fraction bits.
struct Coefficients {
    int16_t luma;
    int16_t lumaOffset;
    int16_t redFromV;
    int16_t greenFromU;
    int16_t greenFromV;
    int16_t blueFromU;
};
constexpr Coefficients kVideoRange{9539, 16, 13075, -3209, -6660, 16525};
constexpr Coefficients kFullRange{8192, 0, 11485, -2819, -5850, 14516};

int32_t roundingProduct(int32_t a, int32_t b)
{
    return (a * b + (1 << 14)) >> 15;
}

uint8_t toByte(int32_t fixed)
{
    return static_cast<uint8_t>(std::clamp((fixed + 8) >> 4, 0, 255));
}

// The same arithmetic as the vector path, one pixel at a time, for the columns after the last 32.
void convertTail(const Coefficients& k, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t from,
                 int32_t width, uint8_t* out)
{
    for (int32_t x = from; x < width; ++x) {
        const int32_t luma = roundingProduct((y[x] - k.lumaOffset) * 64, k.luma);
        const int32_t cb = (u[x / 2] - 128) * 64;
        const int32_t cr = (v[x / 2] - 128) * 64;
        uint8_t* pixel = out + int64_t{x} * 4;
        pixel[0] = toByte(luma + roundingProduct(cb, k.blueFromU));
        pixel[1] = toByte(luma + roundingProduct(cb, k.greenFromU) + roundingProduct(cr, k.greenFromV));
        pixel[2] = toByte(luma + roundingProduct(cr, k.redFromV));
        pixel[3] = 0xff;
    }
}

// Sixteen pixels of 16-bit B, G and R (4 fraction bits), eight per 128-bit lane, stored as B, G, R,
// 0xff: the low lane's pixels at out, the high lane's at out + 64.
__attribute__((target("avx2"), always_inline)) inline void storeSixteen(__m256i blue, __m256i green,
                                                                        __m256i red, uint8_t* out)
{
    const __m256i rounding = _mm256_set1_epi16(8);
    blue = _mm256_srai_epi16(_mm256_add_epi16(blue, rounding), 4);
    green = _mm256_srai_epi16(_mm256_add_epi16(green, rounding), 4);
    red = _mm256_srai_epi16(_mm256_add_epi16(red, rounding), 4);
    // Per lane: eight blues then eight greens, eight reds then eight opaque alphas, clamped to bytes.
    const __m256i blueGreen = _mm256_packus_epi16(blue, green);
    const __m256i redAlpha = _mm256_packus_epi16(red, _mm256_set1_epi16(0xff));
    const __m256i bg = _mm256_unpacklo_epi8(blueGreen, _mm256_srli_si256(blueGreen, 8));
    const __m256i ra = _mm256_unpacklo_epi8(redAlpha, _mm256_srli_si256(redAlpha, 8));
    const __m256i low = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 of each lane
    const __m256i high = _mm256_unpackhi_epi16(bg, ra); // pixels 4-7 of each lane
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(low, high, 0x31));
}

// Sixteen chroma samples as 16-bit differences from 128, shifted left by 6 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i centredChroma(const uint8_t* samples)
{
    const __m256i wide = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
    return _mm256_slli_epi16(_mm256_sub_epi16(wide, _mm256_set1_epi16(128)), 6);
}

// The luma term of sixteen 16-bit luma samples.
__attribute__((target("avx2"), always_inline)) inline __m256i scaledLuma(__m256i samples,
                                                                         const Coefficients& k)
{
    const __m256i shifted = _mm256_slli_epi16(_mm256_sub_epi16(samples, _mm256_set1_epi16(k.lumaOffset)), 6);
    return _mm256_mulhrs_epi16(shifted, _mm256_set1_epi16(k.luma));
}

__attribute__((target("avx2"))) void convertRow(const Coefficients& k, const uint8_t* y, const uint8_t* u,
                                                const uint8_t* v, int32_t width, uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i redFromV = _mm256_set1_epi16(k.redFromV);
    const __m256i greenFromU = _mm256_set1_epi16(k.greenFromU);
    const __m256i greenFromV = _mm256_set1_epi16(k.greenFromV);
    const __m256i blueFromU = _mm256_set1_epi16(k.blueFromU);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        // Sixteen chroma samples in order; doubling each within its lane pairs them with pixels
        // 0-7 and 16-23 (A), then 8-15 and 24-31 (B), the order unpacking the luma bytes gives.
        const __m256i cb = centredChroma(u + x / 2);
        const __m256i cr = centredChroma(v + x / 2);
        const __m256i blue = _mm256_mulhrs_epi16(cb, blueFromU);
        const __m256i green =
            _mm256_add_epi16(_mm256_mulhrs_epi16(cb, greenFromU), _mm256_mulhrs_epi16(cr, greenFromV));
        const __m256i red = _mm256_mulhrs_epi16(cr, redFromV);
        const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m256i lumaA = scaledLuma(_mm256_unpacklo_epi8(samples, zero), k);
        const __m256i lumaB = scaledLuma(_mm256_unpackhi_epi8(samples, zero), k);
        uint8_t* pixels = out + int64_t{x} * 4;
        storeSixteen(_mm256_add_epi16(lumaA, _mm256_unpacklo_epi16(blue, blue)),
                     _mm256_add_epi16(lumaA, _mm256_unpacklo_epi16(green, green)),
                     _mm256_add_epi16(lumaA, _mm256_unpacklo_epi16(red, red)), pixels);
        storeSixteen(_mm256_add_epi16(lumaB, _mm256_unpackhi_epi16(blue, blue)),
                     _mm256_add_epi16(lumaB, _mm256_unpackhi_epi16(green, green)),
                     _mm256_add_epi16(lumaB, _mm256_unpackhi_epi16(red, red)), pixels + 32);
    }
    convertTail(k, y, u, v, x, width, out);
}

} // namespace

bool convertsYuv420ToBgra()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
}

bool convertYuv420ToBgra(const Yuv420Rows& picture, int32_t width, int32_t height, uint8_t* out,
                         int32_t pitch)
{
    if (!convertsYuv420ToBgra())
        return false;
    const Coefficients& k = picture.fullRange ? kFullRange : kVideoRange;
    for (int32_t row = 0; row < height; ++row)
        convertRow(k, picture.plane[0] + int64_t{row} * picture.stride[0],
                   picture.plane[1] + int64_t{row / 2} * picture.stride[1],
                   picture.plane[2] + int64_t{row / 2} * picture.stride[2], width,
                   out + int64_t{row} * pitch);
    return true;
}

} // namespace platform::media
