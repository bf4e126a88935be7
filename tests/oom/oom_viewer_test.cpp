// The viewer when the library runs out of memory: "Out of memory in: " and the library's message
// on standard error, result 3, the window kept, and the next database opening normally.
#include "oom_support.h"
#include "stderr_capture.h"

#include "dbio.h"
#include "mainwindow.h"
#include "window_access.h"

#include <QtTest>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using ostrel_test::StderrCapture;

// The count is clamped to the length of s, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// The three databases are written once and shared by path, while each test opens them through a
// handle or window of its own. Every limit sits in an inner block, so it is lifted again before
// the captured text is read and the checks allocate memory.
class OomViewerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        oom::writeLargeMeshDatabase(big_, 1000);
        oom::writeSmallDatabase(small_);
        oom::writeWideExpansionDatabase(wide_);
    }
    void cleanupTestCase() {
        std::remove(big_.c_str());
        std::remove(small_.c_str());
        std::remove(wide_.c_str());
    }

    void openDatabaseAnswersThreeWithTheMessage() {
        OSTREL::ConstDatabase db;
        int result = -1;
        StderrCapture capture("oom-viewer");
        {
            // 16 MiB is 16,777,216 bytes, less than the 24,000,000 bytes of vertices in the big
            // mesh (1000 x 1000 x 24), so this load has to run out.
            oom::AddressSpaceLimit limit(16u << 20);
            result = DatabaseUtils::openDatabase(&db, big_.c_str());
        }
        const std::string err = capture.text();
        QCOMPARE(result, 3);
        QVERIFY2(startsWith(err, "Out of memory in: out of memory while "), err.c_str());
        // The first newline must also be the last character. For an empty text find and size() - 1
        // give the same value, so the prefix check has to come first.
        QVERIFY2(err.find('\n') == err.size() - 1, "not exactly one line");
        // The handle whose load just failed is used again, which shows that the failure left it
        // usable.
        QCOMPARE(DatabaseUtils::openDatabase(&db, small_.c_str()), 0);
        QCOMPARE(db.Title(), "small");
    }

    // As File > Open does it: close, then load; the big one fails, the small one after it shows.
    void windowSurvivesAndOpensTheNextDatabase() {
        MainWindow window(nullptr);
        MainWindowAccess access(window);
        window.show();
        window.loadDatabase(small_.c_str());
        QCOMPARE(window.windowTitle(), QString("small - OSTREL-GUI"));

        StderrCapture capture("oom-viewer");
        access.closeAction()->trigger();
        {
            oom::AddressSpaceLimit limit(16u << 20);
            window.loadDatabase(big_.c_str());
        }
        const std::string err = capture.text();
        QVERIFY2(startsWith(err, "Out of memory in: "), err.c_str());
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QString("OSTREL-GUI"));
        QCOMPARE(access.objectList()->count(), 0);
        QVERIFY(!access.closeAction()->isVisible());

        window.loadDatabase(small_.c_str());
        QCOMPARE(window.windowTitle(), QString("small - OSTREL-GUI"));
        QCOMPARE(access.listedNames(), QStringList{"ball"});
        QVERIFY(access.closeAction()->isVisible());

        // The handle renders again: a coarse picture of the sphere.
        access.objectList()->setCurrentRow(0);
        access.pixelsPerRayEdit()->setText("50");
        access.positionEdit(0)->setText("10");
        access.sizeEdit(0)->setText("4");
        access.sizeEdit(1)->setText("4");
        // Without a buffer, writes to std::cout are dropped while the picture is traced. The
        // buffer is put back before the check, because a failing QVERIFY returns from the function
        // at once.
        std::streambuf* out = std::cout.rdbuf(nullptr);
        QTest::mouseClick(access.rayTraceButton(), Qt::LeftButton);
        std::cout.rdbuf(out);
        QVERIFY(access.imageLabel()->pixmap(Qt::ReturnByValue).toImage().pixel(250, 249) !=
                qRgb(0, 0, 0));
    }

    // A render whose Select runs out: the line on standard error, the old picture kept, and the
    // next render of another object shows it.
    void renderThatRunsOutKeepsTheWindowWorking() {
        MainWindow window(nullptr);
        MainWindowAccess access(window);
        window.show();
        window.loadDatabase(wide_.c_str());
        // The sphere "ball" and the groups d1 to d6 are members of other groups and so are not
        // listed. Row 0 is the marker and row 1 the group of ten million spheres.
        QCOMPARE(access.listedNames(), (QStringList{"marker", "d0"}));
        access.pixelsPerRayEdit()->setText("50");
        access.positionEdit(0)->setText("10");
        access.sizeEdit(0)->setText("4");
        access.sizeEdit(1)->setText("4");

        StderrCapture capture("oom-viewer");
        access.objectList()->setCurrentRow(1);
        {
            // 256 MiB shared among 10,000,000 spheres is less than 27 bytes for each.
            oom::AddressSpaceLimit limit(256u << 20);
            QTest::mouseClick(access.rayTraceButton(), Qt::LeftButton);
        }
        const std::string err = capture.text();
        QVERIFY2(startsWith(err, "Out of memory in: out of memory while selecting 'd0'"),
                 err.c_str());
        QVERIFY(window.isVisible());

        access.objectList()->setCurrentRow(0);
        std::streambuf* out = std::cout.rdbuf(nullptr);
        QTest::mouseClick(access.rayTraceButton(), Qt::LeftButton);
        std::cout.rdbuf(out);
        QVERIFY(access.imageLabel()->pixmap(Qt::ReturnByValue).toImage().pixel(250, 249) !=
                qRgb(0, 0, 0));
    }

private:
    // The process id in these paths keeps test programs that run at the same time from overwriting
    // each other's databases.
    std::string wide_ = oom::tempPath("viewer-wide");
    std::string big_ = oom::tempPath("viewer-big");
    std::string small_ = oom::tempPath("viewer-small");
};

QTEST_MAIN(OomViewerTest)
#include "oom_viewer_test.moc"
