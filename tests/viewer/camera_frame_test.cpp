// Cameras along a world axis with quarter-turn rolls (points computed directly, whole edge rows),
// every other camera on the polar steps bit for bit, and directions of any length.
#include "camera_checks.h"
#include "fixture.h"
#include "raytrace.h"

#include <QImage>

#include <cmath>
#include <random>
#include <sstream>

Q_DECLARE_METATYPE(OSTREL::Vector3D)

namespace {

using V = OSTREL::Vector3D;
using camera_checks::makeCamera;
using camera_checks::randomCamera;
using camera_checks::sameVector;
using camera_checks::show;

const double pi = 3.141592653589793;
const double halfPi = 1.5707963267948966;

// The mapping as a sequence of polar rotations, written out independently of the viewer's code.
V polarSteps(double u, double v, const Camera& c) {
    auto angle = [](double a, double b) {
        if (a == 0.0)
            return b >= 0 ? halfPi : -halfPi;
        const double t = std::atan(std::fabs(b) / std::fabs(a));
        if (a > 0)
            return b >= 0 ? t : -t;
        return b >= 0 ? pi - t : pi + t;
    };
    auto mag = [](double a, double b) { return std::sqrt(std::pow(a, 2) + std::pow(b, 2)); };
    const double* d = c.direction;
    const double x = (u - 0.5) * c.size[0], y = (v - 0.5) * c.size[1];
    const double theta = angle(x, y) + pi * c.rotation / 180;
    const double r1 = mag(x, y);
    const double ax = r1 * std::cos(theta), ay = 0.0, az = r1 * std::sin(theta);
    const double e = angle(mag(d[0], d[1]), d[2]);
    const double a2 = angle(ay, az), r2 = mag(ay, az);
    const double bx = ax, by = r2 * std::cos(a2 + e), bz = r2 * std::sin(a2 + e);
    const double phi = angle(d[0], d[1]) - halfPi;
    const double a3 = angle(bx, by), r3 = mag(bx, by);
    return V(c.position[0] + r3 * std::cos(a3 + phi), c.position[1] + r3 * std::sin(a3 + phi),
             c.position[2] + bz);
}

// Pixels that differ from both neighbours along a row (or a column) while those two agree, one of
// the two colours black: the dots of a row of rays that a face plane splits into hits and misses.
int dots(const QImage& image, bool alongRows) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int dx = alongRows ? 1 : 0, dy = alongRows ? 0 : 1;
            if (x - dx < 0 || y - dy < 0 || x + dx >= image.width() || y + dy >= image.height())
                continue;
            const QRgb before = image.pixel(x - dx, y - dy), after = image.pixel(x + dx, y + dy);
            const QRgb here = image.pixel(x, y);
            if (before == after && here != before && (qGray(here) == 0 || qGray(before) == 0))
                ++count;
        }
    }
    return count;
}

} // namespace

class CameraFrameTest : public QObject {
    Q_OBJECT

private slots:
    // R and U for each world axis, as the polar steps give them; each quarter turn of the roll
    // takes R to U and U to -R. The point is P + a R + b U with no rounding beyond one addition.
    void axisCamerasMapExactly_data() {
        QTest::addColumn<V>("direction");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<V>("right");
        QTest::addColumn<V>("up");
        const struct {
            const char* name;
            V direction, right, up;
        } axes[] = {
            {"-x", V(-1, 0, 0), V(0, 1, 0), V(0, 0, 1)},
            {"+x", V(3, 0, 0), V(0, -1, 0), V(0, 0, 1)},
            {"+y", V(0, 1, 0), V(1, 0, 0), V(0, 0, 1)},
            {"-y", V(-0.0, -2, 0), V(-1, 0, 0), V(0, 0, 1)},
            {"+z", V(0, 0, 1), V(1, 0, 0), V(0, -1, 0)},
            {"-z", V(0, -0.0, -0.5), V(1, 0, 0), V(0, 1, 0)},
        };
        for (const auto& a : axes) {
            for (double rotation : {0.0, 90.0, 180.0, 270.0, -90.0, 450.0, -720.0}) {
                const int quarters = ((static_cast<int>(rotation) / 90) % 4 + 4) % 4;
                V right = a.right, up = a.up;
                for (int k = 0; k < quarters; ++k) {
                    const V turned = right;
                    right = up;
                    up = V(-turned.x, -turned.y, -turned.z);
                }
                QTest::addRow("%s, roll %g", a.name, rotation)
                    << a.direction << rotation << right << up;
            }
        }
    }
    void axisCamerasMapExactly() {
        QFETCH(V, direction);
        QFETCH(double, rotation);
        QFETCH(V, right);
        QFETCH(V, up);
        const V p(3.5, -7.25, 11);
        const Camera c = makeCamera(p, direction, rotation, 200, 120);
        for (int i = 0; i <= 500; i += 7) {
            for (int j = 0; j <= 500; j += 5) {
                const double u = i / 500.0, v = j / 500.0;
                const double x = (u - 0.5) * 200, y = (v - 0.5) * 120;
                const V expected(p.x + x * right.x + y * up.x, p.y + x * right.y + y * up.y,
                                 p.z + x * right.z + y * up.z);
                const V got = DisplayUtils::mapTo3D(u, v, &c);
                QVERIFY2(sameVector(got, expected), show(got) + " at " + QByteArray::number(i) +
                                                        ", " + QByteArray::number(j) + ", not " +
                                                        show(expected));
            }
        }
    }

    // The default camera's grid: a row of rays at z = -60 starts from one z, on the plane x = 100.
    void gridRowSharesItsCoordinate() {
        const Camera c;
        for (int j : {0, 100, 250, 499}) {
            const double z = DisplayUtils::mapTo3D(0, j / 500.0, &c).z;
            for (int i = 0; i < 500; ++i) {
                const V got = DisplayUtils::mapTo3D(i / 500.0, j / 500.0, &c);
                QVERIFY2(got.z == z && got.x == 100.0, show(got));
            }
        }
        QVERIFY(std::fabs(DisplayUtils::mapTo3D(0, 0.2, &c).z + 60) < 1e-12);
    }

    // A direction off an axis, a roll off a quarter turn or a zero direction: the polar steps.
    void otherCamerasKeepThePolarSteps_data() {
        QTest::addColumn<V>("direction");
        QTest::addColumn<double>("rotation");
        QTest::newRow("oblique") << V(-1, -0.4, -0.3) << 20.0;
        QTest::newRow("a hair off -x") << V(-1, 1e-9, 0) << 0.0;
        QTest::newRow("a hair off -z") << V(1e-300, 0, -1) << 0.0;
        QTest::newRow("roll a hair off 90") << V(-1, 0, 0) << 90.0000001;
        QTest::newRow("roll 45") << V(0, 0, -1) << 45.0;
        QTest::newRow("infinite roll") << V(0, 1, 0) << HUGE_VAL;
        QTest::newRow("NaN roll") << V(0, 1, 0) << std::nan("");
        QTest::newRow("zero direction") << V(0, 0, 0) << 0.0;
        QTest::newRow("infinite direction") << V(-HUGE_VAL, 0, 0) << 0.0;
    }
    void otherCamerasKeepThePolarSteps() {
        QFETCH(V, direction);
        QFETCH(double, rotation);
        const Camera c = makeCamera(V(100, -3, 7.5), direction, rotation, 200, 160);
        for (double u : {0.0, 0.13, 0.5, 0.77, 1.0})
            for (double v : {0.0, 0.21, 0.5, 0.99}) {
                const V got = DisplayUtils::mapTo3D(u, v, &c);
                QVERIFY2(sameVector(got, polarSteps(u, v, c)), show(got));
            }
    }
    void randomCamerasKeepThePolarSteps() {
        std::mt19937 random(1231);
        std::uniform_real_distribution<double> any(-3, 3);
        for (int k = 0; k < 2000; ++k) {
            const Camera c = randomCamera(random, any);
            const double u = any(random), v = any(random);
            const V got = DisplayUtils::mapTo3D(u, v, &c);
            QVERIFY2(sameVector(got, polarSteps(u, v, c)),
                     QByteArray::number(k) + ": " + show(got));
        }
    }

    void scaledDirection_data() {
        QTest::addColumn<V>("stored");
        QTest::addColumn<V>("expected");
        QTest::newRow("unit") << V(-1, 0, 0) << V(-1, 0, 0);
        QTest::newRow("3 0 4") << V(3, 0, 4) << V(3, 0, 4);
        QTest::newRow("upper bound") << V(0x1p500, -1, 0) << V(0x1p500, -1, 0);
        QTest::newRow("lower bound") << V(0, 0x1p-500, 0) << V(0, 0x1p-500, 0);
        QTest::newRow("1e300") << V(-1e300, 0, 0) << V(std::ldexp(-1e300, -997), 0, 0);
        QTest::newRow("2^600 times (-1, 0.5, -0.25)")
            << V(-0x1p600, 0x1p599, -0x1p598) << V(-0.5, 0.25, -0.125);
        QTest::newRow("1e-300") << V(0, -1e-300, 5e-301)
                                << V(0, std::ldexp(-1e-300, 996), std::ldexp(5e-301, 996));
        // Beyond the range of a double's exponent the tiny component cannot survive.
        QTest::newRow("1e300 beside 1e-300")
            << V(1e300, 1e-300, 0) << V(std::ldexp(1e300, -997), 0, 0);
        QTest::newRow("zero") << V(0, -0.0, 0) << V(0, -0.0, 0);
        QTest::newRow("infinite") << V(HUGE_VAL, 1e300, 0) << V(HUGE_VAL, 1e300, 0);
    }
    void scaledDirection() {
        QFETCH(V, stored);
        QFETCH(V, expected);
        const double d[3] = {stored.x, stored.y, stored.z};
        const V got = DisplayUtils::scaledDirection(d);
        QVERIFY2(sameVector(got, expected), show(got));
    }

    // Length 1e160 or more used to overflow every square (shading 0 0), 1e-300 to underflow them
    // (a picture striped by a wrong frame). Multiples by a power of two give the same points,
    // pixels and lines; the rays are still shot with the stored direction.
    void directionLengthDoesNotCount_data() {
        QTest::addColumn<V>("unit");
        QTest::addColumn<V>("scaled");
        QTest::addColumn<double>("rotation");
        QTest::newRow("-x by 1e300") << V(-1, 0, 0) << V(-1e300, 0, 0) << 0.0;
        QTest::newRow("-x by 1e160") << V(-1, 0, 0) << V(-1e160, 0, 0) << 0.0;
        QTest::newRow("-x by 1e-300") << V(-1, 0, 0) << V(-1e-300, 0, 0) << 0.0;
        QTest::newRow("oblique by 2^900")
            << V(-1, -0.4, -0.3) << V(-0x1p900, -0.4 * 0x1p900, -0.3 * 0x1p900) << 20.0;
        QTest::newRow("oblique by 2^-1000")
            << V(-1, -0.4, -0.3) << V(-0x1p-1000, -0.4 * 0x1p-1000, -0.3 * 0x1p-1000) << 20.0;
    }
    void directionLengthDoesNotCount() {
        QFETCH(V, unit);
        QFETCH(V, scaled);
        QFETCH(double, rotation);
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_scene");
        DisplayUtils::RenderSettings settings;
        settings.pixelsPerRay = 4;
        auto render = [&](const V& direction, std::string& lines) {
            const Camera c = makeCamera(V(100, 0, 0), direction, rotation, 200, 200);
            std::ostringstream out;
            settings.shadingOut = &out;
            const QImage image = DisplayUtils::renderImage(db, "ball on plinth", c, settings);
            lines = out.str();
            return image;
        };
        std::string unitLines, scaledLines;
        const QImage expected = render(unit, unitLines);
        const QImage got = render(scaled, scaledLines);
        QVERIFY(!unitLines.empty());
        QCOMPARE(got, expected);
        QVERIFY(scaledLines == unitLines);
    }

    // The steps' faces all lie on multiples of 10, on rows and columns of these grids: each such
    // row is wholly lit or wholly dark, never dotted.
    void edgeOnFacesGiveWholeRows_data() {
        QTest::addColumn<V>("position");
        QTest::addColumn<V>("direction");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("default") << V(100, 0, 0) << V(-1, 0, 0) << 0.0 << 500 << 500;
        QTest::newRow("800 x 400") << V(100, 0, 0) << V(-1, 0, 0) << 0.0 << 800 << 400;
        QTest::newRow("down") << V(0, 0, 100) << V(0, 0, -1) << 0.0 << 500 << 500;
        QTest::newRow("along +y, roll 90") << V(0, -100, 0) << V(0, 1, 0) << 90.0 << 500 << 500;
        QTest::newRow("along +x, roll 180") << V(-100, 0, 0) << V(1, 0, 0) << 180.0 << 500 << 500;
    }
    void edgeOnFacesGiveWholeRows() {
        QFETCH(V, position);
        QFETCH(V, direction);
        QFETCH(double, rotation);
        QFETCH(int, width);
        QFETCH(int, height);
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "round_steps");
        DisplayUtils::RenderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.threads = 2;
        const QImage image = DisplayUtils::renderImage(
            db, "steps", makeCamera(position, direction, rotation, 200, 200), settings);
        QCOMPARE(dots(image, true), 0);
        QCOMPARE(dots(image, false), 0);
    }
};

QTEST_MAIN(CameraFrameTest)
#include "camera_frame_test.moc"
