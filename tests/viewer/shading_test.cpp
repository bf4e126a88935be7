// The hit recorder, the shading of a recorded hit, the standard-output line and the grid placement.
#include "raytrace.h"
#include "stub_hit.h"

#include <QtTest>

#include <cmath>
#include <sstream>

// Lets QTest columns and QFETCH carry a vector. The declaration has to come before their first use
// with this type, and it also serves the alias V.
Q_DECLARE_METATYPE(OSTREL::Vector3D)

using V = OSTREL::Vector3D;

// Works on made-up hits and plain numbers, with no database and no ray shot, so a failure here
// points at the recorder, the shading or the placement arithmetic.
class ShadingTest : public QObject {
    Q_OBJECT

private slots:
    void recorderStartsEmpty() {
        const Callback recorder;
        // The flag, not the colour, tells an empty record from a hit on a black surface, since
        // both have zeros in the colour fields.
        QCOMPARE(recorder.hasHit, false);
        QCOMPARE(recorder.red, 0.0);
        QCOMPARE(recorder.green, 0.0);
        QCOMPARE(recorder.blue, 0.0);
        QCOMPARE(recorder.normal.x, 0.0);
        QCOMPARE(recorder.normal.y, 0.0);
        QCOMPARE(recorder.normal.z, 0.0);
    }

    // The return value tells whether the hit was taken. A refused hit must leave each field as it
    // was, which on a fresh recorder means zeros.
    void recorderSkipsUncolouredHit() {
        Callback recorder;
        const StubHit hit(false, 0.5, 0.5, 0.5, V(1, 0, 0));
        QCOMPARE(recorder(hit), false);
        QCOMPARE(recorder.hasHit, false);
        QCOMPARE(recorder.red, 0.0);
        QCOMPARE(recorder.normal.x, 0.0);
        // Nothing but the colour question is asked of an uncoloured hit.
        QCOMPARE(hit.asked, QStringList{"ColorAvailable"});
    }

    void recorderKeepsColouredHit() {
        Callback recorder;
        const StubHit hit(true, 0.25, 0.5, 0.75, V(0, -2, 0));
        QCOMPARE(recorder(hit), true);
        QCOMPARE(recorder.hasHit, true);
        QCOMPARE(recorder.red, 0.25);
        QCOMPARE(recorder.green, 0.5);
        QCOMPARE(recorder.blue, 0.75);
        // The normal is kept at its length of 2; bringing it to unit length is left to shade().
        QCOMPARE(recorder.normal.y, -2.0);
        const QStringList order{"ColorAvailable", "RedValue", "GreenValue", "BlueValue",
                                "EntryNormal"};
        // The colour question has to come first, because the answer decides whether the values are
        // asked for at all.
        QCOMPARE(hit.asked, order);
    }

    // The stub is a temporary that is gone by the end of its line, so the checks below also show
    // that the record holds its own values and does not refer back to the hit.
    void recorderColouredThenUncoloured() {
        Callback recorder;
        QVERIFY(recorder(StubHit(true, 1, 0, 0.5, V(1, 0, 0))));
        QVERIFY(!recorder(StubHit(false, 0, 1, 0, V(0, 1, 0))));
        QCOMPARE(recorder.hasHit, true);
        QCOMPARE(recorder.red, 1.0);
        QCOMPARE(recorder.green, 0.0);
        QCOMPARE(recorder.blue, 0.5);
        QCOMPARE(recorder.normal.x, 1.0);
    }

    // A later coloured hit overwrites the record whole, colour and normal together; there is no
    // comparison of which one is nearer. What gets shaded is therefore the last coloured hit
    // passed in.
    void recorderTwoColouredHitsKeepsTheSecond() {
        Callback recorder;
        QVERIFY(recorder(StubHit(true, 1, 0, 0.5, V(1, 0, 0))));
        QVERIFY(recorder(StubHit(true, 0.1, 0.2, 0.3, V(0, 0, 1))));
        QCOMPARE(recorder.red, 0.1);
        QCOMPARE(recorder.green, 0.2);
        QCOMPARE(recorder.blue, 0.3);
        QCOMPARE(recorder.normal.x, 0.0);
        QCOMPARE(recorder.normal.z, 1.0);
    }

    // The expected bytes fit a sum of 0.1 and 0.5 * diffuse, both times the surface colour, plus a
    // white 0.5 * specular. Each sum is limited to 1, multiplied by 255 and cut to a whole number.
    // Head-on, red is 0.1 + 0.5 + 0.5 = 1.1, limited to 255; green has only the highlight, 127.5
    // cut to 127.
    void shadingCases_data() {
        QTest::addColumn<V>("normal");
        QTest::addColumn<V>("direction");
        QTest::addColumn<double>("diffuse");
        QTest::addColumn<double>("specular");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        // Cosine and sine of 60 degrees, so the tilted normal has length 1 and its diffuse part is
        // 0.5. Red is then 0.35 * 255 = 89.25, cut to 89. The mirrored ray leaves away from the
        // viewer, hence no highlight.
        const double c60 = 0.5, s60 = std::sqrt(3.0) / 2;
        QTest::newRow("head-on") << V(1, 0, 0) << V(-1, 0, 0) << 1.0 << 1.0 << 255 << 127 << 204;
        QTest::newRow("tilted 60 degrees")
            << V(c60, s60, 0) << V(-1, 0, 0) << 0.5 << 0.0 << 89 << 0 << 44;
        QTest::newRow("edge-on") << V(0, 1, 0) << V(-1, 0, 0) << 0.0 << 0.0 << 25 << 0 << 12;
        // The diffuse part would be -1 and is held at 0, while the mirrored ray still points back
        // at the viewer and gives the full highlight: red is (0.1 + 0.5) * 255 = 153.
        QTest::newRow("normal along the ray")
            << V(-1, 0, 0) << V(-1, 0, 0) << 0.0 << 1.0 << 153 << 127 << 140;
        // A vector of length 0 cannot be scaled to length 1. The result must be the plain 0.1
        // share, 25.5 cut to 25, and not a NaN; the zero direction below follows the same rule.
        QTest::newRow("zero normal") << V(0, 0, 0) << V(-1, 0, 0) << 0.0 << 0.0 << 25 << 0 << 12;
        // Without scaling both vectors the product would be 21 instead of 1.
        QTest::newRow("unnormalized normal, direction of length 3")
            << V(7, 0, 0) << V(-3, 0, 0) << 1.0 << 1.0 << 255 << 127 << 204;
        QTest::newRow("zero direction") << V(1, 0, 0) << V(0, 0, 0) << 0.0 << 0.0 << 25 << 0 << 12;
    }
    void shadingCases() {
        QFETCH(V, normal);
        QFETCH(V, direction);
        QFETCH(double, diffuse);
        QFETCH(double, specular);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        Camera camera;
        camera.direction[0] = direction.x;
        camera.direction[1] = direction.y;
        camera.direction[2] = direction.z;
        // The record as the recorder leaves it for a hit of colour #ff0080.
        Callback record;
        QVERIFY(record(StubHit(true, 1.0, 0.0, 128 / 255.0, normal)));

        const DisplayUtils::Shading s = DisplayUtils::shade(record, camera);
        // An absolute tolerance, because the sine above is rounded and a relative comparison
        // against an expected 0 would allow no error at all. Seventeen digits are enough to tell
        // any two doubles apart in the message.
        QVERIFY2(std::fabs(s.diffuse - diffuse) < 1e-12, QByteArray::number(s.diffuse, 'g', 17));
        QVERIFY2(std::fabs(s.specular - specular) < 1e-12, QByteArray::number(s.specular, 'g', 17));
        QCOMPARE(s.red, red);
        QCOMPARE(s.green, green);
        QCOMPARE(s.blue, blue);
        // The packed pixel must agree with the separate bytes and be fully opaque.
        QCOMPARE(s.pixel, qRgba(red, green, blue, 255));
    }

    // The spec'd colour (1, 0, 0.5) head-on: green 0.5 gives 127 and red clamps at 1.
    void clampAndTruncation() {
        // Left at its defaults the camera looks along -x, straight at a normal of (1, 0, 0). Blue
        // comes to 0.5 * 0.6 + 0.5 = 0.8, which is 204.
        Camera camera;
        Callback record;
        QVERIFY(record(StubHit(true, 1.0, 0.0, 0.5, V(1, 0, 0))));
        const DisplayUtils::Shading s = DisplayUtils::shade(record, camera);
        QCOMPARE(s.red, 255);
        QCOMPARE(s.green, 127);
        QCOMPARE(s.blue, 204);
    }

    // These are the rules of a stream with default settings: six significant digits, no trailing
    // zeros, and an exponent below 0.0001, so 0.0001 itself is still written out. The line break
    // belongs to the output.
    void lineFormat_data() {
        QTest::addColumn<double>("diffuse");
        QTest::addColumn<double>("specular");
        QTest::addColumn<QString>("line");
        QTest::newRow("whole numbers") << 1.0 << 0.0 << "1 0\n";
        QTest::newRow("half") << 0.5 << 1.0 << "0.5 1\n";
        QTest::newRow("six significant digits")
            << 0.123456789 << 0.98765432 << "0.123457 0.987654\n";
        QTest::newRow("small") << 1.5e-7 << 0.0001 << "1.5e-07 0.0001\n";
    }
    void lineFormat() {
        QFETCH(double, diffuse);
        QFETCH(double, specular);
        QFETCH(QString, line);
        DisplayUtils::Shading s;
        s.diffuse = diffuse;
        s.specular = specular;
        std::ostringstream out;
        DisplayUtils::printShading(out, s);
        QCOMPARE(QString::fromStdString(out.str()), line);
    }

    // The count is the whole part of 500 / pixelsPerRay, so the rest of the side is not given a
    // ray of its own. Zero must be caught before the division, and a negative size counts as no
    // rays.
    void gridCounts_data() {
        QTest::addColumn<int>("pixelsPerRay");
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1 << 500;
        QTest::newRow("2") << 2 << 250;
        QTest::newRow("3") << 3 << 166;
        QTest::newRow("250") << 250 << 2;
        QTest::newRow("251") << 251 << 1;
        QTest::newRow("500") << 500 << 1;
        QTest::newRow("501") << 501 << 0;
        QTest::newRow("-1") << -1 << 0;
        QTest::newRow("0") << 0 << 0;
    }
    void gridCounts() {
        QFETCH(int, pixelsPerRay);
        QFETCH(int, count);
        QCOMPARE(DisplayUtils::gridCount(500, pixelsPerRay), count);
    }

    // int(500 * i / n) in doubles is the exact whole part of 500 i / n for every n up to 500.
    void placementIsExactForEveryGrid() {
        for (int n = 1; n <= 500; ++n) {
            for (int i = 0; i < n; ++i) {
                // i stays below n, so u stays below 1, the column ends at 499 at most and the row
                // never falls below 0. For n = 3 and i = 2 the column is 333 and the row 499 - 333
                // = 166.
                const double u = static_cast<double>(i) / n;
                const int x = DisplayUtils::pixelColumn(500, u);
                const int y = DisplayUtils::pixelRow(500, u);
                if (x != 500 * i / n || y != 499 - 500 * i / n ||
                    DisplayUtils::gridPixel(500, i, n) != x)
                    QFAIL(
                        qPrintable(QString("n %1, i %2: x %3, y %4").arg(n).arg(i).arg(x).arg(y)));
            }
        }
        QCOMPARE(DisplayUtils::pixelColumn(500, 0.0), 0);
        QCOMPARE(DisplayUtils::pixelRow(500, 0.0), 499);
        QCOMPARE(DisplayUtils::pixelColumn(500, 499 / 500.0), 499);
        QCOMPARE(DisplayUtils::pixelRow(500, 499 / 500.0), 0);
    }

    // At one pixel per ray every column and row of a picture of any size gets its own ray; the
    // floating-point rule alone would skip some for sides other than 500.
    void placementCoversOtherSides() {
        // As many rays as pixels: a column left at 0 was skipped, and because the total is fixed,
        // another must then have been hit more than once.
        for (int side : {1, 37, 400, 600, 1000, 1920}) {
            QVector<int> seen(side, 0);
            for (int i = 0; i < side; ++i)
                ++seen[DisplayUtils::gridPixel(side, i, side)];
            QVERIFY2(!seen.contains(0) && !seen.contains(2), qPrintable(QString::number(side)));
        }
        // 600 * (55 / 600.0) comes out just under 55 in doubles, and cutting it to a whole number
        // gives 54.
        QVERIFY(DisplayUtils::pixelColumn(600, 55 / 600.0) != 55); // why gridPixel exists
    }
};

// No pixmap, widget or event loop is involved, so no application object is created.
QTEST_APPLESS_MAIN(ShadingTest)
#include "shading_test.moc"
