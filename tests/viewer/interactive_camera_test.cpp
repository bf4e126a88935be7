// View > Interactive Camera on the real window: off at start and without threads until first
// switched on; drags and the wheel on the picture move the camera form with exact text and bring
// previews that print nothing; Raytrace afterwards renders the form's camera, the same picture
// as the last preview, with its lines; switching off joins the threads.
#include "cameramotion.h"
#include "fixture.h"
#include "modal_script.h"
#include "raytrace.h"
#include "window_access.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstring>
#include <thread>

namespace {

// Threads of this process, as the kernel lists them.
int threadCount() {
    return static_cast<int>(
        QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

struct InteractiveWindow {
    InteractiveWindow() : a(w) {
        w.addViewMenu();
        w.addInteractiveCamera();
        w.loadDatabase(QFile::encodeName(fixturePath("viewer_scene")).constData());
        a.objectList()->setCurrentRow(0);
        w.show();
    }
    QAction* interactive() {
        const QList<QAction*> items = w.menuBar()->actions().value(1)->menu()->actions();
        return items.isEmpty() ? nullptr : items.last();
    }
    QStringList form() {
        QStringList texts;
        for (QLineEdit* edit : a.cameraForm())
            texts << edit->text();
        return texts;
    }
    Camera formCamera() {
        Camera c;
        c.position[0] = a.positionEdit(0)->text().toDouble();
        c.position[1] = a.positionEdit(1)->text().toDouble();
        c.position[2] = a.positionEdit(2)->text().toDouble();
        c.direction[0] = a.directionEdit(0)->text().toDouble();
        c.direction[1] = a.directionEdit(1)->text().toDouble();
        c.direction[2] = a.directionEdit(2)->text().toDouble();
        c.rotation = a.rotationEdit()->text().toDouble();
        c.size[0] = a.sizeEdit(0)->text().toDouble();
        c.size[1] = a.sizeEdit(1)->text().toDouble();
        return c;
    }
    // A press, moves of (dx, dy) each and a release, as the pointer makes them.
    void drag(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int dx, int dy, int moves) {
        QWidget* label = a.imageLabel();
        QPoint at(label->width() / 2, label->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), button, button,
                          modifiers);
        QApplication::sendEvent(label, &press);
        for (int k = 0; k < moves; ++k) {
            at += QPoint(dx, dy);
            QMouseEvent move(QEvent::MouseMove, at, label->mapToGlobal(at), Qt::NoButton, button,
                             modifiers);
            QApplication::sendEvent(label, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), button,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(label, &release);
    }
    void wheel(int notches) {
        QWidget* label = a.imageLabel();
        const QPointF at(label->width() / 2, label->height() / 2);
        QWheelEvent event(at, label->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(label, &event);
    }
    // Waits until the label shows exactly the full preview of the form's camera.
    bool showsFullPreviewOfForm() {
        const QImage expected = expectedPicture();
        return QTest::qWaitFor([&] { return a.picture().toImage() == expected; }, 30000);
    }
    QImage expectedPicture() {
        OSTREL::ConstDatabase database;
        database.LoadFile(QFile::encodeName(fixturePath("viewer_scene")).constData());
        return DisplayUtils::renderImage(database, "ball on plinth", formCamera(),
                                         DisplayUtils::RenderSettings());
    }

    MainWindow w{nullptr};
    MainWindowAccess a;
};

bool readsBackExactly(const QString& text) {
    const double value = text.toDouble();
    return CameraMotion::exactText(value) == text;
}

} // namespace

class InteractiveCameraTest : public QObject {
    Q_OBJECT

private slots:
    void offAtStartWithoutThreads() {
        const int before = threadCount();
        InteractiveWindow v;
        QAction* action = v.interactive();
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QString("Interactive Camera"));
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());

        // Off: a drag and the wheel on the picture change nothing; Raytrace is as ever.
        const QStringList form = v.form();
        CoutCapture out;
        v.a.rayTraceButton()->click();
        const QImage picture = v.a.picture().toImage();
        v.drag(Qt::LeftButton, Qt::NoModifier, 10, 3, 5);
        v.wheel(2);
        QTest::qWait(50);
        QCOMPARE(v.form(), form);
        QCOMPARE(v.a.picture().toImage(), picture);
        QCOMPARE(threadCount(), before);

        // On: a thread per core and one to lead them; off again, all joined.
        action->setChecked(true);
        const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        QCOMPARE(threadCount(), before + cores);
        action->setChecked(false);
        QCOMPARE(threadCount(), before);
        // Off again: drags do nothing.
        v.drag(Qt::LeftButton, Qt::NoModifier, 10, 3, 5);
        QCOMPARE(v.form(), form);
    }

    void dragsMoveTheFormAndPreviewsFollow_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("orbit");
        QTest::newRow("left: orbit") << int(Qt::LeftButton) << false << true;
        QTest::newRow("middle: pan") << int(Qt::MiddleButton) << false << false;
        QTest::newRow("shift and left: pan") << int(Qt::LeftButton) << true << false;
    }
    void dragsMoveTheFormAndPreviewsFollow() {
        QFETCH(int, button);
        QFETCH(bool, shift);
        QFETCH(bool, orbit);
        InteractiveWindow v;
        const Camera kept = v.a.camera();
        CoutCapture out;
        v.interactive()->setChecked(true);
        // Switched on, the current object is previewed at once with the form's camera.
        QVERIFY(v.showsFullPreviewOfForm());

        const QStringList before = v.form();
        v.drag(Qt::MouseButton(button), shift ? Qt::ShiftModifier : Qt::NoModifier, 7, -4, 6);
        const QStringList after = v.form();
        QVERIFY(after != before);
        for (const QString& text : after)
            QVERIFY2(readsBackExactly(text), qPrintable(text));
        // An orbit turns the direction; a pan leaves it alone.
        const bool turned = after.mid(3, 3) != before.mid(3, 3);
        QCOMPARE(turned, orbit);
        QCOMPARE(after.mid(6), before.mid(6));
        QVERIFY(v.showsFullPreviewOfForm());
        // The previews print nothing and leave the window's camera alone.
        QCOMPARE(QString::fromStdString(out.text()), QString());
        QCOMPARE(v.a.camera().position[0], kept.position[0]);
        QCOMPARE(v.a.camera().direction[1], kept.direction[1]);

        // Raytrace renders exactly the camera shown, the last preview's picture, with its lines.
        const QImage preview = v.a.picture().toImage();
        OSTREL::ConstDatabase database;
        database.LoadFile(QFile::encodeName(fixturePath("viewer_scene")).constData());
        std::ostringstream lines;
        DisplayUtils::RenderSettings settings;
        settings.shadingOut = &lines;
        const Camera shown = v.formCamera();
        DisplayUtils::renderImage(database, "ball on plinth", shown, settings);
        v.a.rayTraceButton()->click();
        QCOMPARE(v.a.picture().toImage(), preview);
        QCOMPARE(QString::fromStdString(out.text()), QString::fromStdString(lines.str()));
        QVERIFY(!lines.str().empty());
        QVERIFY(std::memcmp(&v.a.camera(), &shown, sizeof shown) == 0);
        // No preview comes after the render.
        QTest::qWait(100);
        QCOMPARE(v.a.picture().toImage(), preview);
    }

    void wheelScalesTheSize() {
        InteractiveWindow v;
        v.interactive()->setChecked(true);
        v.wheel(1);
        QCOMPARE(v.a.sizeEdit(0)->text(), QString("160"));
        QCOMPARE(v.a.sizeEdit(1)->text(), QString("160"));
        v.wheel(-2);
        QCOMPARE(v.a.sizeEdit(0)->text(), QString("250"));
        QCOMPARE(v.a.positionEdit(0)->text(), QString("100"));
        QVERIFY(v.showsFullPreviewOfForm());
    }

    // Close, Open of a file and a double click stop the previews first; none shows after them.
    void lifecycleStopsPreviews() {
        InteractiveWindow v;
        v.interactive()->setChecked(true);
        v.drag(Qt::LeftButton, Qt::NoModifier, 5, 5, 3);
        v.a.closeAction()->trigger();
        const QImage closed = v.a.picture().toImage();
        QTest::qWait(100);
        QCOMPARE(v.a.picture().toImage(), closed);
        // Drags without an object move the form but shoot nothing.
        v.drag(Qt::LeftButton, Qt::NoModifier, 5, 5, 3);
        QTest::qWait(50);
        QCOMPARE(v.a.picture().toImage(), closed);

        // Opened again, a new current object is previewed through a new load.
        v.w.loadDatabase(QFile::encodeName(fixturePath("viewer_scene")).constData());
        v.a.objectList()->setCurrentRow(0);
        QVERIFY(v.showsFullPreviewOfForm());
        // A double click while previews run: its box opens after they stopped, and none shows
        // while it is open or after.
        v.drag(Qt::LeftButton, Qt::NoModifier, -5, 2, 30);
        QImage atBox;
        ModalScript script({[&](QWidget* box) {
            atBox = v.a.picture().toImage();
            QTest::qWait(100);
            box->close();
        }});
        emit v.a.objectList()->itemDoubleClicked(v.a.objectList()->currentItem());
        QCOMPARE(script.handled(), std::size_t(1));
        QCOMPARE(v.a.picture().toImage(), atBox);
        QTest::qWait(50);
        QCOMPARE(v.a.picture().toImage(), atBox);
        // The next move previews again.
        v.drag(Qt::LeftButton, Qt::NoModifier, 3, 0, 1);
        QVERIFY(v.showsFullPreviewOfForm());
    }
};

QTEST_MAIN(InteractiveCameraTest)
#include "interactive_camera_test.moc"
