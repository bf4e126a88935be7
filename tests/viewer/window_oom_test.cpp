// The object actions when the library runs out of memory: the line on standard error, no message
// box and no picture, and a window that goes on working once memory is back. Memory is cut with
// an address-space limit, which only works without the sanitizers (they reserve terabytes).
#include "address_space.h"
#include "fixture.h"
#include "stderr_capture.h"
#include "window_access.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <malloc.h>

#include <cstdio>

namespace {

using ostrel_test::AddressSpaceLimit;
const bool sanitized = ostrel_test::underAddressSanitizer;

using ostrel_test::StderrCapture;

QString expectedLine() {
    return QString("Out of memory in: ") + OSTREL::bad_alloc("selecting 'crowd'").what() + "\n";
}

} // namespace

class WindowOomTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A fixed threshold: large blocks are mapped for themselves and unmapped when freed.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }

    void init() {
        if (sanitized)
            QSKIP("an address-space limit cannot be set under AddressSanitizer");
    }

    void doubleClickKeepsTheWindow() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(QFile::encodeName(fixturePath("viewer_crowd")).constData());
        QCOMPARE(a.listedNames(), QStringList{"crowd"});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QListWidget* list = a.objectList();
        const QPoint at = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);

        // A message box would mean the selection got its memory after all: close it, and fail.
        QString boxText;
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                box->close();
            }
        });
        closer.start();

        StderrCapture err("viewer-oom");
        {
            AddressSpaceLimit limit(1 << 20);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        QCOMPARE(QString::fromStdString(err.text()), expectedLine());
        QCOMPARE(boxText, QString());
        QVERIFY(w.isVisible());

        // With memory back, the same action shows its box.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(boxText.startsWith("BoundingBoxMinima: (-0.4, -100.4, -50.4)"));
    }

    void raytraceKeepsThePicture() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(QFile::encodeName(fixturePath("viewer_crowd")).constData());
        a.objectList()->setCurrentRow(0);
        a.pixelsPerRayEdit()->setText("50");
        StderrCapture err("viewer-oom");
        {
            AddressSpaceLimit limit(1 << 20);
            QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        }
        QCOMPARE(QString::fromStdString(err.text()), expectedLine());
        QVERIFY(a.picture().isNull());

        CoutCapture out;
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        QVERIFY(!a.picture().isNull());
        QVERIFY(!out.lines().isEmpty());
    }
};

QTEST_MAIN(WindowOomTest)
#include "window_oom_test.moc"
