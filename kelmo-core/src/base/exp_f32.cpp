// The accurate path of exp_f32: the same reduction with a third part of
// ln 2 / 64, the table and the Taylor series in double-double.
#include "base/exp_f32.hpp"

#include <cmath>

#include "base/double_double.hpp"

namespace kelmo {
namespace {

using dd::DD;

// The low parts of exp_detail::kPowers.
constexpr double kPowersLow[64] = {
    0.0,
    -0x1.19083535b085dp-56,
    0x1.d73e2a475b465p-55,
    0x1.186be4bb284ffp-57,
    0x1.8a62e4adc610bp-54,
    0x1.03a1727c57b53p-59,
    -0x1.6c51039449b3ap-54,
    -0x1.32fbf9af1369ep-54,
    -0x1.19041b9d78a76p-55,
    0x1.e5b4c7b4968e4p-55,
    0x1.e016e00a2643cp-54,
    0x1.dc775814a8495p-55,
    0x1.9b07eb6c70573p-54,
    0x1.2bd339940e9d9p-55,
    0x1.612e8afad1255p-55,
    0x1.0024754db41d5p-54,
    0x1.6f46ad23182e4p-55,
    0x1.32721843659a6p-54,
    -0x1.63aeabf42eae2p-54,
    -0x1.5e436d661f5e3p-56,
    0x1.ada0911f09ebcp-55,
    -0x1.ef3691c309278p-58,
    0x1.89b7a04ef80d0p-59,
    0x1.3c1a3b69062f0p-56,
    0x1.d4397afec42e2p-56,
    -0x1.4b309d25957e3p-54,
    -0x1.07abe1db13cadp-55,
    0x1.9bb2c011d93adp-54,
    0x1.6324c054647adp-54,
    0x1.ba6f93080e65ep-54,
    -0x1.383c17e40b497p-54,
    -0x1.bb60987591c34p-54,
    -0x1.bdd3413b26456p-54,
    -0x1.bbe3a683c88abp-57,
    -0x1.16e4786887a99p-55,
    -0x1.0245957316dd3p-54,
    -0x1.41577ee04992fp-55,
    0x1.05d02ba15797ep-56,
    -0x1.d4c1dd41532d8p-54,
    -0x1.fc6f89bd4f6bap-54,
    0x1.6e9f156864b27p-54,
    0x1.5cc13a2e3976cp-55,
    -0x1.75fc781b57ebcp-57,
    -0x1.d185b7c1b85d1p-54,
    0x1.c7c46b071f2bep-56,
    -0x1.359495d1cd533p-54,
    -0x1.d2f6edb8d41e1p-54,
    0x1.0fac90ef7fd31p-54,
    0x1.7a1cd345dcc81p-54,
    -0x1.2805e3084d708p-57,
    -0x1.5584f7e54ac3bp-56,
    0x1.23dd07a2d9e84p-55,
    0x1.11065895048ddp-55,
    0x1.2884dff483cadp-54,
    0x1.503cbd1e949dbp-56,
    -0x1.cbc3743797a9cp-54,
    0x1.2ed02d75b3707p-55,
    0x1.c2300696db532p-54,
    -0x1.1a5cd4f184b5cp-54,
    0x1.39e8980a9cc8fp-55,
    -0x1.e9c23179c2893p-54,
    0x1.dc7f486a4b6b0p-54,
    0x1.9d3e12dd8a18bp-54,
    0x1.74853f3a5931ep-55,
};

// ln 2 / 64 in three parts, the first two of 39 bits.
constexpr double kStep1 = 0x1.62e42fefa4000p-7;
constexpr double kStep2 = -0x1.8432a1b0e4000p-49;
constexpr double kStep3 = 0x1.9cc01f97b57a0p-89;

// 1/n!, n = 0..12: for |r| <= ln 2 / 128 the rest is below 2^-120.
constexpr DD kExpSeries[13] = {
    {0x1.0000000000000p+0, 0.0},
    {0x1.0000000000000p+0, 0.0},
    {0x1.0000000000000p-1, 0.0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
};

}  // namespace

float exp_f32_accurate(float x) {
    if (std::isnan(x)) return x + x;
    // e^128 overflows float by far and e^-128 rounds to 0, infinities too.
    if (x >= 128.0f) return INFINITY;
    if (x <= -128.0f) return 0.0f;
    const double v = x;
    const double k = (v * exp_detail::kStepsPerUnit + exp_detail::kRoundToInteger) - exp_detail::kRoundToInteger;
    const auto n = static_cast<std::int32_t>(k);
    // k times the first two parts is exact, v minus the first too.
    const DD r = dd::add(dd::two_sum(v - k * kStep1, -(k * kStep2)), dd::neg(dd::two_prod(k, kStep3)));
    DD p = kExpSeries[12];
    for (int i = 11; i >= 0; --i) p = dd::add(dd::mul(p, r), kExpSeries[i]);
    const DD e = dd::mul(p, DD{exp_detail::kPowers[n & 63], kPowersLow[n & 63]});
    return static_cast<float>(e.hi * dd::pow2(n >> 6));
}

}  // namespace kelmo
