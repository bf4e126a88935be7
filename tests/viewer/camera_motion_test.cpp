// Moving the camera by hand: the orbit keeps the distance to its pivot and the pivot on the view
// axis, the pan moves along the view plane with the pointer, the zoom scales the size, and the
// form's text reads back as exactly the value written.
#include "camera_checks.h"
#include "cameramotion.h"

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

Q_DECLARE_METATYPE(Camera)
Q_DECLARE_METATYPE(OSTREL::Vector3D)

namespace {

using V = OSTREL::Vector3D;
using camera_checks::makeCamera;
using camera_checks::show;
constexpr int side = 500;

V position(const Camera& c) {
    return V(c.position[0], c.position[1], c.position[2]);
}
V direction(const Camera& c) {
    return V(c.direction[0], c.direction[1], c.direction[2]);
}
V sub(const V& a, const V& b) {
    return V(a.x - b.x, a.y - b.y, a.z - b.z);
}
double length(const V& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
double dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V cross(const V& a, const V& b) {
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
bool near(const V& a, const V& b, double tolerance) {
    return length(sub(a, b)) <= tolerance;
}

// The cameras the motions are tried on: axis-aligned, oblique, rolled, steep, stretched, far out.
QVector<QPair<QByteArray, Camera>> cameras() {
    return {
        {"default", Camera()},
        {"oblique", makeCamera(V(60, -40, 30), V(-3, 2, -1.5))},
        {"rolled 30", makeCamera(V(0, -150, 20), V(0, 1, 0), 30)},
        {"rolled 90, long direction", makeCamera(V(5, 5, 200), V(-20, 0, -100), 90)},
        {"near straight down", makeCamera(V(1, 2, 300), V(1e-3, 0, -1), 0, 80, 40)},
        {"far from the origin", makeCamera(V(1e6 + 100, 3, -2), V(-1, 0.25, 0), -45, 0.5, 0.5)},
    };
}

// Rows of every camera with every drag.
void dragRows(const QVector<QPair<double, double>>& drags) {
    QTest::addColumn<Camera>("camera");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    for (const auto& c : cameras())
        for (const auto& d : drags)
            QTest::newRow(c.first + " by " + QByteArray::number(d.first) + ", " +
                          QByteArray::number(d.second))
                << c.second << d.first << d.second;
}

} // namespace

class CameraMotionTest : public QObject {
    Q_OBJECT

private slots:
    void pivotOnTheViewAxis_data() {
        QTest::addColumn<Camera>("camera");
        QTest::addColumn<V>("lo");
        QTest::addColumn<V>("hi");
        QTest::addColumn<V>("expected");
        const V empty(INFINITY, INFINITY, INFINITY), emptyHi(-INFINITY, -INFINITY, -INFINITY);
        QTest::newRow("default, centred box")
            << Camera() << V(-10, -10, -10) << V(10, 10, 10) << V(0, 0, 0);
        // The box centre (10, 20, 30) is off the axis: the plane x = 10 meets it at (10, 0, 0).
        QTest::newRow("default, off-axis box")
            << Camera() << V(0, 10, 20) << V(20, 30, 40) << V(10, 0, 0);
        QTest::newRow("looking down")
            << makeCamera(V(5, 7, 100), V(0, 0, -2)) << V(-1, -1, -4) << V(1, 1, 0) << V(5, 7, -2);
        // A box behind the camera still gives its plane.
        QTest::newRow("box behind") << Camera() << V(200, -1, -1) << V(300, 1, 1) << V(250, 0, 0);
        QTest::newRow("empty box: the origin's plane")
            << makeCamera(V(100, 50, 0), V(-1, 0, 0)) << empty << emptyHi << V(0, 50, 0);
        QTest::newRow("unbounded box: the origin's plane")
            << makeCamera(V(0, 0, 40), V(0, 0, -1)) << V(-INFINITY, -INFINITY, -INFINITY)
            << V(INFINITY, INFINITY, 0) << V(0, 0, 0);
        QTest::newRow("zero direction: the position")
            << makeCamera(V(1, 2, 3), V(0, 0, 0)) << V(-1, -1, -1) << V(1, 1, 1) << V(1, 2, 3);
    }
    void pivotOnTheViewAxis() {
        QFETCH(Camera, camera);
        QFETCH(V, lo);
        QFETCH(V, hi);
        QFETCH(V, expected);
        const V got = CameraMotion::pivot(camera, lo, hi);
        QVERIFY2(near(got, expected, 1e-12), show(got).constData());
    }

    void orbitKeepsDistanceAndAxis_data() {
        dragRows({{37, 0}, {0, -25}, {-60, 80}, {0, 4321}, {0, 0}});
    }
    void orbitKeepsDistanceAndAxis() {
        QFETCH(Camera, camera);
        QFETCH(double, dx);
        QFETCH(double, dy);
        const V pivot = CameraMotion::pivot(camera, V(-20, -30, -40), V(40, 30, 20));
        Camera moved = camera;
        CameraMotion::orbit(moved, pivot, dx, dy, side);

        const double distance = length(sub(position(camera), pivot));
        const double scale = std::max(1.0, length(position(camera)));
        QVERIFY2(std::fabs(length(sub(position(moved), pivot)) - distance) <= 1e-12 * scale,
                 show(position(moved)).constData());
        QVERIFY(std::fabs(length(direction(moved)) - length(direction(camera))) <=
                1e-13 * length(direction(camera)));
        // The pivot stays on the view axis: what was in the middle of the picture stays there.
        const V toPivot = sub(pivot, position(moved));
        QVERIFY2(length(cross(toPivot, direction(moved))) <=
                     1e-9 * scale * length(direction(moved)),
                 show(direction(moved)).constData());
        QCOMPARE(moved.rotation, camera.rotation);
        QCOMPARE(moved.size[0], camera.size[0]);
        QCOMPARE(moved.size[1], camera.size[1]);
        // Never straight up or down, where the view's right axis would jump.
        const V d = direction(moved);
        QVERIFY(std::hypot(d.x, d.y) > 1e-4 * length(d));
        if (dx == 0 && dy == 0)
            QVERIFY(near(position(moved), position(camera), 1e-12 * scale));
    }

    // Without a roll a sideways drag turns about the world z axis and an upright one tilts: the
    // camera goes the other way than the pointer, so that the model follows it.
    void orbitFollowsThePointer() {
        const V pivot(0, 0, 0);
        Camera right;
        CameraMotion::orbit(right, pivot, 50, 0, side);
        QCOMPARE(right.position[2], 0.0);
        QCOMPARE(right.direction[2], 0.0);
        QVERIFY(right.position[1] < 0);
        // A drag across a fifth of the picture turns by a tenth of a half turn.
        QVERIFY(std::fabs(std::atan2(right.position[1], right.position[0]) +
                          3.141592653589793 / 10) < 1e-12);

        Camera down;
        CameraMotion::orbit(down, pivot, 0, 50, side);
        QVERIFY(std::fabs(down.position[1]) < 1e-12);
        QVERIFY(down.position[2] > 0);
        QVERIFY(down.direction[2] < 0);

        // Rolled a quarter turn, the picture's x axis is the world's up: a drag to the right
        // is one upwards in the unrolled view, and the camera goes down.
        Camera rolled = makeCamera(V(100, 0, 0), V(-1, 0, 0), 90);
        CameraMotion::orbit(rolled, pivot, 50, 0, side);
        QVERIFY(std::fabs(rolled.position[1]) < 1e-12);
        QVERIFY(rolled.position[2] < 0);

        // At the elevation limit a drag further that way changes nothing, one back does.
        Camera steep;
        CameraMotion::orbit(steep, pivot, 0, 10000, side);
        const Camera limit = steep;
        CameraMotion::orbit(steep, pivot, 0, 40, side);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(steep.direction[k], limit.direction[k]);
        CameraMotion::orbit(steep, pivot, 0, -40, side);
        QVERIFY(steep.direction[2] > limit.direction[2]);
    }

    void panMovesAlongTheViewPlane_data() { dragRows({{12, 0}, {0, -7}, {-250, 125}, {3, 1}}); }
    void panMovesAlongTheViewPlane() {
        QFETCH(Camera, camera);
        QFETCH(double, dx);
        QFETCH(double, dy);
        Camera moved = camera;
        CameraMotion::pan(moved, dx, dy, side);
        const V step = sub(position(moved), position(camera));
        const double scale = std::max(1.0, length(position(camera)));
        QVERIFY2(std::fabs(dot(step, direction(camera))) <=
                     1e-9 * scale * length(direction(camera)),
                 show(step).constData());
        const double expected = std::hypot(dx * camera.size[0], dy * camera.size[1]) / side;
        QVERIFY(std::fabs(length(step) - expected) <= 1e-9 * scale);
        // The world point that was under the pointer is under it again.
        const double u = 0.3, v = 0.8;
        const V before = DisplayUtils::mapTo3D(u, v, &camera);
        const V after = DisplayUtils::mapTo3D(u + dx / side, v - dy / side, &moved);
        QVERIFY2(near(before, after, 1e-9 * scale),
                 (show(before) + " / " + show(after)).constData());
        for (int k = 0; k < 3; ++k)
            QCOMPARE(moved.direction[k], camera.direction[k]);
        QCOMPARE(moved.rotation, camera.rotation);
        QCOMPARE(moved.size[0], camera.size[0]);
        QCOMPARE(moved.size[1], camera.size[1]);
    }

    void zoomScalesTheSize_data() {
        QTest::addColumn<double>("steps");
        QTest::addColumn<double>("width");
        QTest::newRow("one notch in") << 1.0 << 160.0;
        QTest::newRow("two notches out") << -2.0 << 312.5;
        QTest::newRow("half a notch in") << 0.5 << 200 / std::sqrt(1.25);
        QTest::newRow("none") << 0.0 << 200.0;
    }
    void zoomScalesTheSize() {
        QFETCH(double, steps);
        QFETCH(double, width);
        Camera camera = makeCamera(V(7, 8, 9), V(-1, 2, 3), 15, 200, -100);
        const Camera before = camera;
        CameraMotion::zoom(camera, steps);
        QVERIFY(std::fabs(camera.size[0] - width) <= 1e-12 * width);
        // The aspect and the sign of a mirrored height are kept.
        QVERIFY(std::fabs(camera.size[1] + width / 2) <= 1e-12 * width);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(camera.position[k], before.position[k]);
            QCOMPARE(camera.direction[k], before.direction[k]);
        }
        QCOMPARE(camera.rotation, before.rotation);
    }

    void exactTextReadsBack_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 100.0 << "100";
        QTest::newRow("negative one") << -1.0 << "-1";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "-0";
        QTest::newRow("a tenth") << 0.1 << "0.1";
        QTest::newRow("a third") << 1.0 / 3 << "0.3333333333333333";
        QTest::newRow("sine of 45 degrees")
            << std::sin(3.141592653589793 / 4) << "0.7071067811865475";
        QTest::newRow("a million and a tenth") << 1000000.1 << "1000000.1";
        QTest::newRow("large") << 1e22 << "1e+22";
        QTest::newRow("tiny") << 1.5e-300 << "1.5e-300";
        QTest::newRow("largest") << DBL_MAX << "1.7976931348623157e+308";
        QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
        QTest::newRow("one ulp above one") << std::nextafter(1.0, 2.0) << "1.0000000000000002";
    }
    void exactTextReadsBack() {
        QFETCH(double, value);
        QFETCH(QString, text);
        const QString written = CameraMotion::exactText(value);
        QCOMPARE(written, text);
        bool ok = false;
        const double read = written.toDouble(&ok);
        QVERIFY(ok);
        QVERIFY(std::memcmp(&read, &value, sizeof value) == 0);
    }

    // Any finite double, also the ones the motions make, reads back bit for bit, and no shorter
    // text in the form's general notation would.
    void exactTextReadsBackAnyDouble() {
        std::mt19937_64 random(21);
        std::uniform_real_distribution<double> angle(-3.2, 3.2);
        for (int k = 0; k < 20000; ++k) {
            double value;
            if (k % 2 == 0) {
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
                if (!std::isfinite(value))
                    continue;
            } else {
                value = 250 * std::cos(angle(random));
            }
            const QString written = CameraMotion::exactText(value);
            const double read = written.toDouble();
            QVERIFY2(std::memcmp(&read, &value, sizeof value) == 0,
                     qPrintable(written + " for " + QString::number(value, 'g', 17)));
            for (int digits = 1; digits <= 17; ++digits) {
                const QString general = QString::number(value, 'g', digits);
                if (general.toDouble() == value) {
                    QVERIFY2(general.size() >= written.size(),
                             qPrintable(written + " / " + general));
                    break;
                }
            }
        }
    }
};

QTEST_APPLESS_MAIN(CameraMotionTest)
#include "camera_motion_test.moc"
