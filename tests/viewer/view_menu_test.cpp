// The window's additions: the View menu (Fit to Object, Reset Camera, Save Picture), files
// dropped on the window, and names shown and used exactly. Driven through the window's own
// widgets and actions under the offscreen platform.
#include "fixture.h"
#include "framing.h"
#include "modal_script.h"
#include "picture_checks.h"
#include "window_access.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <cmath>

namespace {

// Rows of viewer_fit's object list.
enum Row { tiny, block, ground, nothing, markedTwin, twin, starred };

// The bytes are returned by value, so a constData() pointer taken from the result is valid just
// until the end of the calling statement. The callers pass it on within that same statement.
QByteArray fixtureBytes(const char* stem) {
    return QFile::encodeName(fixturePath(stem));
}

// A window as start-up makes it, with the View menu, showing viewer_fit.
struct ViewerWindow {
    // The menu is added before the database is loaded, so the menu's actions already exist when
    // the list is filled. Tests therefore start with a filled list and no current item.
    ViewerWindow() : a(w) {
        w.addViewMenu();
        w.loadDatabase(fixtureBytes("viewer_fit").constData());
    }
    // Declared before a, so it is constructed first and destroyed last; a holds a reference to it.
    MainWindow w{nullptr};
    MainWindowAccess a;
};

using picture_checks::litPixels;

// Counts exact matches of red, green and blue. Forcing the alpha byte to 0xff on both sides makes
// an image format without alpha compare equal to one with it.
int countPixels(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) | 0xff000000) == (colour | 0xff000000);
    return count;
}

// The nine camera texts in the order of cameraForm. Pixels per ray is not among them, so tests
// that care about that field check it separately.
QStringList formTexts(MainWindowAccess& a) {
    QStringList texts;
    for (QLineEdit* edit : a.cameraForm())
        texts << edit->text();
    return texts;
}

// Types a file name into the dialog and accepts it (see window_test for why not selectFile).
void acceptFileName(QWidget* modal, const QString& path) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog != nullptr);
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(path);
    else
        dialog->selectFile(path);
    // QFileDialog declares accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own override still runs and checks the name.
    static_cast<QDialog*>(dialog)->accept();
}

// Sends a drag of mime over the widget and drops it there, as Qt does for the widget under the
// pointer that takes drops; answers whether the drop was taken.
bool dropOn(QWidget* widget, QMimeData* mime) {
    const QPoint at(widget->width() / 2, widget->height() / 2);
    // The enter event comes first because a widget decides there whether it wants the data. Both
    // events are sent synchronously, so their accepted flags can be read as soon as sendEvent
    // returns.
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    // The drop is sent even after a refused enter, so both flags have to be set for the answer to
    // be true.
    return enter.isAccepted() && drop.isAccepted();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data supplies the rows for the
// slot it is named after. Each test builds its own window, so none depends on what an earlier one
// left behind. A failing QVERIFY or QCOMPARE returns from the function it stands in.
class ViewMenuTest : public QObject {
    Q_OBJECT

private slots:
    void menuAsAdded() {
        ViewerWindow v;
        const QList<QAction*> menus = v.w.menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QString("&File"));
        // Three actions and two separators, the same count as in a window without the View menu.
        QCOMPARE(menus[0]->menu()->actions().size(), 5);
        QCOMPARE(menus[1]->text(), QString("&View"));
        const QList<QAction*> items = menus[1]->menu()->actions();
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0], v.a.fitAction());
        QCOMPARE(items[1], v.a.resetCameraAction());
        QVERIFY(items[2]->isSeparator());
        QCOMPARE(items[3], v.a.savePictureAction());
        QCOMPARE(v.a.fitAction()->text(), QString("Fit to Object"));
        QCOMPARE(v.a.resetCameraAction()->text(), QString("Reset Camera"));
        // The label ends in the single character U+2026, not in three dots.
        QCOMPARE(v.a.savePictureAction()->text(), QString::fromUtf8("Save Picture\u2026"));

        // Their shortcuts are distinct and take none of the File menu's.
        QList<QKeySequence> taken;
        // keyBindings gives every sequence the platform binds to a standard key, not just the main
        // one, so a clash with a secondary binding is found too.
        for (auto key : {QKeySequence::Open, QKeySequence::Close, QKeySequence::Quit})
            taken << QKeySequence::keyBindings(key);
        for (QAction* action :
             {v.a.fitAction(), v.a.resetCameraAction(), v.a.savePictureAction()}) {
            QVERIFY(!action->shortcut().isEmpty());
            QVERIFY2(!taken.contains(action->shortcut()), qPrintable(action->text()));
            // Adding each checked shortcut to the list makes the next action compare against it as
            // well, which covers clashes among the three.
            taken << action->shortcut();
        }

        // Nothing current and no picture yet.
        QVERIFY(!v.a.fitAction()->isEnabled());
        // Resetting needs neither an object nor a picture, so this action is usable from the
        // start.
        QVERIFY(v.a.resetCameraAction()->isEnabled());
        QVERIFY(!v.a.savePictureAction()->isEnabled());
    }

    // With the menu unused, the window lists, renders and prints exactly as one without it.
    void unusedMenuChangesNothing() {
        MainWindow plain(nullptr), extended(nullptr);
        extended.addViewMenu();
        QImage pictures[2];
        QString lines[2];
        int k = 0;
        // Both windows go through identical steps; index 0 holds the results of the plain one and
        // index 1 those of the one with the menu.
        for (MainWindow* w : {&plain, &extended}) {
            MainWindowAccess a(*w);
            CerrCapture err;
            w->loadDatabase(fixtureBytes("viewer_scene").constData());
            w->show();
            // The click below is aimed at an item's rectangle, so the window has to be on screen
            // and laid out first.
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QRect rect = a.objectList()->visualItemRect(a.objectList()->item(0));
            QTest::mouseClick(a.objectList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              rect.center());
            a.pixelsPerRayEdit()->setText("2");
            // Started after loading, so the captured lines are those of the render alone.
            CoutCapture out;
            QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
            pictures[k] = a.picture().toImage();
            lines[k] = out.qtext();
            QCOMPARE(err.qtext(), QString());
            ++k;
        }
        // Without this check two renders that printed nothing would compare equal and prove
        // nothing.
        QVERIFY(!lines[0].isEmpty());
        QCOMPARE(lines[1], lines[0]);
        QCOMPARE(pictures[1], pictures[0]);
        QCOMPARE(extended.windowTitle(), plain.windowTitle());
        QCOMPARE(MainWindowAccess(extended).rayTraceButton()->text(),
                 MainWindowAccess(plain).rayTraceButton()->text());
        MainWindowAccess plainAccess(plain), extendedAccess(extended);
        QCOMPARE(extendedAccess.listedNames(), plainAccess.listedNames());
        QCOMPARE(formTexts(extendedAccess), formTexts(plainAccess));
        QCOMPARE(extendedAccess.camera().position[0], plainAccess.camera().position[0]);
    }

    // The action is expected to be enabled just for an object with a finite, non-empty box. Row -1
    // makes setCurrentRow clear the current item.
    void fitFollowsTheCurrentItem_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no current item") << -1 << false;
        QTest::newRow("a box") << int(block) << true;
        QTest::newRow("unbounded") << int(ground) << false;
        QTest::newRow("empty") << int(nothing) << false;
    }
    void fitFollowsTheCurrentItem() {
        QFETCH(int, row);
        QFETCH(bool, enabled);
        ViewerWindow v;
        // Starting from an object that can be fitted makes each row test a change. Otherwise the
        // rows that expect a disabled action could pass on the state the window starts in.
        v.a.objectList()->setCurrentRow(tiny);
        QVERIFY(v.a.fitAction()->isEnabled());
        v.a.objectList()->setCurrentRow(row);
        QCOMPARE(v.a.fitAction()->isEnabled(), enabled);
        // Close empties the list, and nothing is current any more.
        v.a.closeAction()->trigger();
        QVERIFY(!v.a.fitAction()->isEnabled());
    }

    void fitFramesAndRendersAsTheButton_data() {
        // Direction and rotation are kept as text, because the test checks that the fit leaves the
        // typed characters alone.
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("direction");
        QTest::addColumn<QString>("rotation");
        QTest::newRow("0.2 across, default direction")
            << int(tiny) << QStringList{"-1", "0", "0"} << "0";
        QTest::newRow("0.2 across, oblique, rolled")
            << int(tiny) << QStringList{"-1", "2", "-3"} << "200";
        QTest::newRow("block, diagonal, rolled")
            << int(block) << QStringList{"1", "1", "1"} << "30";
        // Texts that would not survive being parsed and written back: 2.50 would come back as 2.5
        // and 1e1 as 10.
        QTest::newRow("block from below, as typed")
            << int(block) << QStringList{"0", "0", "2.50"} << "1e1";
    }
    void fitFramesAndRendersAsTheButton() {
        QFETCH(int, row);
        QFETCH(QStringList, direction);
        QFETCH(QString, rotation);
        ViewerWindow v;
        for (int k = 0; k < 3; ++k)
            v.a.directionEdit(k)->setText(direction[k]);
        v.a.rotationEdit()->setText(rotation);
        v.a.objectList()->setCurrentRow(row);
        QString fitLines;
        {
            // The inner scope ends this capture before the one for the Raytrace button begins, so
            // the two sets of lines stay apart.
            CoutCapture out;
            v.a.fitAction()->trigger();
            fitLines = out.qtext();
        }
        // Direction and rotation stay as typed; position and size are the fit, the size square.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(v.a.directionEdit(k)->text(), direction[k]);
        QCOMPARE(v.a.rotationEdit()->text(), rotation);
        QCOMPARE(v.a.sizeEdit(0)->text(), v.a.sizeEdit(1)->text());
        // 200 is the size a new form holds, so any other text shows that the fit wrote the field.
        QVERIFY(v.a.sizeEdit(0)->text() != "200");
        // Parsing the form's text gives exactly the camera's value, so the picture was rendered
        // with the size the form shows.
        QCOMPARE(v.a.camera().size[0], v.a.sizeEdit(0)->text().toDouble());

        // The object fills the picture but for the margin, centred.
        const QImage fitted = v.a.picture().toImage();
        const QRect lit = litPixels(fitted);
        QVERIFY(!lit.isEmpty());
        // The margin is a fraction of the object's extent, added on both sides, so the object
        // covers 1 / (1 + 2 * margin) of the 500 pixels. A margin of 0.05, for instance, would
        // give 500 / 1.1, about 455 pixels.
        const double span = 500 / (1 + 2 * Framing::margin);
        // The view is square, so just the longer side of the object has to reach the span. Two
        // pixels are allowed for rounding at the edges.
        QVERIFY2(std::fabs(std::max(lit.width(), lit.height()) - span) <= 2.0,
                 qPrintable(QString("lit %1 x %2").arg(lit.width()).arg(lit.height())));
        // right() is the last lit column, so 499 - right() counts the dark columns after it. With
        // left 23 and right 476 both sides have 23 and the difference is 0.
        QVERIFY(std::abs(lit.left() - (499 - lit.right())) <= 2);
        QVERIFY(std::abs(lit.top() - (499 - lit.bottom())) <= 2);
        QVERIFY(v.a.savePictureAction()->isEnabled());

        // The Raytrace button with the form as the fit left it gives the same picture and lines.
        CoutCapture out;
        QTest::mouseClick(v.a.rayTraceButton(), Qt::LeftButton);
        QCOMPARE(out.qtext(), fitLines);
        QCOMPARE(v.a.picture().toImage(), fitted);
    }

    void fitWithoutADirectionSaysWhy() {
        ViewerWindow v;
        // A zero vector gives the camera nowhere to look, so no fit can be computed from it.
        for (int k = 0; k < 3; ++k)
            v.a.directionEdit(k)->setText("0");
        v.a.objectList()->setCurrentRow(block);
        // Taken after the zeros are typed, so the later comparison shows that the refused fit
        // wrote nothing into the form.
        const QStringList before = formTexts(v.a);
        QString shown;
        ModalScript script({[&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                shown = box->text();
            // trigger() does not return while the box's own event loop runs, so the handler has to
            // close the box.
            modal->close();
        }});
        CoutCapture out;
        v.a.fitAction()->trigger();
        // The explicit std::size_t is there because QCOMPARE wants both sides to have the same
        // type.
        QCOMPARE(script.handled(), std::size_t(1));
        QCOMPARE(shown, QString("Cannot fit the view to \"block\": the camera direction is zero "
                                "or not a number."));
        QCOMPARE(formTexts(v.a), before);
        QVERIFY(v.a.picture().isNull());
        QCOMPARE(out.qtext(), QString());
    }

    void resetCameraRestoresTheForm() {
        ViewerWindow v;
        v.a.objectList()->setCurrentRow(tiny);
        // Differs from the initial 1, so the check after the reset can tell whether this field was
        // left alone.
        v.a.pixelsPerRayEdit()->setText("25");
        {
            CoutCapture out;
            v.a.fitAction()->trigger();
        }
        // Read before the reset: the camera object and the form part ways there, and the test
        // compares the camera with this value afterwards.
        const double fittedX = v.a.camera().position[0];
        // An unreadable number and an empty field show that the reset replaces whatever text is
        // there, not just valid values.
        v.a.rotationEdit()->setText("letters");
        v.a.directionEdit(2)->setText("");
        const QImage picture = v.a.picture().toImage();
        CoutCapture out;
        v.a.resetCameraAction()->trigger();
        QCOMPARE(formTexts(v.a), (QStringList{"100", "0", "0", "-1", "0", "0", "0", "200", "200"}));
        QCOMPARE(v.a.pixelsPerRayEdit()->text(), QString("25"));
        // No render: the camera keeps the fit until the next one, and the picture stays.
        QCOMPARE(v.a.camera().position[0], fittedX);
        QCOMPARE(v.a.picture().toImage(), picture);
        QCOMPARE(out.qtext(), QString());
    }

    // The columns are the name typed, the number of Down presses on the file type box, the file
    // expected on disk and the image format expected in it.
    void savePicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("typeDowns");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "out.png" << 0 << "out.png" << QByteArray("png");
        QTest::newRow("no extension, png added") << "out" << 0 << "out.png" << QByteArray("png");
        // One step down from the first type, PNG, selects JPEG and two steps select BMP. The type
        // matters here because the typed name has no extension.
        QTest::newRow("no extension, JPEG chosen") << "out" << 1 << "out.jpg" << QByteArray("jpeg");
        QTest::newRow("no extension, BMP chosen") << "out" << 2 << "out.bmp" << QByteArray("bmp");
        // An extension in the name outweighs the type box, which still stands on PNG, and its
        // capitals are kept in the file's name.
        QTest::newRow("bmp, capitals") << "out.BMP" << 0 << "out.BMP" << QByteArray("bmp");
        QTest::newRow("jpeg") << "out.jpg" << 0 << "out.jpg" << QByteArray("jpeg");
    }
    void savePicture() {
        QFETCH(QString, name);
        QFETCH(int, typeDowns);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        ViewerWindow v;
        v.a.objectList()->setCurrentRow(block);
        // Blocks of 5 by 5 pixels need 100 x 100 rays instead of 500 x 500, which keeps the test
        // quick.
        v.a.pixelsPerRayEdit()->setText("5");
        {
            CoutCapture out;
            v.a.fitAction()->trigger();
        }
        const QImage shown = v.a.picture().toImage();
        QTemporaryDir dir;
        ModalScript script({[&](QWidget* modal) {
            // The file type chosen as a user does, with the arrow keys on its box.
            if (auto* types = modal->findChild<QComboBox*>("fileTypeCombo")) {
                for (int k = 0; k < typeDowns; ++k)
                    QTest::keyClick(types, Qt::Key_Down);
            }
            // Accepting comes last, since the type has to be chosen before the dialog closes.
            acceptFileName(modal, dir.filePath(name));
        }});
        v.a.savePictureAction()->trigger();
        QCOMPARE(script.handled(), std::size_t(1));
        // A message box after the dialog would be counted here, so zero means that saving raised
        // no complaint.
        QCOMPARE(script.unexpected(), 0);

        QImageReader reader(dir.filePath(written));
        // The reader has to recognise the data itself, so PNG data stored under a .jpg name would
        // not report jpeg.
        QCOMPARE(reader.format(), format);
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), QSize(500, 500));
        QVERIFY(!saved.hasAlphaChannel());
        // Black stays opaque black; the lossless formats keep every pixel.
        QCOMPARE(saved.pixel(0, 0), qRgb(0, 0, 0));
        // Both images are brought to one pixel format, so that a difference in storage does not
        // count as a difference in colour. JPEG changes pixels slightly, so there just the red
        // value at the centre is compared, with a tolerance.
        if (format != "jpeg")
            QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
                     shown.convertToFormat(QImage::Format_RGB32));
        else
            QVERIFY(std::abs(qRed(saved.pixel(250, 250)) - qRed(shown.pixel(250, 250))) < 16);
    }

    void saveFailureIsShown_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // The empty reason stands for any wording: the test then checks the start of the message
        // and leaves its end open.
        QTest::newRow("missing folder") << "missing/out.png"
                                        << "";
        QTest::newRow("unknown extension") << "out.txt"
                                           << "the name must end in .png, .jpg, .jpeg or .bmp.";
    }
    void saveFailureIsShown() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        ViewerWindow v;
        v.a.objectList()->setCurrentRow(block);
        v.a.pixelsPerRayEdit()->setText("50");
        {
            CoutCapture out;
            QTest::mouseClick(v.a.rayTraceButton(), Qt::LeftButton);
        }
        QVERIFY(v.a.savePictureAction()->isEnabled());
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QString shown;
        // Starts at a value the test does not expect, so a handler that never saw a message box
        // cannot pass the icon check.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Two dialogs come up in turn: the first step accepts the file dialog, and the second
        // reads and closes the message box that reports the failure.
        ModalScript script({[&](QWidget* modal) { acceptFileName(modal, path); },
                            [&](QWidget* modal) {
                                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                                    shown = box->text();
                                    icon = box->icon();
                                }
                                modal->close();
                            }});
        v.a.savePictureAction()->trigger();
        QCOMPARE(script.handled(), std::size_t(2));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY2(shown.startsWith("Cannot save the picture as \"" + path + "\": "),
                 qPrintable(shown));
        if (!reason.isEmpty())
            QVERIFY2(shown.endsWith(reason), qPrintable(shown));
        // A failed save must not leave a partial or empty file under the chosen name.
        QVERIFY(!QFile::exists(path));
    }

    void saveNeedsAPicture() {
        ViewerWindow v;
        v.a.objectList()->setCurrentRow(block);
        QVERIFY(!v.a.savePictureAction()->isEnabled());
        // A script without steps: any dialog that opens counts as unexpected.
        ModalScript script({});
        v.a.savePictureAction()->trigger();
        // Runs the event loop for a moment, so that a dialog opened with a delay would still be
        // noticed.
        QTest::qWait(50);
        QCOMPARE(script.unexpected(), 0);
        v.a.pixelsPerRayEdit()->setText("100");
        CoutCapture out;
        QTest::mouseClick(v.a.rayTraceButton(), Qt::LeftButton);
        QVERIFY(v.a.savePictureAction()->isEnabled());
    }

    void droppedFileOpens() {
        QTemporaryDir dir;
        // The space and the non-ASCII letter have to survive the way from the URL to the file name
        // the library opens.
        const QString copy = dir.path() + QString::fromUtf8("/a copy \u00fc.g");
        QVERIFY(QFile::copy(fixturePath("viewer_untitled"), copy));
        ViewerWindow v;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(copy)});
        CerrCapture err;
        QVERIFY(dropOn(&v.w, &mime));
        QCOMPARE(err.qtext(), QString());
        QCOMPARE(v.w.windowTitle(), QString("OSTREL-GUI"));
        // The window started with the viewer_fit objects, so a single name shows that the dropped
        // file replaced them.
        QCOMPARE(v.a.listedNames(), QStringList{"lonely"});
        QVERIFY(v.a.closeAction()->isVisible());
    }

    // A line edit takes drops of text of its own: a file dropped on it still opens, and leaves
    // the edit as it was; a text dropped on it is typed as before.
    void droppedOnAnEdit() {
        ViewerWindow v;
        QLineEdit* edit = v.a.rotationEdit();
        QVERIFY(edit->acceptDrops());
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(fixturePath("viewer_untitled"))});
        // The data carries the path as text as well as a URL. An edit handling the drop by itself
        // would insert that text.
        file.setText(fixturePath("viewer_untitled"));
        QVERIFY(dropOn(edit, &file));
        QCOMPARE(v.a.listedNames(), QStringList{"lonely"});
        QCOMPARE(edit->text(), QString("0"));
        QMimeData text;
        text.setText("45");
        // Emptied first, so that the dropped text is all the edit holds afterwards.
        edit->clear();
        QVERIFY(dropOn(edit, &text));
        QCOMPARE(edit->text(), QString("45"));
    }

    void droppedFileThatDoesNotLoad() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/missing.g";
        ViewerWindow v;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        CerrCapture err;
        // The drop counts as taken because it named a local file; that the file cannot be loaded
        // shows up just in the error line.
        QVERIFY(dropOn(&v.w, &mime));
        QCOMPARE(err.qtext(), "Could not load file: " + path + "\n");
        QCOMPARE(v.w.windowTitle(), QString("OSTREL-GUI"));
        // The failed load also closes what was shown before: the list is empty and the title is
        // down to the program's name.
        QCOMPARE(v.a.objectList()->count(), 0);
        QVERIFY(!v.a.closeAction()->isVisible());
    }

    void dropWithoutAFileIsRefused() {
        ViewerWindow v;
        const QStringList names = v.a.listedNames();
        QMimeData text;
        // Text that looks like a path is no file URL, and the web address below is a URL but not a
        // local file. Both must be refused without touching the list or printing an error.
        text.setText("/some/where.g");
        QMimeData remote;
        remote.setUrls({QUrl("https://example.invalid/model.g")});
        CerrCapture err;
        QVERIFY(!dropOn(&v.w, &text));
        QVERIFY(!dropOn(&v.w, &remote));
        QCOMPARE(v.a.listedNames(), names);
        QCOMPARE(err.qtext(), QString());
        // The window as built takes no drops at all.
        MainWindow plain(nullptr);
        QVERIFY(!plain.acceptDrops());
    }

    void starInTitlesShowsAsItIs() {
        ViewerWindow v;
        v.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v.w));
        // Qt treats [*] in a window title as the place for its modified marker and removes it. The
        // window handle holds the title after that step, which is what the user sees, so the check
        // reads it there and not from windowTitle().
        QCOMPARE(v.w.windowHandle()->title(), QString("Draft [*] 2 - OSTREL-GUI"));
        // Also while Qt would show its modified marker.
        v.w.setWindowModified(true);
        QCOMPARE(v.w.windowHandle()->title(), QString("Draft [*] 2 - OSTREL-GUI"));
        v.w.setWindowModified(false);

        const QRect rect = v.a.objectList()->visualItemRect(v.a.objectList()->item(starred));
        QTest::mouseClick(v.a.objectList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          rect.center());
        QCOMPARE(v.a.rayTraceButton()->text(), QString("Raytrace \"a [*] b\""));
        QString boxTitle;
        ModalScript script({[&](QWidget* modal) {
            // Read from the window handle for the same reason: the box's title goes through Qt's
            // marker handling too.
            boxTitle = modal->windowHandle()->title();
            modal->close();
        }});
        QTest::mouseDClick(v.a.objectList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           rect.center());
        QCOMPARE(script.handled(), std::size_t(1));
        QCOMPARE(boxTitle, QString("Object \"a [*] b\""));
    }

    // Two names that differ only by a leading U+FEFF are two objects, for every action.
    void byteOrderMarkNamesStayApart() {
        ViewerWindow v;
        // The mark is invisible in a list, so the item's text is compared with it spelled out.
        QCOMPARE(v.a.objectList()->item(markedTwin)->text(), QString(QChar(0xfeff)) + "twin");
        QCOMPARE(v.a.objectList()->item(twin)->text(), QString("twin"));
        v.a.pixelsPerRayEdit()->setText("5");
        // The two twins differ in colour, so the pixels tell which of them was really rendered.
        const QRgb red = qRgb(255, 127, 127), green = qRgb(127, 255, 127);
        struct Case {
            int row;
            QRgb shown, absent;
        };
        for (const Case& c : {Case{markedTwin, red, green}, Case{twin, green, red}}) {
            v.a.objectList()->setCurrentRow(c.row);
            CoutCapture out;
            QTest::mouseClick(v.a.rayTraceButton(), Qt::LeftButton);
            const QImage image = v.a.picture().toImage();
            QVERIFY2(countPixels(image, c.shown) > 0, qPrintable(QString::number(c.row)));
            // Finding none of the other twin's colour rules out that both names selected both
            // objects.
            QCOMPARE(countPixels(image, c.absent), 0);
            // Fit frames the one it names: its colour fills the middle of the picture.
            v.a.fitAction()->trigger();
            QCOMPARE(v.a.picture().toImage().pixel(250, 249) | 0xff000000, c.shown);
            // Puts the default view back in the form, so the second twin is not rendered through
            // the view fitted to the first.
            v.a.resetCameraAction()->trigger();
        }
        v.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v.w));
        QString text;
        ModalScript script({[&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                text = box->text();
            modal->close();
        }});
        const QRect rect = v.a.objectList()->visualItemRect(v.a.objectList()->item(markedTwin));
        QTest::mouseClick(v.a.objectList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          rect.center());
        QTest::mouseDClick(v.a.objectList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           rect.center());
        QCOMPARE(script.handled(), std::size_t(1));
        // The box spans -60 to -20 in y, away from the origin, so the numbers belong to one twin
        // and not to both together.
        QCOMPARE(text, QString("BoundingBoxMinima: (-10, -60, -50)\n"
                               "BoundingBoxMaxima: (10, -20, 50)"));
    }
};

// Provides main() with an application object. The .moc file is included after it because a class
// with Q_OBJECT defined in a source file needs its generated code in that same file.
QTEST_MAIN(ViewMenuTest)
#include "view_menu_test.moc"
