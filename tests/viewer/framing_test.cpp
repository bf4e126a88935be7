// Framing a box with the camera: seen from several directions and rolls, the framed box fills the
// rendered picture up to the margin, centred, with the view plane in front of every corner; and
// the boxes that cannot be framed are refused with the camera left alone.
#include "fixture.h"
#include "framing.h"
#include "picture_checks.h"
#include "raytrace.h"

#include <QImage>

#include <cmath>

// Each accepted row takes an object of one fixture, frames the bounding box of the selection,
// checks the camera by vector arithmetic and then again by measuring the rendered picture. The
// arithmetic catches a misplaced view plane that a picture could hide, and the picture catches a
// wrong size or roll. Each refused row expects a FramingError with a given problem and compares
// the camera with a copy taken before the call. Vector3D is made known to Qt's metatype system
// because the rows carry it as a column.
Q_DECLARE_METATYPE(OSTREL::Vector3D)

namespace {

double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

using picture_checks::litPixels;

} // namespace

// QtTest runs a slot once per row of the slot with the same name plus _data, so a new case needs
// only a new row. Each row loads its own database and inherits no selection.
class FramingTest : public QObject {
    Q_OBJECT

private slots:
    void fillsThePicture_data() {
        QTest::addColumn<OSTREL::Vector3D>("direction");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QString>("object");
        // The directions are deliberately not all unit vectors: along has length 4 and skew about
        // 1.3, so framing must not depend on the length.
        const OSTREL::Vector3D axisX(-1, 0, 0), axisZ(0, 0, -1), along(4, 0, 0);
        const OSTREL::Vector3D diagonal(1, 1, 1), oblique(-1, 2, -3), skew(0.3, -0.4, 1.2);
        // The block is 10 x 1 x 4: wide from some sides, tall from others.
        QTest::newRow("along -x") << axisX << 0.0 << "block";
        QTest::newRow("along -x, rolled 90") << axisX << 90.0 << "block";
        QTest::newRow("along +x, length 4") << along << 0.0 << "block";
        QTest::newRow("down -z, rolled 30") << axisZ << 30.0 << "block";
        QTest::newRow("diagonal") << diagonal << 0.0 << "block";
        QTest::newRow("diagonal, rolled -45") << diagonal << -45.0 << "block";
        QTest::newRow("oblique, rolled 200") << oblique << 200.0 << "block";
        QTest::newRow("skew, rolled 12.5") << skew << 12.5 << "block";
        // Around a coordinate of a million, neighbouring doubles are about 1.2e-10 apart, so this
        // row shows precision lost by subtracting large positions.
        QTest::newRow("0.2 across, a million away") << oblique << 10.0 << "tiny";
    }
    void fillsThePicture() {
        QFETCH(OSTREL::Vector3D, direction);
        QFETCH(double, rotation);
        QFETCH(QString, object);
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_fit");
        const QByteArray name = object.toUtf8();
        // The bounding box covers what is selected, so the selection is cleared and set before the
        // box is read.
        db.UnSelectAll();
        db.Select(name.constData());
        const OSTREL::Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();

        Camera camera;
        camera.direction[0] = direction.x;
        camera.direction[1] = direction.y;
        camera.direction[2] = direction.z;
        camera.rotation = rotation;
        Framing::frameBox(camera, lo, hi, 500, 500);
        // The direction keeps its length: the row with (4, 0, 0) must still read 4, not 1.
        QCOMPARE(camera.direction[0], direction.x);
        QCOMPARE(camera.rotation, rotation);
        QCOMPARE(camera.size[0], camera.size[1]);

        // The position is the box centre moved back against the direction, and every corner
        // lies beyond the view plane.
        const double length = std::sqrt(dot(camera.direction, camera.direction));
        // With a unit vector, the dot products below are distances along the view.
        const double forward[3] = {direction.x / length, direction.y / length,
                                   direction.z / length};
        const double centre[3] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        const double back[3] = {centre[0] - camera.position[0], centre[1] - camera.position[1],
                                centre[2] - camera.position[2]};
        const double behind = dot(back, forward);
        QVERIFY(behind > 0);
        // What remains of back after removing its part along forward is the sideways error. The
        // tolerance scales with the view size, so small and large boxes are judged alike.
        for (int k = 0; k < 3; ++k)
            QVERIFY2(
                std::fabs(back[k] - behind * forward[k]) <= 1e-9 * camera.size[0],
                qPrintable(QString("position off the line through the centre on axis %1").arg(k)));
        // The three bits of c pick the high or low side per axis: c = 5 gives hi.x, lo.y, hi.z.
        for (int c = 0; c < 8; ++c) {
            const double corner[3] = {c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y,
                                      c & 4 ? hi.z : lo.z};
            const double offset[3] = {corner[0] - camera.position[0],
                                      corner[1] - camera.position[1],
                                      corner[2] - camera.position[2]};
            QVERIFY2(dot(offset, forward) > 0, qPrintable(QString("corner %1 behind").arg(c)));
        }

        // Rendered, the box spans the picture but for the margin along its longer side, and
        // sits in the middle along both.
        DisplayUtils::RenderSettings settings;
        const QImage image = DisplayUtils::renderImage(db, name.constData(), camera, settings);
        const QRect lit = litPixels(image);
        QVERIFY(!lit.isEmpty());
        // The margin is a fraction of the box's extent added at both ends, hence the factor 2. A
        // margin of 0.05, for example, would leave 500 / 1.1, about 454.5 pixels.
        const double span = 500 / (1 + 2 * Framing::margin);
        const int longer = std::max(lit.width(), lit.height());
        // Two pixels of slack absorb the rounding of both edges to whole pixels.
        QVERIFY2(std::fabs(longer - span) <= 2.0,
                 qPrintable(QString("lit %1 x %2, expected %3 along the longer side")
                                .arg(lit.width())
                                .arg(lit.height())
                                .arg(span)));
        // Columns run from 0 to 499 and QRect::right() is the last column inside, so 499 - right
        // is the empty width on that side. Left 23 and right 476 leave 23 on both.
        QVERIFY2(std::abs(lit.left() - (499 - lit.right())) <= 2,
                 qPrintable(QString("left %1, right %2").arg(lit.left()).arg(lit.right())));
        QVERIFY2(std::abs(lit.top() - (499 - lit.bottom())) <= 2,
                 qPrintable(QString("top %1, bottom %2").arg(lit.top()).arg(lit.bottom())));
    }

    void refusals_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<OSTREL::Vector3D>("direction");
        // The problem travels as an int, so the enum needs no metatype declaration.
        QTest::addColumn<int>("problem");
        const OSTREL::Vector3D axisX(-1, 0, 0);
        QTest::newRow("empty group") << "nothing" << axisX << int(Framing::Problem::Empty);
        QTest::newRow("nothing selected")
            << "no such object" << axisX << int(Framing::Problem::Empty);
        QTest::newRow("half-space") << "ground" << axisX << int(Framing::Problem::Unbounded);
        QTest::newRow("zero direction")
            << "block" << OSTREL::Vector3D(0, 0, 0) << int(Framing::Problem::Direction);
        // NaN fails every ordered comparison, so a check such as length <= 0 alone would let it
        // through.
        QTest::newRow("NaN direction")
            << "block" << OSTREL::Vector3D(NAN, 0, -1) << int(Framing::Problem::Direction);
        QTest::newRow("infinite direction")
            << "block" << OSTREL::Vector3D(0, INFINITY, 0) << int(Framing::Problem::Direction);
    }
    void refusals() {
        QFETCH(QString, object);
        QFETCH(OSTREL::Vector3D, direction);
        QFETCH(int, problem);
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_fit");
        db.UnSelectAll();
        db.Select(object.toUtf8().constData());
        Camera camera;
        camera.direction[0] = direction.x;
        camera.direction[1] = direction.y;
        camera.direction[2] = direction.z;
        const Camera before = camera;
        try {
            Framing::frameBox(camera, db.BoundingBoxMinima(), db.BoundingBoxMaxima(), 500, 500);
            QFAIL("framed what cannot be framed");
        } catch (const Framing::FramingError& e) {
            QCOMPARE(int(e.problem()), problem);
        }
        // Position and size are what framing sets, so a refusal must leave both as they were.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(camera.position[k], before.position[k]);
        QCOMPARE(camera.size[0], before.size[0]);
        QCOMPARE(camera.size[1], before.size[1]);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(FramingTest)
#include "framing_test.moc"
