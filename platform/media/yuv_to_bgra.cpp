#include "platform/media/yuv_to_bgra.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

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

// Stores eight pixels at out; with kMasked only those of index + 0..7 below count.
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline void storeEight(__m256i pixels, uint8_t* out,
                                                                      int32_t index, int32_t count)
{
    if constexpr (kMasked) {
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out),
                               _mm256_cmpgt_epi32(_mm256_set1_epi32(count - index), lanes), pixels);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
    }
}

// Sixteen pixels of 16-bit B, G and R (4 fraction bits), eight per 128-bit lane, stored as B, G, R,
// 0xff: the low lane's pixels at out (pixel index), the high lane's at out + 64 (index + 16); with
// kMasked only pixels below count.
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline void
storeSixteen(__m256i blue, __m256i green, __m256i red, uint8_t* out, int32_t index, int32_t count)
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
    storeEight<kMasked>(_mm256_permute2x128_si256(low, high, 0x20), out, index, count);
    storeEight<kMasked>(_mm256_permute2x128_si256(low, high, 0x31), out + 64, index + 16, count);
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

// Thirty-two pixels from 32 luma and 16 chroma samples each; with kMasked only the first count are
// written.
template <bool kMasked = false>
__attribute__((target("avx2"), always_inline)) inline void
convertThirtyTwo(const Coefficients& k, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                 int32_t count = 32)
{
    const __m256i zero = _mm256_setzero_si256();
    // Sixteen chroma samples in order; doubling each within its lane pairs them with pixels 0-7
    // and 16-23 (A), then 8-15 and 24-31 (B), the order unpacking the luma bytes gives.
    const __m256i cb = centredChroma(u);
    const __m256i cr = centredChroma(v);
    const __m256i blue = _mm256_mulhrs_epi16(cb, _mm256_set1_epi16(k.blueFromU));
    const __m256i green = _mm256_add_epi16(_mm256_mulhrs_epi16(cb, _mm256_set1_epi16(k.greenFromU)),
                                           _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(k.greenFromV)));
    const __m256i red = _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(k.redFromV));
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i lumaA = scaledLuma(_mm256_unpacklo_epi8(samples, zero), k);
    const __m256i lumaB = scaledLuma(_mm256_unpackhi_epi8(samples, zero), k);
    storeSixteen<kMasked>(_mm256_add_epi16(lumaA, _mm256_unpacklo_epi16(blue, blue)),
                          _mm256_add_epi16(lumaA, _mm256_unpacklo_epi16(green, green)),
                          _mm256_add_epi16(lumaA, _mm256_unpacklo_epi16(red, red)), out, 0, count);
    storeSixteen<kMasked>(_mm256_add_epi16(lumaB, _mm256_unpackhi_epi16(blue, blue)),
                          _mm256_add_epi16(lumaB, _mm256_unpackhi_epi16(green, green)),
                          _mm256_add_epi16(lumaB, _mm256_unpackhi_epi16(red, red)), out + 32, 8, count);
}

// Converts count pixels (up to thirty-two) into out, reading the samples through copies padded to
// thirty-two, so that nothing is read past those given.
__attribute__((target("avx2"))) void convertPadded(const Coefficients& k, const uint8_t* y, const uint8_t* u,
                                                   const uint8_t* v, int32_t count, uint8_t* out)
{
    alignas(32) uint8_t lumaRest[32] = {};
    alignas(16) uint8_t blueRest[16] = {};
    alignas(16) uint8_t redRest[16] = {};
    std::memcpy(lumaRest, y, static_cast<size_t>(count));
    std::memcpy(blueRest, u, static_cast<size_t>(count + 1) / 2);
    std::memcpy(redRest, v, static_cast<size_t>(count + 1) / 2);
    convertThirtyTwo<true>(k, lumaRest, blueRest, redRest, out, count);
}

// Converts columns left to left + width of one row (y, u and v point at its column 0) into out.
__attribute__((target("avx2"))) void convertRow(const Coefficients& k, const uint8_t* y, const uint8_t* u,
                                                const uint8_t* v, int32_t left, int32_t width,
                                                bool overreadable, uint8_t* out)
{
    int32_t x = left;
    const int32_t end = left + width;
    if (x % 2 != 0) { // the second pixel of a chroma pair: converted with the pair
        alignas(32) uint8_t pair[8];
        convertPadded(k, y + x - 1, u + x / 2, v + x / 2, 2, pair);
        std::memcpy(out, pair + 4, 4);
        ++x;
    }
    for (; x + 32 <= end; x += 32)
        convertThirtyTwo(k, y + x, u + x / 2, v + x / 2, out + int64_t{x - left} * 4);
    if (x >= end)
        return;
    uint8_t* const rest = out + int64_t{x - left} * 4;
    if (overreadable)
        convertThirtyTwo<true>(k, y + x, u + x / 2, v + x / 2, rest, end - x);
    else
        convertPadded(k, y + x, u + x / 2, v + x / 2, end - x, rest);
}

// Rows of samples are blended with 6-bit weights: a sample between two others is
// (a * (64 - f) + b * f + 32) >> 6.
constexpr int32_t kWeightBits = 6;
constexpr int32_t kWeightOne = 1 << kWeightBits;

// Where output position i of count samples lies among sourceCount: the first of the two samples it
// lies between and the weight of the second, centres matched (pixel i covers i + 0.5).
void mapPosition(int32_t i, int32_t count, int32_t sourceCount, int32_t& first, int32_t& weight)
{
    const int64_t scaled = ((2 * int64_t{i} + 1) * sourceCount * kWeightOne) / (2 * int64_t{count}) -
                           kWeightOne / 2; // in 1/64 source samples
    if (scaled <= 0) {
        first = 0;
        weight = 0;
    } else if (scaled >= int64_t{sourceCount - 1} * kWeightOne) {
        first = std::max(sourceCount - 2, 0);
        weight = sourceCount > 1 ? kWeightOne : 0;
    } else {
        first = static_cast<int32_t>(scaled >> kWeightBits);
        weight = static_cast<int32_t>(scaled & (kWeightOne - 1));
    }
}

// out[x] = blend of a[x] and b[x] with the weight of b, for width samples.
__attribute__((target("avx2"))) void blendRows(const uint8_t* a, const uint8_t* b, int32_t weight,
                                               int32_t width, uint8_t* out)
{
    const __m256i weights = _mm256_set1_epi16(static_cast<int16_t>((weight << 8) | (kWeightOne - weight)));
    const __m256i rounding = _mm256_set1_epi16(kWeightOne / 2);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(first, second), weights);
        const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(first, second), weights);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, rounding), kWeightBits),
                                _mm256_srli_epi16(_mm256_add_epi16(high, rounding), kWeightBits)));
    }
    for (; x < width; ++x)
        out[x] = static_cast<uint8_t>((a[x] * (kWeightOne - weight) + b[x] * weight + kWeightOne / 2) >>
                                      kWeightBits);
}

// Eight output samples from a padded row: each from the two samples at its first column, by the
// weight packed beside them.
__attribute__((target("avx2"), always_inline)) inline __m256i
resampleEight(const uint8_t* row, const int32_t* first, const int32_t* weights)
{
    const __m256i pairs = _mm256_and_si256(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(row),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)), 1),
        _mm256_set1_epi32(0xffff));
    const __m256i sums =
        _mm256_maddubs_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kWeightOne / 2)), kWeightBits);
}

// Resamples a padded row across by the column tables into out, whose size is a multiple of 32.
__attribute__((target("avx2"))) void resampleRow(const uint8_t* row, const int32_t* first,
                                                 const int32_t* weights, int32_t width, uint8_t* out)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int32_t x = 0; x < width; x += 32) {
        const __m256i a = resampleEight(row, first + x, weights + x);
        const __m256i b = resampleEight(row, first + x + 8, weights + x + 8);
        const __m256i c = resampleEight(row, first + x + 16, weights + x + 16);
        const __m256i d = resampleEight(row, first + x + 24, weights + x + 24);
        // Packing works per 128-bit lane: groups of four come out as 0, 8, 16, 24 | 4, 12, 20, 28.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, order));
    }
}

// Sixteen output samples from a padded row, eight from each of two groups: each group's samples
// come from kWindows windows of sixteen source samples, a pair for each output sample shuffled
// beside each other (the pairs of one window, zeros from the others) and blended by its weights.
template <int kWindows>
__attribute__((target("avx2"), always_inline)) inline __m256i
resampleSixteen(const uint8_t* row, const int32_t* windowFirst, const uint8_t* const (&pairs)[2],
                const uint8_t* weights)
{
    __m256i paired = _mm256_setzero_si256();
    for (int window = 0; window < kWindows; ++window) {
        const __m256i samples =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + windowFirst[kWindows + window]),
                                reinterpret_cast<const __m128i*>(row + windowFirst[window]));
        paired = _mm256_or_si256(
            paired, _mm256_shuffle_epi8(samples,
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs[window]))));
    }
    const __m256i sums =
        _mm256_maddubs_epi16(paired, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(kWeightOne / 2)), kWeightBits);
}

// resampleRow by the group tables (each starting at the group of eight output samples that
// column 0 of out belongs to): no gathers.
template <int kWindows>
__attribute__((target("avx2"))) void resampleRowByGroups(const uint8_t* row, const int32_t* windowFirst,
                                                         const uint8_t* const (&pairs)[2],
                                                         const uint8_t* weights, int32_t width, uint8_t* out)
{
    for (int32_t x = 0; x < width; x += 32) {
        const uint8_t* const first[2] = {pairs[0] + 2 * x, pairs[1] + 2 * x};
        const uint8_t* const second[2] = {pairs[0] + 2 * x + 32, pairs[1] + 2 * x + 32};
        const __m256i a =
            resampleSixteen<kWindows>(row, windowFirst + x / 8 * kWindows, first, weights + 2 * x);
        const __m256i b = resampleSixteen<kWindows>(row, windowFirst + (x / 8 + 2) * kWindows, second,
                                                    weights + 2 * x + 32);
        // Packing works per 128-bit lane: groups of eight come out as 0, 16 | 8, 24.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
    }
}

// Asks for the cache lines of count bytes about to be read or written, so that they are fetched
// while the processor works on what comes before: a decoded picture or the window's pixels are
// seldom still in the cache.
template <int kWrite> void prefetch(const uint8_t* bytes, int32_t count)
{
    for (int32_t offset = 0; offset < count; offset += 64)
        __builtin_prefetch(bytes + offset, kWrite);
    __builtin_prefetch(bytes + count - 1, kWrite);
}

} // namespace

void Yuv420Scaler::Plane::prepare(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height)
{
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_ && width == width_ && height == height_)
        return;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    width_ = width;
    height_ = height;
    // Tables run to whole 32-sample blocks; the extra columns repeat the last sample, and the
    // gathers and group loads read up to fifteen samples past a row's end into the padding.
    const int32_t padded = yuv420RowRoom(width);
    first_.assign(static_cast<size_t>(padded), 0);
    weights_.assign(static_cast<size_t>(padded), 0);
    for (int32_t x = 0; x < padded; ++x) {
        int32_t column, weight;
        mapPosition(std::min(x, width - 1), width, sourceWidth, column, weight);
        first_[static_cast<size_t>(x)] = column;
        weights_[static_cast<size_t>(x)] = (weight << 8) | (kWeightOne - weight);
    }
    // The fewest windows of sixteen source samples that each group of eight output samples can be
    // split among evenly; none where two do not do.
    const auto fitsIn = [&](int32_t windows) {
        const int32_t part = 8 / windows;
        for (int32_t x = 0; x < padded; x += part)
            if (first_[static_cast<size_t>(x + part - 1)] + 1 - first_[static_cast<size_t>(x)] >= 16)
                return false;
        return true;
    };
    windows_ = fitsIn(1) ? 1 : fitsIn(2) ? 2 : 0;
    if (windows_ > 0) {
        const int32_t part = 8 / windows_;
        windowFirst_.resize(static_cast<size_t>(padded / part));
        groupWeights_.resize(static_cast<size_t>(padded) * 2);
        for (std::vector<uint8_t>& pairs : groupPairs_)
            pairs.assign(static_cast<size_t>(padded) * 2, 0x80); // shuffled in as zeros
        for (int32_t x = 0; x < padded; ++x) {
            const auto column = static_cast<size_t>(x);
            const int32_t start = first_[static_cast<size_t>(x - x % part)];
            windowFirst_[column / static_cast<size_t>(part)] = start;
            std::vector<uint8_t>& pairs = groupPairs_[x % 8 / part];
            pairs[2 * column] = static_cast<uint8_t>(first_[column] - start);
            pairs[2 * column + 1] = static_cast<uint8_t>(first_[column] - start + 1);
            groupWeights_[2 * column] = static_cast<uint8_t>(weights_[column] & 0xff);
            groupWeights_[2 * column + 1] = static_cast<uint8_t>(weights_[column] >> 8);
        }
    }
    blended_.assign(static_cast<size_t>(yuv420RowRoom(sourceWidth) + 32), 0);
}

void Yuv420Scaler::Plane::scaleRow(const uint8_t* plane, int32_t stride, int32_t y, int32_t from, int32_t to,
                                   uint8_t* out)
{
    int32_t first, weight;
    mapPosition(y, height_, sourceHeight_, first, weight);
    const uint8_t* top = plane + int64_t{first} * stride;
    if (y + 1 < height_) { // output rows are made in turn: fetch the next one's source rows
        int32_t next, nextWeight;
        mapPosition(y + 1, height_, sourceHeight_, next, nextWeight);
        const int32_t start = width_ == sourceWidth_ ? from : 0;
        const int32_t count = (width_ == sourceWidth_ ? to : sourceWidth_) - start;
        for (int32_t row = std::max(next, first + 2); row <= next + 1; ++row)
            prefetch<0>(plane + int64_t{row} * stride + start, count);
    }
    if (width_ == sourceWidth_) {
        if (weight == 0)
            std::memcpy(out + from, top + from, static_cast<size_t>(to - from));
        else
            blendRows(top + from, top + from + stride, weight, to - from, out + from);
        return;
    }
    blendRows(top, weight == 0 ? top : top + stride, weight, sourceWidth_, blended_.data());
    const int32_t block = from & ~31;
    if (windows_ == 0) {
        resampleRow(blended_.data(), first_.data() + block, weights_.data() + block, to - block, out + block);
        return;
    }
    const uint8_t* const pairs[2] = {groupPairs_[0].data() + 2 * block, groupPairs_[1].data() + 2 * block};
    const int32_t* const windowFirst = windowFirst_.data() + block / 8 * windows_;
    if (windows_ == 1)
        resampleRowByGroups<1>(blended_.data(), windowFirst, pairs, groupWeights_.data() + 2 * block,
                               to - block, out + block);
    else
        resampleRowByGroups<2>(blended_.data(), windowFirst, pairs, groupWeights_.data() + 2 * block,
                               to - block, out + block);
}

bool Yuv420Scaler::scale(const Yuv420Rows& picture, int32_t width, int32_t height, const Yuv420Planes& out,
                         int32_t outWidth, int32_t outHeight)
{
    if (!convertsYuv420ToBgra() || width < 1 || height < 1 || outWidth < 1 || outHeight < 1)
        return false;
    prepare(width, height, outWidth, outHeight);
    for (int component = 0; component < 3; ++component) {
        Plane& plane = planes_[component];
        const int32_t rows = component == 0 ? outHeight : (outHeight + 1) / 2;
        for (int32_t y = 0; y < rows; ++y)
            plane.scaleRow(picture.plane[component], picture.stride[component], y, 0, plane.width(),
                           out.plane[component] + int64_t{y} * out.stride[component]);
    }
    return true;
}

void Yuv420Scaler::prepare(int32_t width, int32_t height, int32_t outWidth, int32_t outHeight)
{
    for (int component = 0; component < 3; ++component) {
        const int32_t shift = component == 0 ? 0 : 1;
        const int32_t columns = (outWidth + shift) >> shift;
        planes_[component].prepare((width + shift) >> shift, (height + shift) >> shift, columns,
                                   (outHeight + shift) >> shift);
        // Whole blocks of 32, and the 32 samples a conversion may read past a row's end.
        rows_[component].resize(static_cast<size_t>(yuv420RowRoom(columns) + 32));
    }
}

bool Yuv420Scaler::convert(const Yuv420Rows& picture, int32_t left, int32_t top, int32_t width,
                           int32_t height, uint8_t* out, int32_t pitch)
{
    if (!convertsYuv420ToBgra() || planes_[0].width() < 1)
        return false;
    const Coefficients& k = picture.fullRange ? kFullRange : kVideoRange;
    // A part starting on the second pixel of a chroma pair converts that pair.
    const int32_t lumaFrom = left & ~1, lumaTo = left + width;
    const int32_t chromaFrom = left / 2, chromaTo = (lumaTo + 1) / 2;
    int32_t chromaRow = -1;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t y = top + row;
        planes_[0].scaleRow(picture.plane[0], picture.stride[0], y, lumaFrom, lumaTo, rows_[0].data());
        if (y / 2 != chromaRow) { // two rows share a chroma row
            chromaRow = y / 2;
            for (int component = 1; component < 3; ++component)
                planes_[component].scaleRow(picture.plane[component], picture.stride[component], chromaRow,
                                            chromaFrom, chromaTo, rows_[component].data());
        }
        if (row + 1 < height)
            prefetch<1>(out + int64_t{row + 1} * pitch, width * 4);
        convertRow(k, rows_[0].data(), rows_[1].data(), rows_[2].data(), left, width, true,
                   out + int64_t{row} * pitch);
    }
    return true;
}

bool convertsYuv420ToBgra()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
}

bool convertYuv420ToBgra(const Yuv420Rows& picture, int32_t left, int32_t top, int32_t width, int32_t height,
                         uint8_t* out, int32_t pitch)
{
    if (!convertsYuv420ToBgra())
        return false;
    const Coefficients& k = picture.fullRange ? kFullRange : kVideoRange;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t y = top + row;
        if (row + 1 < height)
            prefetch<1>(out + int64_t{row + 1} * pitch, width * 4);
        convertRow(k, picture.plane[0] + int64_t{y} * picture.stride[0],
                   picture.plane[1] + int64_t{y / 2} * picture.stride[1],
                   picture.plane[2] + int64_t{y / 2} * picture.stride[2], left, width, picture.overreadable,
                   out + int64_t{row} * pitch);
    }
    return true;
}

} // namespace platform::media
