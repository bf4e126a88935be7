// Any text in the camera form and the pixels-per-ray field: the real window takes it, renders
// without crashing or hanging, and keeps what the form promises: each camera value is the text's
// toDouble (0 for no number), the text stays as typed, and a pixels-per-ray value outside
// 1..500 gives the all-black picture at once, without a ray.
#include "mainwindow.h"
#include "picture_checks.h"
#include "window_access.h"

#include <ostrel/format.h>

#include <QElapsedTimer>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// One sphere of radius 50 at the origin, in view of the default camera.
std::string writeSphereDatabase() {
    std::string path =
        QDir::tempPath().toStdString() + "/ostrel-form-" + std::to_string(::getpid()) + ".g";
    std::remove(path.c_str());
    try {
        OSTREL::format::Writer w = OSTREL::format::Writer::create(path);
        w.setTitle("form");
        w.addPrimitive("ball", OSTREL::format::Sphere{{0, 0, 0}, 50}, "#ff8000");
        w.commit();
    } catch (const std::exception&) {
        return std::string();
    }
    return path;
}

// Same value, bit for bit where it matters: NaN matches NaN, -0 differs from 0.
bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// Counts the lines the renderer prints while it lives.
class CoutLines {
public:
    CoutLines() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutLines() { std::cout.rdbuf(saved_); }
    CoutLines(const CoutLines&) = delete;
    CoutLines& operator=(const CoutLines&) = delete;
    int count() const {
        const std::string s = buffer_.str();
        return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    }

private:
    std::ostringstream buffer_;
    std::streambuf* saved_;
};

using picture_checks::allBlack;

const char* const hostileTexts[] = {"abc", "",     "1e308", "-1e308",      "-0",   "nan",
                                    "inf", "-inf", "1e309", "4.9e-324",    "0x10", " 7 ",
                                    "1,5", "--1",  "1e",    "\xe2\x88\x9e"};

double cameraField(Camera& c, int field) {
    switch (field) {
    case 0:
    case 1:
    case 2:
        return c.position[field];
    case 3:
    case 4:
    case 5:
        return c.direction[field - 3];
    case 6:
        return c.rotation;
    default:
        return c.size[field - 7];
    }
}

} // namespace

class FormInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        path_ = writeSphereDatabase();
        QVERIFY(!path_.empty());
    }
    void cleanupTestCase() { std::remove(path_.c_str()); }

    void init() {
        window_.reset(new MainWindow(nullptr));
        access_.reset(new MainWindowAccess(*window_));
        window_->loadDatabase(path_.c_str());
        QCOMPARE(access_->listedNames(), QStringList{"ball"});
        access_->objectList()->setCurrentRow(0);
    }
    void cleanup() {
        access_.reset();
        window_.reset();
    }

    void cameraText_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        const char* names[] = {"position x",  "position y",  "position z",
                               "direction x", "direction y", "direction z",
                               "rotation",    "width",       "height"};
        for (int field = 0; field < 9; ++field)
            for (const char* text : hostileTexts)
                QTest::addRow("%s '%s'", names[field], text) << field << QString::fromUtf8(text);
    }

    // One hostile text in one field, the rest default, at a coarse grid.
    void cameraText() {
        QFETCH(int, field);
        QFETCH(QString, text);
        access_->cameraForm()[field]->setText(text);
        access_->pixelsPerRayEdit()->setText("25");
        QElapsedTimer timer;
        timer.start();
        {
            CoutLines lines;
            QTest::mouseClick(access_->rayTraceButton(), Qt::LeftButton);
        }
        QVERIFY2(timer.elapsed() < 5000, "a 20 x 20 render took over 5 s");
        QCOMPARE(access_->cameraForm()[field]->text(), text);
        QVERIFY(sameDouble(cameraField(access_->camera(), field), text.toDouble()));
        const QImage picture = access_->imageLabel()->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(picture.size(), QSize(500, 500));
    }

    // Every field hostile at once, at one pixel per ray: 250,000 rays of NaN, infinite or huge
    // values must still finish.
    void everyFieldHostileAtFullResolution_data() {
        QTest::addColumn<QString>("text");
        for (const char* text : {"nan", "inf", "1e308", "-0", "abc"})
            QTest::newRow(text) << QString(text);
    }
    void everyFieldHostileAtFullResolution() {
        QFETCH(QString, text);
        for (QLineEdit* edit : access_->cameraForm())
            edit->setText(text);
        access_->pixelsPerRayEdit()->setText("1");
        QElapsedTimer timer;
        timer.start();
        {
            CoutLines lines;
            QTest::mouseClick(access_->rayTraceButton(), Qt::LeftButton);
        }
        QVERIFY2(timer.elapsed() < 60000, "a full render of a hostile camera took over 60 s");
        QCOMPARE(access_->imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(500, 500));
    }

    // However huge the view, its centre is the camera position, exactly.
    void hugeSizeKeepsTheCentre() {
        Camera camera;
        camera.size[0] = 1e308;
        camera.size[1] = -1e308;
        camera.rotation = 33;
        OSTREL::Vector3D centre = DisplayUtils::mapTo3D(0.5, 0.5, &camera);
        QCOMPARE(centre.x, 100.0);
        QCOMPARE(centre.y, 0.0);
        QCOMPARE(centre.z, 0.0);
    }

    void pixelsPerRay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rays"); // shading lines expected; -1: some, not counted
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("-1") << "-1" << 0;
        QTest::newRow("501") << "501" << 0;
        QTest::newRow("1000000") << "1000000" << 0;
        QTest::newRow("INT_MAX") << "2147483647" << 0;
        QTest::newRow("INT_MIN") << "-2147483648" << 0;
        QTest::newRow("beyond int") << "99999999999999999999" << 0;
        QTest::newRow("-500") << "-500" << 0;
        QTest::newRow("letters") << "many" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("fraction") << "2.5" << 0;
        // In range: one ray at (0, 0), a corner that misses the sphere; four rays of which the
        // one at the camera position hits it.
        QTest::newRow("500") << "500" << 0;
        QTest::newRow("250") << "250" << 1;
        QTest::newRow("100") << "100" << -1;
    }

    void pixelsPerRay() {
        QFETCH(QString, text);
        QFETCH(int, rays);
        access_->pixelsPerRayEdit()->setText(text);
        QElapsedTimer timer;
        int printed = 0;
        timer.start();
        {
            CoutLines lines;
            QTest::mouseClick(access_->rayTraceButton(), Qt::LeftButton);
            printed = lines.count();
        }
        const qint64 ms = timer.elapsed();
        QCOMPARE(access_->pixelsPerRayEdit()->text(), text);
        const QImage picture = access_->imageLabel()->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(picture.size(), QSize(500, 500));
        if (rays >= 0)
            QCOMPARE(printed, rays);
        else
            QVERIFY(printed > 0);
        if (rays == 0) {
            QVERIFY(allBlack(picture));
            QVERIFY2(ms < 2000, "an empty render took over 2 s");
        }
    }

private:
    std::string path_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MainWindowAccess> access_;
};

QTEST_MAIN(FormInputTest)
#include "form_input_test.moc"
