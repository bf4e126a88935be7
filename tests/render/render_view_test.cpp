// ostrel-render's choice of view: --fit framing of flat parts, y-up scans and models of several
// parts, the view presets with the up axis, the rotation's sense and the picture's aspect.
#include "tool_run.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using RenderTest::Extent;
using RenderTest::extentOf;
using RenderTest::lit;
using RenderTest::runTool;

namespace {

QString fixture(const char* name) {
    return QStringLiteral(OSTREL_FIXTURE_DIR "/") + name + ".g";
}

// The fixtures' colours told apart by their dominant channels, however dark the shading or
// white the highlight: red parts, blue bases, a green block, a yellow ball.
bool dominates(int channel, int other1, int other2) {
    return channel >= 40 && channel >= std::max(other1, other2) + 25;
}
bool reddish(QRgb p) {
    return dominates(qRed(p), qGreen(p), qBlue(p));
}
bool bluish(QRgb p) {
    return dominates(qBlue(p), qRed(p), qGreen(p));
}
bool greenish(QRgb p) {
    return dominates(qGreen(p), qRed(p), qBlue(p));
}
bool yellowish(QRgb p) {
    return dominates(std::min(qRed(p), qGreen(p)), qBlue(p), qBlue(p)) &&
           std::abs(qRed(p) - qGreen(p)) < 25;
}

// Renders and loads the picture; an empty image (with the reason logged) on failure.
QImage render(const QStringList& arguments, QTemporaryDir& dir) {
    const QString png = dir.filePath("view.png");
    QFile::remove(png);
    const RenderTest::Run run = runTool(arguments + QStringList{"-o", png});
    if (run.exitCode != 0 || !run.err.isEmpty()) {
        qWarning("exit %d: %s", run.exitCode, run.err.constData());
        return QImage();
    }
    return QImage(png);
}

// The width of the lit pixels in the rows of [fromY, toY].
int litWidth(const QImage& image, int fromY, int toY) {
    int minX = image.width(), maxX = -1;
    for (int y = fromY; y <= toY; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (lit(image.pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    return maxX - minX + 1;
}

// The y-up figure stands the right way up when its wide head is at the top of the picture.
bool headAtTop(const QImage& image, const Extent& e, QString& why) {
    const int band = std::max(1, e.height() / 8);
    const int top = litWidth(image, e.minY, e.minY + band);
    const int bottom = litWidth(image, e.maxY - band, e.maxY);
    why = QString("lit width %1 at the top, %2 at the bottom").arg(top).arg(bottom);
    return top > 3 * bottom / 2;
}

} // namespace

class RenderViewTest : public QObject {
    Q_OBJECT

private slots:
    // --fit fills at least 80 % of the picture's larger side, touches no border, and shows the
    // model the right way up.
    void fitFillsThePicture_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("upright"); // how "the right way up" is told
        QTest::newRow("flat board") << QStringList{fixture("render_board"), "board", "--fit"} << 256
                                    << 256 << "parts on top";
        QTest::newRow("flat board, wide picture")
            << QStringList{fixture("render_board"), "board", "--fit"} << 300 << 200
            << "parts on top";
        QTest::newRow("y-up scan")
            << QStringList{fixture("render_scan_y_up"), "figure", "--fit", "--up", "y"} << 256
            << 256 << "head at top";
        QTest::newRow("y-up scan, front view")
            << QStringList{fixture("render_scan_y_up"), "--fit", "--up", "y", "--view", "front"}
            << 200 << 300 << "head at top";
        QTest::newRow("several parts, no object named")
            << QStringList{fixture("render_assembly"), "--fit"} << 256 << 256 << "post above base";
        QTest::newRow("the listed objects only, not _GLOBAL")
            << QStringList{fixture("render_hidden_global"), "--fit"} << 200 << 200 << "no red";
    }
    void fitFillsThePicture() {
        QFETCH(QStringList, arguments);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, upright);
        QTemporaryDir dir;
        const QImage image = render(arguments + QStringList{"--width", QString::number(width),
                                                            "--height", QString::number(height)},
                                    dir);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(width, height));
        const Extent e = extentOf(image, lit);
        QVERIFY2(!e.empty(), "nothing visible after --fit");
        QVERIFY2(e.minX > 0 && e.minY > 0 && e.maxX < width - 1 && e.maxY < height - 1,
                 "the model touches the border");
        // The span along the larger side; for a square picture along either.
        const double spanX = double(e.width()) / width, spanY = double(e.height()) / height;
        const double larger =
            width > height ? spanX : (height > width ? spanY : std::max(spanX, spanY));
        QVERIFY2(
            larger >= 0.8,
            qPrintable(QString("the model fills %1 x %2 of the picture").arg(spanX).arg(spanY)));

        if (upright == "parts on top") {
            // Seen from below, the board would hide the red parts on its top face.
            QVERIFY2(extentOf(image, reddish).count > 100, "the parts on top are not seen");
        } else if (upright == "head at top") {
            QString why;
            QVERIFY2(headAtTop(image, e, why), qPrintable(why));
        } else if (upright == "post above base") {
            const Extent post = extentOf(image, reddish), base = extentOf(image, bluish);
            QVERIFY2(extentOf(image, greenish).count > 100 &&
                         extentOf(image, yellowish).count > 100,
                     "not every part is shown");
            QVERIFY(!post.empty() && !base.empty());
            QVERIFY2(post.minY < base.minY && post.centreY < base.centreY,
                     "the post does not stand up from the base");
        } else if (upright == "no red") {
            QCOMPARE(extentOf(image, reddish).count, 0L);
        }
    }

    // The presets with the up axis, and the rotation's sense, told by where the red post stands
    // against the blue base of the model of several parts (post at x = -30, y = 30, z up).
    void presetsAndRotation_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("right"); // the post's centre right of the base's (1) or left (-1)
        QTest::addColumn<int>("above"); // above the base's (1), below (-1), either (0)
        QTest::newRow("front") << QStringList{"--view", "front"} << -1 << 1;
        QTest::newRow("back") << QStringList{"--view", "back"} << 1 << 1;
        QTest::newRow("left") << QStringList{"--view", "left"} << -1 << 1;
        QTest::newRow("right") << QStringList{"--view", "right"} << 1 << 1;
        QTest::newRow("top: y upwards") << QStringList{"--view", "top"} << -1 << 1;
        QTest::newRow("iso") << QStringList{"--view", "iso"} << 0 << 1;
        QTest::newRow("front, -z up") << QStringList{"--view", "front", "--up", "-z"} << -1 << -1;
        // With x up the right view looks along -y, z to the right: the post lies along the picture.
        QTest::newRow("right, x up") << QStringList{"--view", "right", "--up", "x"} << 1 << -1;
        // The content turns clockwise: the post's top goes to the right.
        QTest::newRow("front, rotation 90")
            << QStringList{"--view", "front", "--rotation", "90"} << 1 << 1;
        QTest::newRow("a given direction, rotation 90")
            << QStringList{"--direction", "0,1,0", "--rotation", "90"} << 1 << 1;
        QTest::newRow("a given direction, up -z")
            << QStringList{"--direction", "0,1,0", "--up", "-z"} << 1 << -1;
    }
    void presetsAndRotation() {
        QFETCH(QStringList, options);
        QFETCH(int, right);
        QFETCH(int, above);
        QTemporaryDir dir;
        const QImage image = render(
            QStringList{fixture("render_assembly"), "--fit", "--width", "200", "--height", "200"} +
                options,
            dir);
        QVERIFY(!image.isNull());
        const Extent post = extentOf(image, reddish), base = extentOf(image, bluish);
        QVERIFY2(post.count > 50 && base.count > 50, "the post or the base is not seen");
        const double dx = post.centreX - base.centreX, dy = base.centreY - post.centreY;
        const QString where =
            QString("the post's centre is %1 right and %2 above the base's").arg(dx).arg(dy);
        if (right != 0)
            QVERIFY2(dx * right > 5, qPrintable(where));
        if (above != 0)
            QVERIFY2(dy * above > 5, qPrintable(where));
    }

    // Up x turns the z-up model a quarter turn: the post lies along the picture.
    void upAxisTurnsThePicture() {
        QTemporaryDir dir;
        const QStringList base{fixture("render_assembly"), "post", "--fit", "--direction", "0,1,0"};
        const QImage zUp = render(base, dir);
        const QImage xUp = render(base + QStringList{"--up", "x"}, dir);
        QVERIFY(!zUp.isNull() && !xUp.isNull());
        const Extent standing = extentOf(zUp, reddish), lying = extentOf(xUp, reddish);
        QVERIFY2(standing.height() > 3 * standing.width(), "the post does not stand");
        QVERIFY2(lying.width() > 3 * lying.height(), "the post does not lie");
    }

    // Without --size the view follows the picture's aspect: a sphere stays round, drawn at the
    // scale of the viewer's 200-unit view across the picture's shorter side.
    void viewFollowsTheAspect_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("wide") << 800 << 400;
        QTest::newRow("tall") << 300 << 600;
        QTest::newRow("square, the viewer's") << 500 << 500;
    }
    void viewFollowsTheAspect() {
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir dir;
        // The globe: a sphere of radius 22 at (0, 0, -25), seen from the default camera.
        const QImage image =
            render({QStringLiteral(OSTREL_EXAMPLE_DIR "/showcase.g"), "globe", "--width",
                    QString::number(width), "--height", QString::number(height)},
                   dir);
        QVERIFY(!image.isNull());
        const Extent e = extentOf(image, lit);
        const double scale = std::min(width, height) / 200.0; // pixels per unit
        QVERIFY2(
            std::abs(e.width() - e.height()) <= 1,
            qPrintable(QString("the sphere is %1 x %2 pixels").arg(e.width()).arg(e.height())));
        QVERIFY2(
            std::abs(e.width() - 44 * scale) <= 2,
            qPrintable(
                QString("the sphere is %1 pixels across, not %2").arg(e.width()).arg(44 * scale)));
        // Centred across, 25 units below the centre.
        QVERIFY(std::abs(e.centreX - width / 2.0) <= 2);
        QVERIFY(std::abs(e.centreY - (height / 2.0 + 25 * scale)) <= 2);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    RenderViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "render_view_test.moc"
