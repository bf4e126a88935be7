// The vector and angle helpers and the screen-to-world mapping.
#include "camera_checks.h"
#include "displayutil.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

// Tables of hand-worked cases pin down the angle, length and direction helpers, including signed
// zeros, NaN and overflow, and then the mapping from picture fractions to world points. A last
// test compares that mapping with an independent formula on random cameras, which covers
// combinations the tables leave out. Results that must match to the last bit go through sameDouble
// or sameVector, while results that pass through sines and cosines are allowed a small tolerance.
// The tests need no database and no window.
Q_DECLARE_METATYPE(OSTREL::Vector3D)

namespace {

// The literal rounds to the double nearest to pi, and halving it is exact, so pi / 2 can serve as
// an exact expectation.
const double pi = 3.141592653589793;
const double notANumber = std::numeric_limits<double>::quiet_NaN();

using V = OSTREL::Vector3D;
using camera_checks::makeCamera;
using camera_checks::randomCamera;
using camera_checks::sameDouble;
using camera_checks::sameVector;
using camera_checks::show;

// The tolerance is absolute and applies per axis. A NaN on either side makes the result false.
bool near(const V& a, const V& b, double tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

} // namespace

class GeometryTest : public QObject {
    Q_OBJECT

private slots:
    // The first argument is the horizontal part and the second the vertical one, the reverse of
    // atan2's order. The expected results run from -pi / 2 up to the third quadrant's 5 pi / 4,
    // without the jump to negative values that atan2 makes at pi.
    void angleCases_data() {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("exact");
        // Built from atan(1) so that pi - quarter and pi + quarter round as the same sums do in
        // the function, which the exact rows depend on.
        const double quarter = std::atan(1.0);
        QTest::newRow("first quadrant") << 1.0 << 1.0 << pi / 4 << false;
        QTest::newRow("second quadrant") << -1.0 << 1.0 << pi - quarter << true;
        QTest::newRow("third quadrant, 2 pi above atan2") << -1.0 << -1.0 << pi + quarter << true;
        QTest::newRow("fourth quadrant") << 1.0 << -1.0 << -quarter << true;
        // With a = 0 only the sign of b decides: zero of either sign counts as up, giving pi / 2.
        // The mapping of vertical directions below agrees with this choice.
        QTest::newRow("origin") << 0.0 << 0.0 << pi / 2 << true;
        QTest::newRow("negative-zero a") << -0.0 << 0.0 << pi / 2 << true;
        QTest::newRow("negative-zero b at a = 0") << 0.0 << -0.0 << pi / 2 << true;
        QTest::newRow("up") << 0.0 << 5.0 << pi / 2 << true;
        QTest::newRow("down") << 0.0 << -1.0 << -pi / 2 << true;
        QTest::newRow("left") << -1.0 << 0.0 << pi << true;
        // atan2 would return -pi for a negative-zero b here, so this row keeps the sign of zero
        // from turning the angle round.
        QTest::newRow("left, negative-zero b") << -1.0 << -0.0 << pi << true;
        QTest::newRow("right") << 1.0 << 0.0 << 0.0 << true;
        // NaN is not >= 0, so at a = 0 it falls on the downward side instead of spreading into the
        // result.
        QTest::newRow("NaN b at a = 0") << 0.0 << notANumber << -pi / 2 << true;
        QTest::newRow("NaN a") << notANumber << 1.0 << notANumber << true;
        QTest::newRow("steep left") << -1.0 << 1e300 << pi - pi / 2 << false;
    }
    void angleCases() {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, expected);
        QFETCH(bool, exact);
        const double got = DisplayUtils::angle(a, b);
        // An == comparison could never accept the NaN row. The inexact rows get 1e-15, only a few
        // steps between neighbouring doubles at this size.
        if (exact)
            QVERIFY2(sameDouble(got, expected), QByteArray::number(got, 'g', 17).constData());
        else
            QVERIFY2(std::fabs(got - expected) < 1e-15, QByteArray::number(got, 'g', 17));
    }

    void lengths() {
        QCOMPARE(DisplayUtils::mag(3.0, 4.0), 5.0);
        QCOMPARE(DisplayUtils::mag(V(1, 2, 2)), 3.0);
        QCOMPARE(DisplayUtils::mag(1.0, 2.0, 2.0), 3.0);
        QCOMPARE(DisplayUtils::mag(V(0, 0, 0)), 0.0);
        // No rescaling: the squares overflow and underflow.
        QVERIFY(std::isinf(DisplayUtils::mag(V(2e154, 0, 0))));
        // Each square is 1e-326, below half the smallest positive double of about 4.9e-324, so it
        // rounds to zero and so does the length. In the line above, 4e308 exceeds the largest
        // double, about 1.8e308.
        QCOMPARE(DisplayUtils::mag(V(1e-163, 1e-163, 0)), 0.0);
        QCOMPARE(DisplayUtils::dot(V(1, 2, 3), V(4, -5, 6)), 12.0);
        QCOMPARE(DisplayUtils::angleBetween(V(1, 0, 0), V(0, 2, 0)), pi / 2);
        // The dot product is -3 and the lengths are 1 and 3, so the cosine is -1 and the angle pi,
        // whatever the lengths.
        QCOMPARE(DisplayUtils::angleBetween(V(1, 0, 0), V(-3, 0, 0)), pi);
    }

    void normalizeAndReverse_data() {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<V>("in");
        QTest::addColumn<V>("expected");
        QTest::newRow("normalize 3 0 4") << false << V(3, 0, 4) << V(0.6, 0, 0.8);
        // A zero length must give the zero vector, since dividing 0 by 0 would give NaN.
        QTest::newRow("normalize zero") << false << V(0, 0, 0) << V(0, 0, 0);
        QTest::newRow("normalize negative zero") << false << V(-0.0, 0, 0) << V(0, 0, 0);
        // The length overflows to infinity and each component divided by it becomes 0, so a huge
        // vector comes back as zero and not as a unit vector.
        QTest::newRow("normalize overflowing") << false << V(2e154, 1, 0) << V(0, 0, 0);
        QTest::newRow("normalize underflowing") << false << V(1e-163, 0, -1e-163) << V(0, 0, 0);
        QTest::newRow("normalize NaN")
            << false << V(notANumber, 1, 0) << V(notANumber, notANumber, notANumber);
        // Negation turns 0 into -0.0, whereas subtracting from zero would give plain 0.
        QTest::newRow("reverse flips zero signs") << true << V(0, 1, -2) << V(-0.0, -1, 2);
        QTest::newRow("reverse negative zero") << true << V(-0.0, 0, 0) << V(0, -0.0, -0.0);
    }
    void normalizeAndReverse() {
        QFETCH(bool, reverse);
        QFETCH(V, in);
        QFETCH(V, expected);
        const V got = reverse ? DisplayUtils::reverse(in) : DisplayUtils::normalize(in);
        QVERIFY2(sameVector(got, expected), show(got).constData());
    }

    // By default the camera stands at x = 100 and looks along -x towards the origin. The mapping
    // rows reuse this position and direction.
    void cameraDefaults() {
        const Camera c;
        QCOMPARE(c.rotation, 0.0);
        QCOMPARE(c.position[0], 100.0);
        QCOMPARE(c.position[1], 0.0);
        QCOMPARE(c.position[2], 0.0);
        QCOMPARE(c.size[0], 200.0);
        QCOMPARE(c.size[1], 200.0);
        QCOMPARE(c.direction[0], -1.0);
        QCOMPARE(c.direction[1], 0.0);
        QCOMPARE(c.direction[2], 0.0);
    }

    // u and v are fractions of the picture with 0.5, 0.5 at its centre, and the offset is (u -
    // 0.5) * width and (v - 0.5) * height. Looking along -x, right is +y and up is +z: u = 1, v =
    // 0.2 on a 200 x 200 view gives offsets 100 and -60, hence (100, 100, -60).
    void mapping_data() {
        QTest::addColumn<V>("position");
        QTest::addColumn<V>("direction");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("u");
        QTest::addColumn<double>("v");
        QTest::addColumn<V>("expected");
        const V p(100, 0, 0);
        const V d(-1, 0, 0);
        QTest::newRow("corner 0 0")
            << p << d << 200. << 200. << 0. << 0. << 0. << V(100, -100, -100);
        QTest::newRow("corner 1 0")
            << p << d << 200. << 200. << 0. << 1. << 0. << V(100, 100, -100);
        QTest::newRow("corner 0 1")
            << p << d << 200. << 200. << 0. << 0. << 1. << V(100, -100, 100);
        QTest::newRow("corner 1 1") << p << d << 200. << 200. << 0. << 1. << 1. << V(100, 100, 100);
        QTest::newRow("0.6 0.5") << p << d << 200. << 200. << 0. << 0.6 << 0.5 << V(100, 20, 0);
        QTest::newRow("1 0.2") << p << d << 200. << 200. << 0. << 1. << 0.2 << V(100, 100, -60);
        QTest::newRow("right edge") << p << d << 200. << 200. << 0. << 1. << 0.5 << V(100, 100, 0);
        QTest::newRow("top edge") << p << d << 200. << 200. << 0. << 0.5 << 1. << V(100, 0, 100);
        // Fractions outside 0 to 1 are not clamped: 1.5 and -0.5 give offsets 200 and -200.
        QTest::newRow("outside the square")
            << p << d << 200. << 200. << 0. << 1.5 << -0.5 << V(100, 200, -200);
        // A rotation of 90 turns the offset (100, 0) into (0, 100), so the right edge lands where
        // the top was.
        QTest::newRow("rotation 90, right")
            << p << d << 200. << 200. << 90. << 1. << 0.5 << V(100, 0, 100);
        QTest::newRow("rotation 90, top")
            << p << d << 200. << 200. << 90. << 0.5 << 1. << V(100, -100, 0);
        QTest::newRow("size 300 x 100")
            << p << d << 300. << 100. << 0. << 1. << 1. << V(100, 150, 50);
        QTest::newRow("negative width mirrors")
            << p << d << -200. << 200. << 0. << 1. << 0.5 << V(100, -100, 0);
        QTest::newRow("size 0 x 0") << p << d << 0. << 0. << 0. << 0.9 << 0.1 << p;
        QTest::newRow("direction length 5")
            << p << V(-5, 0, 0) << 200. << 200. << 0. << 1. << 0.2 << V(100, 100, -60);
        QTest::newRow("direction +x")
            << V(0, 0, 0) << V(1, 0, 0) << 2. << 2. << 0. << 1. << 1. << V(0, -1, 1);
        QTest::newRow("direction +y")
            << V(0, 0, 0) << V(0, 1, 0) << 2. << 2. << 0. << 1. << 0.5 << V(1, 0, 0);
        QTest::newRow("direction -y")
            << V(0, 0, 0) << V(0, -1, 0) << 2. << 2. << 0. << 1. << 0.5 << V(-1, 0, 0);
        // A vertical direction has no heading, so right and up need a convention: the rows fit a
        // heading of pi / 2, with right along +x and, looking down, up along +y.
        QTest::newRow("straight down, right")
            << V(0, 0, 100) << V(0, 0, -1) << 200. << 200. << 0. << 1. << 0.5 << V(100, 0, 100);
        QTest::newRow("straight down, up")
            << V(0, 0, 100) << V(0, 0, -1) << 200. << 200. << 0. << 0.5 << 1. << V(0, 100, 100);
        QTest::newRow("straight up")
            << V(0, 0, 0) << V(0, 0, 1) << 2. << 2. << 0. << 1. << 1. << V(1, -1, 0);
        // A zero direction is treated as straight up, the same result as the row above.
        QTest::newRow("zero direction")
            << V(0, 0, 0) << V(0, 0, 0) << 2. << 2. << 0. << 1. << 1. << V(1, -1, 0);
    }
    void mapping() {
        QFETCH(V, position);
        QFETCH(V, direction);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, rotation);
        QFETCH(double, u);
        QFETCH(double, v);
        QFETCH(V, expected);
        const Camera c = makeCamera(position, direction, rotation, width, height);
        const V got = DisplayUtils::mapTo3D(u, v, &c);
        QVERIFY2(!std::isnan(got.x) && !std::isnan(got.y) && !std::isnan(got.z), show(got));
        QVERIFY2(near(got, expected, 1e-9), show(got));
    }

    // At the centre both offsets are zero, so neither rotation nor direction may disturb the
    // position, not even by a rounding error. That is why this compares exactly.
    void centreIsThePositionExactly() {
        Camera c;
        c.position[0] = 1.25;
        c.position[1] = -7.5;
        c.position[2] = 3e10;
        c.direction[0] = 0.3;
        c.direction[1] = -2;
        c.direction[2] = 0.7;
        c.rotation = 33;
        const V got = DisplayUtils::mapTo3D(0.5, 0.5, &c);
        QVERIFY2(sameVector(got, V(1.25, -7.5, 3e10)), show(got));
    }

    // The steps and the closed form P + (x cos r - y sin r) R + (x sin r + y cos r) U agree.
    void mappingMatchesClosedForm() {
        // The fixed seed repeats the same sequence on each run, so the case number in a failure
        // message can be reproduced. Adding or reordering draws changes the later cases.
        std::mt19937 random(20261231);
        std::uniform_real_distribution<double> any(-3, 3);
        for (int k = 0; k < 2000; ++k) {
            const Camera c = randomCamera(random, any);
            const double u = any(random), v = any(random);

            // Here atan2 may differ from angle by a full turn, which sine and cosine cancel. On a
            // vertical direction atan2(0, 0) is 0 instead of pi / 2, so those cases belong in the
            // table above and not here.
            const double alpha = std::atan2(c.direction[1], c.direction[0]);
            const double e = std::atan2(c.direction[2], std::hypot(c.direction[0], c.direction[1]));
            // The right vector is horizontal and the up vector is perpendicular to it and to the
            // view. For a heading of pi and no elevation they are (0, 1, 0) and (0, 0, 1).
            const V r(std::sin(alpha), -std::cos(alpha), 0);
            const V up(-std::sin(e) * std::cos(alpha), -std::sin(e) * std::sin(alpha), std::cos(e));
            const double x = (u - 0.5) * c.size[0], y = (v - 0.5) * c.size[1];
            const double rho = c.rotation * pi / 180;
            const double along = x * std::cos(rho) - y * std::sin(rho);
            const double across = x * std::sin(rho) + y * std::cos(rho);
            const V expected(c.position[0] + along * r.x + across * up.x,
                             c.position[1] + along * r.y + across * up.y,
                             c.position[2] + along * r.z + across * up.z);

            const V got = DisplayUtils::mapTo3D(u, v, &c);
            QVERIFY2(near(got, expected, 1e-9), QByteArray("case ") + QByteArray::number(k) + ": " +
                                                    show(got) + " vs " + show(expected));
        }
    }
};

// No application object is created, which is enough for pure arithmetic; a test that needs widgets
// would need QTEST_MAIN.
QTEST_APPLESS_MAIN(GeometryTest)
#include "geometry_test.moc"
