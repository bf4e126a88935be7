// A range of r worked out from a scale gives, for every r, what the direct test on r and its
// rounded product gives: at the range's ends and their neighbours, at the limits, on values that
// are no numbers, and on values spread over the whole range of doubles.
#include "product_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace OSTREL::detail {
namespace {

// The limits the mesh queries' tolerance bound uses.
constexpr double kReachLow = 0x1p-800, kLow = 0x1p-900, kHigh = 0.5e90;

bool direct(double r, double scale) {
    volatile double product = r * scale;
    return r >= kReachLow && r < kHigh && product >= kLow && product < kHigh;
}

struct ScaleCase {
    const char* name;
    double scale;
    bool someInside; // whether any r passes
};

class ProductRangeCases : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ProductRangeCases, ContainsExactlyWhatTheDirectTestPasses) {
    const ScaleCase& c = GetParam();
    const ProductRange range(c.scale, kReachLow, kHigh, kLow, kHigh);
    EXPECT_EQ(range.lo < range.hi, c.someInside) << c.name;

    std::vector<double> probes = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  1e-300,
                                  1e300,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  INFINITY,
                                  -INFINITY,
                                  NAN};
    // Each end and limit with its neighbours: where a search that is off by one step fails.
    for (double edge : {range.lo, range.hi, kReachLow, kHigh}) {
        double below = edge, above = edge;
        for (int step = 0; step < 3; ++step) {
            probes.push_back(below);
            probes.push_back(above);
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
        }
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-1074.0, 1023.0);
    for (int k = 0; k < 20000; ++k)
        probes.push_back(std::exp2(exponent(random)));

    for (double r : probes)
        ASSERT_EQ(range.contains(r), direct(r, c.scale)) << c.name << ": r = " << r;
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ProductRangeCases,
    ::testing::Values(
        // 1e-10 / |d| widened, as the queries form it, for unit and longer directions
        ScaleCase{"unit", 1e-10 * (1.0 + 0x1p-30), true},
        ScaleCase{"diagonal", 1e-10 / std::sqrt(3.0) * (1.0 + 0x1p-30), true},
        // the product's lower limit cuts in above the reach's own
        ScaleCase{"tiny", 0x1p-150, true},
        // the product's upper limit cuts in below the reach's own
        ScaleCase{"large", 0x1p+200, true}, ScaleCase{"subnormal", 0x1p-1060, true},
        ScaleCase{"vast", 0x1p+1000, true},
        // no finite r has a product in range
        ScaleCase{"zero", 0.0, false}, ScaleCase{"infinite", INFINITY, false},
        ScaleCase{"notANumber", NAN, false}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST(ProductRange, EmptyReachRangeContainsNothing) {
    const ProductRange range(1e-10, kHigh, kHigh, kLow, kHigh);
    for (double r : {0.0, kReachLow, 1.0, kHigh, double(INFINITY), double(NAN)})
        EXPECT_FALSE(range.contains(r)) << r;
}

} // namespace
} // namespace OSTREL::detail
