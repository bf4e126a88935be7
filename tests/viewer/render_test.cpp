// The viewer's ray tracer on fixture databases: pixel placement, shading bytes, the shading lines
// and their order, and the threaded grid walk of the shared renderer.
#include "fixture.h"
#include "raytrace.h"

#include <QImage>
#include <QPixmap>
#include <QSet>

#include <memory>

namespace {

// rayTrace hands over a heap pixmap, which the unique_ptr frees once toImage() has made the
// picture. The call writes its shading lines to std::cout, so a test sets up its CoutCapture
// before calling this.
QImage render(OSTREL::ConstDatabase& db, const char* name, const Camera& camera, int ppr) {
    std::unique_ptr<QPixmap> pixmap(DisplayUtils::rayTrace(&db, name, &camera, ppr));
    return pixmap->toImage();
}

// Looks at the three colour bytes alone, so the alpha that a pixmap's image may carry plays no
// part.
bool black(const QImage& image, int x, int y) {
    return qRed(image.pixel(x, y)) == 0 && qGreen(image.pixel(x, y)) == 0 &&
           qBlue(image.pixel(x, y)) == 0;
}

QRgb rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

} // namespace

class RenderTest : public QObject {
    Q_OBJECT

private slots:
    // The second column is the ray count expected along one side. It is a whole division, so 3
    // gives 166 and 251 gives 1; sizes below 1 or above the 500-pixel side give no rays at all.
    void placement_data() {
        QTest::addColumn<int>("pixelsPerRay");
        QTest::addColumn<int>("rays");
        for (int p : {1, 2, 3, 250, 251, 500, 501, -1, 0})
            QTest::newRow(qPrintable(QString::number(p)))
                << p << (p >= 1 && p <= 500 ? 500 / p : 0);
    }
    // "head-on" covers the whole view, so exactly the pixels of the grid's rays are painted.
    void placement() {
        QFETCH(int, pixelsPerRay);
        QFETCH(int, rays);
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        const Camera camera;
        CoutCapture out;
        const QImage image = render(db, "head-on", camera, pixelsPerRay);
        QCOMPARE(image.size(), QSize(500, 500));

        // A ray paints one pixel, not a block. Rows count up from the bottom, so two rays give
        // columns 0 and 250 and rows 499 and 249. With no rays the loop body, and its division, is
        // never reached and both sets stay empty.
        QSet<int> columns, rows;
        for (int i = 0; i < rays; ++i) {
            columns << 500 * i / rays;
            rows << 499 - 500 * i / rays;
        }
        int painted = 0;
        for (int x = 0; x < 500; ++x) {
            for (int y = 0; y < 500; ++y) {
                const bool expected = columns.contains(x) && rows.contains(y);
                if (expected) {
                    if (image.pixel(x, y) != rgb(255, 127, 204))
                        QFAIL(qPrintable(QString("pixel %1,%2 not painted").arg(x).arg(y)));
                    ++painted;
                } else if (!black(image, x, y)) {
                    QFAIL(qPrintable(QString("pixel %1,%2 painted").arg(x).arg(y)));
                }
            }
        }
        QCOMPARE(painted, rays * rays);
        const QStringList lines = out.lines();
        // Each painted pixel has its line: 4 of both at 250 pixels per ray, none of either at 501.
        QCOMPARE(lines.size(), rays * rays);
        for (const QString& line : lines)
            QCOMPARE(line, QString("1 1"));
    }

    // 166 rays over 500 pixels lie about 3.012 apart, so the columns begin 0, 3, 6, 9 but drift:
    // the last is 500 * 165 / 166 = 496, not 3 * 165 = 495. Row 499 is read because the first ray
    // of each column lands there.
    void threePixelsPerRayColumns() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        CoutCapture out;
        const QImage image = render(db, "head-on", Camera(), 3);
        QList<int> columns;
        for (int x = 0; x < 500; ++x) {
            if (!black(image, x, 499))
                columns << x;
        }
        QCOMPARE(columns.size(), 166);
        QCOMPARE(columns.mid(0, 4), (QList<int>{0, 3, 6, 9}));
        QCOMPARE(columns.last(), 496);
    }

    // Columns from the left, each from the bottom up: at 250 pixels per ray the left column starts
    // inside the half-space (a head-on cut face), the right one sees the tilted face.
    void lineOrderAndTiltedBytes() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        CoutCapture out;
        const QImage image = render(db, "tilted", Camera(), 250);
        QCOMPARE(out.lines(), (QStringList{"1 1", "1 1", "0.5 0", "0.5 0"}));
        QCOMPARE(image.pixel(0, 499), rgb(255, 127, 204));
        QCOMPARE(image.pixel(0, 249), rgb(255, 127, 204));
        // The same bytes as the "tilted 60 degrees" row of the shading test, here reached through
        // a real hit.
        QCOMPARE(image.pixel(250, 499), rgb(89, 0, 44));
        QCOMPARE(image.pixel(250, 249), rgb(89, 0, 44));
    }

    // Column 250 and row 499 - 250 = 249 are also hit by the 2 x 2 grid, so that pixel must keep
    // its colour when the grid gets finer. The left column still shows the cut face.
    void tiltedCentrePixel() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        CoutCapture out;
        const QImage image = render(db, "tilted", Camera(), 1);
        QCOMPARE(image.pixel(250, 249), rgb(89, 0, 44));
        QCOMPARE(image.pixel(499, 0), rgb(89, 0, 44));
        QCOMPARE(image.pixel(0, 0), rgb(255, 127, 204));
        QCOMPARE(out.lines().size(), 500 * 500);
    }

    void uncolouredLeavesBlackAndSilent() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        CoutCapture out;
        const QImage image = render(db, "uncoloured", Camera(), 5);
        // Rays sit 5 pixels apart, and a step of 7 falls both on them and between them: (35, 14)
        // is the pixel of column ray 7 and row ray 97. The empty output below covers the rays this
        // sampling skips.
        for (int x = 0; x < 500; x += 7)
            for (int y = 0; y < 500; y += 7)
                QVERIFY(black(image, x, y));
        QCOMPARE(out.text(), std::string());
    }

    void longDirectionShadesLikeItsUnitVector() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        Camera longer;
        longer.direction[0] = -3;
        CoutCapture out;
        const QImage a = render(db, "small", Camera(), 4);
        const QImage b = render(db, "small", longer, 4);
        QCOMPARE(a, b);
        // Without a lit pixel two black pictures would pass as equal. At 4 pixels per ray, (248,
        // 251) belongs to ray 62 in both directions.
        QVERIFY(!black(a, 248, 251));
        QVERIFY(black(a, 10, 10));
    }

    // The selection made for a render stays, also when no ray is shot.
    void renderLeavesTheObjectSelected() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        CoutCapture out;
        for (int ppr : {50, 501}) {
            // Another object is selected first, so the bounds read afterwards can only be those of
            // "small" if the render changed the selection. At 501 pixels per ray the grid is
            // empty, yet the selection must still be made.
            db.UnSelectAll();
            db.Select("head-on");
            render(db, "small", Camera(), ppr);
            QCOMPARE(db.BoundingBoxMinima().y, -50.0);
            QCOMPARE(db.BoundingBoxMaxima().z, 50.0);
        }
    }

    void threadsGiveTheSamePixelsAndLines() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_scene");
        Camera camera;
        camera.direction[0] = -1;
        camera.direction[1] = -0.4;
        camera.direction[2] = -0.3;
        camera.rotation = 20;
        DisplayUtils::RenderSettings settings;
        settings.pixelsPerRay = 2;
        std::ostringstream oneLines, manyLines;
        // Each run gets its own stream, so the text can be compared as well as the picture.
        // However the threads share the columns, the lines must come out in the order of a single
        // thread.
        settings.shadingOut = &oneLines;
        const QImage one = DisplayUtils::renderImage(db, "ball on plinth", camera, settings);
        settings.threads = 4;
        settings.shadingOut = &manyLines;
        const QImage many = DisplayUtils::renderImage(db, "ball on plinth", camera, settings);
        QCOMPARE(one, many);
        // Two empty outputs would match too, so at least one line is required.
        QVERIFY(!oneLines.str().empty());
        QVERIFY(oneLines.str() == manyLines.str());

        // The viewer's own call makes the same picture as the shared walk.
        CoutCapture out;
        const QImage viewer = render(db, "ball on plinth", camera, 2);
        // The pixmap's image may come in another format, so it is converted to the one renderImage
        // returns before the two are compared.
        QCOMPARE(viewer.convertToFormat(QImage::Format_RGB32), one);
        QCOMPARE(out.text(), oneLines.str());
    }

    void otherPictureSizes() {
        OSTREL::ConstDatabase db;
        LOAD_FIXTURE(db, "viewer_shading");
        DisplayUtils::RenderSettings settings;
        settings.width = 40;
        settings.height = 30;
        settings.pixelsPerRay = 10;
        const QImage image = DisplayUtils::renderImage(db, "head-on", Camera(), settings);
        QCOMPARE(image.size(), QSize(40, 30));
        int painted = 0;
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 30; ++y)
                painted += black(image, x, y) ? 0 : 1;
        // 40 / 10 columns by 30 / 10 rows: x is 0, 10, 20, 30 and y is 29, 19, 9. The two pixels
        // checked next are the first and the last ray of that grid, which would move if width and
        // height were swapped.
        QCOMPARE(painted, 4 * 3);
        QVERIFY(!black(image, 0, 29));
        QVERIFY(!black(image, 30, 9));
    }
};

// render() goes through QPixmap, which needs a GUI application object, so the variant without one
// would not do here.
QTEST_MAIN(RenderTest)
#include "render_test.moc"
