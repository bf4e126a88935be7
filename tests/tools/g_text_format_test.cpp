// The short forms of member matrices printed by ostrel-g tree.
#include "text_format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Row-major top three rows of a 4x4 matrix, so the translation sits at indexes 3, 7 and 11.
struct MatrixCase {
    const char* label;
    double m[12];
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const MatrixCase& c, std::ostream* os) {
    *os << c.label;
}

class MatrixShortForm : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(MatrixShortForm, NamesTheTransform) {
    const MatrixCase& c = GetParam();
    double m[16];
    std::copy(c.m, c.m + 12, m);
    // The bottom row is the same for every case, so the table leaves it out.
    m[12] = m[13] = m[14] = 0;
    m[15] = 1;
    EXPECT_EQ(ostrelg::matrixShortForm(m), c.expected);
}

// Sine and cosine of 45 degrees alike.
const double h = std::sqrt(0.5);

// In TranslateRotateScale the scales are the column lengths: (0,2,0) gives 2 and (-3,0,0) gives 3.
// In Shear the first two columns have dot product 0.5, so no rotation and scale fit and all twelve
// numbers are expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixShortForm,
    ::testing::Values(
        MatrixCase{"Identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, "identity"},
        MatrixCase{"Translate", {1, 0, 0, 1, 0, 1, 0, -2.5, 0, 0, 1, 3}, "translate(1,-2.5,3)"},
        MatrixCase{"Scale", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5, 0}, "scale(2,3,0.5)"},
        MatrixCase{"RotateZ90", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, "rotate(90,0,0,1)"},
        MatrixCase{"RotateX45", {1, 0, 0, 0, 0, h, -h, 0, 0, h, h, 0}, "rotate(45,1,0,0)"},
        // at 180 degrees the axis must come from the symmetric part
        MatrixCase{"RotateY180", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0}, "rotate(180,0,1,0)"},
        MatrixCase{"Mirror", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, "scale(-1,1,1)"},
        MatrixCase{"TranslateRotateScale",
                   {0, -3, 0, 7, 2, 0, 0, 0, 0, 0, 1, 0},
                   "translate(7,0,0) rotate(90,0,0,1) scale(2,3,1)"},
        MatrixCase{"Shear",
                   {1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4},
                   "matrix(1,0.5,0,0, 0,1,0,0, 0,0,1,4)"}),
    [](const auto& info) { return std::string(info.param.label); });

// Negative zero must lose its sign, while negative infinity keeps it.
TEST(FormatNumber, ShortAndSigned) {
    EXPECT_EQ(ostrelg::formatNumber(-0.0), "0");
    EXPECT_EQ(ostrelg::formatNumber(1.0 / 3.0), "0.333333");
    EXPECT_EQ(ostrelg::formatNumber(-INFINITY), "-inf");
    EXPECT_EQ(ostrelg::formatNumber(1e20), "1e+20");
}

} // namespace
