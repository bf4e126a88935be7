// The main window as built, its database lifecycle and its object actions, driven through its
// own widgets under the offscreen platform.
#include "fixture.h"
#include "picture_checks.h"
#include "window_access.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

// Hands the next modal dialog to handler from inside its own event loop; handler must end it.
// Lives on the test's stack, so that it never outlives what handler refers to.
class OnNextModal {
public:
    // The timer's callback keeps a pointer to this object. QTimer cannot be copied, which rules
    // out copying this class too, so the pointer stays valid until the destructor ends the timer.
    explicit OnNextModal(std::function<void(QWidget*)> handler) : handler_(std::move(handler)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The timer may fire before the dialog is up. It keeps running then and looks again 10
            // ms later.
            if (modal == nullptr)
                return;
            // Stopped before the handler runs, because the handler may process events and a
            // further tick would call it a second time for the same dialog.
            timer_.stop();
            handled_ = true;
            handler_(modal);
        });
        timer_.start();
    }
    // Lets a test tell a dialog that was dealt with from one that never appeared, in which case
    // the handler's checks and assignments did not run.
    bool handled() const { return handled_; }

private:
    std::function<void(QWidget*)> handler_;
    QTimer timer_;
    bool handled_ = false;
};

// Types a file name into the dialog's name field. selectFile() leaves the field alone once it
// has the keyboard focus, which the offscreen platform gives it at an unpredictable moment.
void typeFileName(QFileDialog* dialog, const QString& path) {
    // fileNameEdit is the object name of the name field in Qt's own file dialog. Where no such
    // field is found, selectFile is used instead.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name != nullptr)
        name->setText(path);
    else
        dialog->selectFile(path);
}

// Gives the path in the encoding file names have on this system, as loadDatabase takes plain
// bytes. The result is a temporary in the callers, so they use its data within one statement.
QByteArray fixtureBytes(const char* stem) {
    return QFile::encodeName(fixturePath(stem));
}

// Writes a layout as one line of text, so a test can compare a whole pane at once. Nested layouts
// are described by a recursive call and put in brackets: a row of a label and an edit becomes
// [label Size, edit].
QString describeLayout(QLayout* layout) {
    QStringList parts;
    for (int k = 0; k < layout->count(); ++k) {
        QLayoutItem* item = layout->itemAt(k);
        // An item holds a widget, a layout or a spacer. For the last two widget() is null and the
        // casts fail, so the chain reaches their branches. The particular widget classes have to
        // be tried before the general one, which would otherwise catch them all.
        if (auto* label = qobject_cast<QLabel*>(item->widget()))
            parts << "label " + label->text();
        else if (qobject_cast<QPushButton*>(item->widget()))
            parts << "button";
        else if (qobject_cast<QLineEdit*>(item->widget()))
            parts << "edit";
        else if (qobject_cast<QListWidget*>(item->widget()))
            parts << "list";
        else if (item->widget() != nullptr)
            parts << "widget";
        else if (item->layout() != nullptr)
            parts << "[" + describeLayout(item->layout()) + "]";
        else if (QSpacerItem* spacer = item->spacerItem())
            parts << (spacer->sizePolicy().verticalPolicy() == QSizePolicy::Expanding ||
                              spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding
                          ? QString("stretch %1").arg(qobject_cast<QBoxLayout*>(layout)->stretch(k))
                          : QString("spacing %1")
                                .arg(spacer->sizeHint().height() + spacer->sizeHint().width()));
    }
    return parts.join(", ");
}

QString buttonText(MainWindow& w) {
    return MainWindowAccess(w).rayTraceButton()->text();
}

// Item rectangles are in viewport coordinates, so the click goes to the viewport and not to the
// list. This is a real click, unlike setCurrentRow, which matters because the button's label
// follows clicks. The callers show the window first so that the rectangle is laid out.
void clickItem(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    const QRect rect = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

using picture_checks::allBlack;

// Fails each load as if memory had run out, with the path in the message, so the test can predict
// the exact line on standard error.
struct OutOfMemoryDatabase : OSTREL::ConstDatabase {
    bool LoadFile(const char* path) override {
        throw OSTREL::bad_alloc(std::string("loading '") + path + "'");
    }
};

} // namespace

// Each test makes its own MainWindow, and most load a fixture into it. Those that aim mouse clicks
// at list items show the window and wait for it first; the others set the current row directly,
// which works on a hidden window.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void asBuilt() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        QCOMPARE(w.size(), QSize(1280, 720));
        // The title stays empty until a database has been loaded or closed.
        QCOMPARE(w.windowTitle(), QString());
        QStringList form;
        for (QLineEdit* edit : a.cameraForm())
            form << edit->text();
        QCOMPARE(form, (QStringList{"100", "0", "0", "-1", "0", "0", "0", "200", "200"}));
        QCOMPARE(a.pixelsPerRayEdit()->text(), QString("1"));
        QCOMPARE(a.rayTraceButton()->text(), QString("Raytrace"));
        QVERIFY(a.picture().isNull());
        QCOMPARE(a.objectList()->count(), 0);
        QVERIFY(a.objectList()->currentItem() == nullptr);

        // File menu: Open, separator, Close (hidden), separator, Quit.
        const QList<QAction*> menus = w.menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus[0]->text(), QString("&File"));
        const QList<QAction*> items = menus[0]->menu()->actions();
        // Separators count as actions, and so does the hidden Close, so the positions do not
        // depend on what is visible.
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0], a.openAction());
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[2], a.closeAction());
        QVERIFY(items[3]->isSeparator());
        QCOMPARE(items[4], a.quitAction());
        QCOMPARE(a.openAction()->text(), QString("Open Database"));
        QCOMPARE(a.closeAction()->text(), QString("Close Database"));
        QCOMPARE(a.quitAction()->text(), QString("Quit"));
        QCOMPARE(a.openAction()->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(a.closeAction()->shortcut(), QKeySequence(QKeySequence::Close));
        QCOMPARE(a.quitAction()->shortcut(), QKeySequence(QKeySequence::Quit));
        QVERIFY(a.openAction()->isVisible());
        // Close is hidden as long as there is nothing to close.
        QVERIFY(!a.closeAction()->isVisible());
        QVERIFY(a.quitAction()->isVisible());
    }

    void widgetTree() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        // The three panes are the splitter's children from left to right: objects, picture,
        // settings.
        auto* splitter = qobject_cast<QSplitter*>(w.centralWidget());
        QVERIFY(splitter != nullptr);
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        QCOMPARE(splitter->count(), 3);
        QWidget* objects = splitter->widget(0);
        QWidget* picture = splitter->widget(1);
        QWidget* settings = splitter->widget(2);

        QCOMPARE(describeLayout(objects->layout()),
                 QString("label <h3>Objects</h3>, spacing 10, list"));
        QCOMPARE(a.objectList()->parentWidget(), objects);
        // The empty text after the label is the picture label, which has nothing to show yet. The
        // stretch on either side keeps it in the middle.
        QCOMPARE(describeLayout(picture->layout()), QString("stretch 0, label , stretch 0"));
        QCOMPARE(a.imageLabel()->parentWidget(), picture);
        // The position of each part in this text is also its index in the layout, counted from 0:
        // the camera rows are items 2 to 5 and the pixels per ray row is item 9. The index checks
        // below rely on that.
        QCOMPARE(describeLayout(settings->layout()),
                 QString("label <h3>Camera settings</h3>, spacing 10, "
                         "[label Position, edit, edit, edit], [label Direction, edit, edit, edit], "
                         "[label Rotation, edit], [label Size, edit, edit], spacing 20, "
                         "label <h3>Raytrace settings</h3>, spacing 10, "
                         "[label Pixels/ray (less=clearer), edit], button, spacing 10, stretch 1"));
        QCOMPARE(a.positionEdit(0)->parentWidget(), settings);
        QCOMPARE(settings->layout()->itemAt(2)->layout()->itemAt(1)->widget(), a.positionEdit(0));
        // Item 5 is the Size row; its item 0 is the label, so item 2 is the second edit.
        QCOMPARE(settings->layout()->itemAt(5)->layout()->itemAt(2)->widget(), a.sizeEdit(1));

        // Row labels keep their natural size.
        for (int row : {2, 3, 4, 5, 9}) {
            QWidget* label = settings->layout()->itemAt(row)->layout()->itemAt(0)->widget();
            QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        }

        QCOMPARE(picture->styleSheet(), QString("background-color: #44000000"));
        QCOMPARE(a.imageLabel()->styleSheet(), QString("background-color: none;"));
        QCOMPARE(settings->maximumWidth(), 300);
        QCOMPARE(settings->minimumWidth(), 175);
        // The objects pane's fixed policy replaced its stretch; the other two keep stretch 1.
        QCOMPARE(objects->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
        QCOMPARE(picture->sizePolicy().horizontalStretch(), 1);
        QCOMPARE(settings->sizePolicy().horizontalStretch(), 1);
    }

    void wideningFeedsPictureAndSettings() {
        MainWindow w(nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* splitter = qobject_cast<QSplitter*>(w.centralWidget());
        QWidget* objects = splitter->widget(0);
        QWidget* picture = splitter->widget(1);
        QWidget* settings = splitter->widget(2);
        // Sizes are settled by events after showing, so this keeps processing events until the
        // pane has a width.
        QTRY_VERIFY(objects->width() > 0);
        const int objectsWidth = objects->width();
        const int pictureWidth = picture->width();
        // With a fixed size policy the objects pane gets exactly its hint, before and after the
        // window is resized.
        QCOMPARE(objectsWidth, objects->sizeHint().width());
        w.resize(1900, 720);
        // The 620 extra pixels have to go to the picture and, up to its maximum of 300, to the
        // settings pane.
        QTRY_VERIFY(picture->width() > pictureWidth);
        QCOMPARE(objects->width(), objectsWidth);
        QVERIFY(settings->width() <= 300);
        QVERIFY(settings->width() >= 175);
        // Narrower than at the start, so the picture has to give way while the settings pane keeps
        // its minimum of 175.
        w.resize(700, 720);
        QTRY_VERIFY(picture->width() < pictureWidth);
        QVERIFY(settings->width() >= 175);
    }

    void loads_data() {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("names");
        // Names that merely resemble _GLOBAL, in other letter case, one letter short or one
        // longer, are listed like any other. The quotes, ampersand and percent signs in the title
        // have to come through as they are.
        QTest::newRow("names") << "viewer_names"
                               << "Names & \"odd\" 100% - OSTREL-GUI"
                               << QStringList{"first",  "_global",    "_GLOBAL_",
                                              "_GLOBA", "say \"hi\"", "100% %1 done",
                                              "R&D",    "assembly",   QString::fromUtf8("Größe")};
        QTest::newRow("only _GLOBAL") << "viewer_only_global"
                                      << "Only global - OSTREL-GUI" << QStringList{};
        // Without a title the window shows the program's name alone. An empty title, as in the
        // next row, still gets the separator in front of it.
        QTest::newRow("no title") << "viewer_untitled"
                                  << "OSTREL-GUI" << QStringList{"lonely"};
        QTest::newRow("empty title") << "viewer_empty_title"
                                     << " - OSTREL-GUI" << QStringList{"plain"};
    }
    void loads() {
        QFETCH(QString, stem);
        QFETCH(QString, title);
        QFETCH(QStringList, names);
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        CerrCapture err;
        w.loadDatabase(fixtureBytes(qPrintable(stem)).constData());
        QCOMPARE(err.qtext(), QString());
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(a.listedNames(), names);
        // Close becomes available once a file is loaded, even when the file has no names to list.
        QVERIFY(a.closeAction()->isVisible());
        // Loading selects nothing, so there is no object to render until the user picks one.
        QVERIFY(a.objectList()->currentItem() == nullptr);
    }

    void failedLoadLeavesTheWindowAsItWas() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        CerrCapture err;
        w.loadDatabase("/nonexistent dir/file.g");
        QCOMPARE(err.qtext(), QString("Could not load file: /nonexistent dir/file.g\n"));
        // The title stays empty rather than becoming the program's name, because there was no
        // database to close.
        QCOMPARE(w.windowTitle(), QString());
        QCOMPARE(a.objectList()->count(), 0);
        QVERIFY(!a.closeAction()->isVisible());
    }

    void closeAndReopen() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_names").constData());
        const QStringList names = a.listedNames();
        QCOMPARE(names.size(), 9);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Gives the button a label to keep, so the check after Close has something to compare.
        clickItem(a.objectList(), 1);
        a.closeAction()->trigger();
        QCOMPARE(w.windowTitle(), QString("OSTREL-GUI"));
        QCOMPARE(a.objectList()->count(), 0);
        QVERIFY(!a.closeAction()->isVisible());
        // Close leaves the button's label.
        QCOMPARE(buttonText(w), QString("Raytrace \"_global\""));
        // The same window and file once more: closing must leave the database ready for another
        // load, and the names must not pile up.
        w.loadDatabase(fixtureBytes("viewer_names").constData());
        QCOMPARE(a.listedNames(), names);
        QVERIFY(a.closeAction()->isVisible());
    }

    void openThroughTheDialog() {
        // A copy under a name with spaces and non-ASCII letters reaches the library intact.
        QTemporaryDir dir;
        const QString path = dir.path() + QString::fromUtf8("/a copy ü.g");
        QVERIFY(QFile::copy(fixturePath("viewer_untitled"), path));

        MainWindow w(nullptr);
        MainWindowAccess a(w);
        // With a database already showing, the test also covers that opening replaces it.
        w.loadDatabase(fixtureBytes("viewer_names").constData());
        QStringList filters;
        // This and the flag below start at values the test does not expect, so the checks can pass
        // just when the handler read the dialog.
        QFileDialog::FileMode mode = QFileDialog::ExistingFile;
        bool parentless = false;
        // Has to exist before the action is triggered: trigger() blocks in the dialog's event
        // loop, and the timer inside the handler object is what gets control there.
        OnNextModal dialogHandler([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) {
                // A dialog of another kind is closed so that trigger() returns and the checks
                // below can report the failure.
                modal->close();
                return;
            }
            filters = dialog->nameFilters();
            mode = dialog->fileMode();
            parentless = dialog->parentWidget() == nullptr;
            typeFileName(dialog, path);
            // accept() is protected in QFileDialog and public in QDialog; the virtual call still
            // reaches the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
        });
        CerrCapture err;
        a.openAction()->trigger();
        QVERIFY(dialogHandler.handled());
        QCOMPARE(filters, (QStringList{"OSTREL Database Files (*.g)", "All files (*)"}));
        // AnyFile lets the dialog accept a name that does not exist, which the test of a failed
        // open makes use of.
        QCOMPARE(mode, QFileDialog::AnyFile);
        QVERIFY(parentless);
        QCOMPARE(err.qtext(), QString());
        QCOMPARE(w.windowTitle(), QString("OSTREL-GUI"));
        QCOMPARE(a.listedNames(), QStringList{"lonely"});
        QVERIFY(a.closeAction()->isVisible());
    }

    void cancelledDialogChangesNothing() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_names").constData());
        const QStringList names = a.listedNames();
        const QString title = w.windowTitle();
        // Closing a file dialog counts as cancelling it, so no name comes back.
        OnNextModal dialogHandler([](QWidget* modal) { modal->close(); });
        CerrCapture err;
        a.openAction()->trigger();
        QVERIFY(dialogHandler.handled());
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(a.listedNames(), names);
        QVERIFY(a.closeAction()->isVisible());
        // An empty name taken for a file would have produced an error line here.
        QCOMPARE(err.qtext(), QString());
    }

    void failedOpenWhileShowing() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_names").constData());
        QTemporaryDir dir;
        // The folder exists but the file in it was never created.
        const QString path = dir.path() + "/missing.g";
        OnNextModal dialogHandler([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog != nullptr)
                typeFileName(dialog, path);
            if (dialog != nullptr)
                static_cast<QDialog*>(dialog)->accept();
            else
                modal->close();
        });
        CerrCapture err;
        a.openAction()->trigger();
        QVERIFY(dialogHandler.handled());
        QCOMPARE(err.qtext(), "Could not load file: " + path + "\n");
        // The former database is gone although the new one did not load. The title is the
        // program's name, as after Close, and not empty as in a window that never had a database.
        QCOMPARE(w.windowTitle(), QString("OSTREL-GUI"));
        QCOMPARE(a.objectList()->count(), 0);
        QVERIFY(!a.closeAction()->isVisible());
    }

    void outOfMemoryWhileLoading() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_untitled").constData());
        a.database() = std::make_unique<OutOfMemoryDatabase>();
        {
            CerrCapture err;
            w.loadDatabase("huge.g");
            // Builds the same exception the database throws and takes its text, so the test does
            // not repeat the library's wording.
            const std::string what = OSTREL::bad_alloc("loading 'huge.g'").what();
            QCOMPARE(err.qtext(), QString::fromStdString("Out of memory in: " + what + "\n"));
        }
        // Unlike a file that cannot be read, running out of memory leaves the old list in place.
        QCOMPARE(a.listedNames(), QStringList{"lonely"});
        // Puts back a database that can load, to show that closing and loading work after the
        // failure.
        a.database() = std::make_unique<OSTREL::ConstDatabase>();
        a.closeAction()->trigger();
        w.loadDatabase(fixtureBytes("viewer_empty_title").constData());
        QCOMPARE(a.listedNames(), QStringList{"plain"});
    }

    void closeShortcutNeedsADatabase() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        // Closing sets the title to the program's name, so a title that stays as it is proves that
        // the shortcut did nothing.
        w.setWindowTitle("untouched");
        w.show();
        // Qt delivers shortcuts to the active window, so the window has to be active before keys
        // are sent.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keySequence(&w, QKeySequence(QKeySequence::Close));
        QCOMPARE(w.windowTitle(), QString("untouched"));
        w.loadDatabase(fixtureBytes("viewer_untitled").constData());
        QCOMPARE(a.objectList()->count(), 1);
        // The same keys now work, because loading made the action visible.
        QTest::keySequence(&w, QKeySequence(QKeySequence::Close));
        QCOMPARE(a.objectList()->count(), 0);
        QVERIFY(!a.closeAction()->isVisible());
    }

    void clickNamesTheButton_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << 0 << "Raytrace \"first\"";
        QTest::newRow("quotes") << 4 << "Raytrace \"say \"hi\"\"";
        // The name holds %1, so putting it into the label by a chain of arg() calls could replace
        // part of the name itself.
        QTest::newRow("percent signs") << 5 << "Raytrace \"100% %1 done\"";
        // In a button's text a single & marks the next letter as a shortcut and is not drawn; &&
        // shows one ampersand.
        QTest::newRow("ampersand") << 6 << "Raytrace \"R&&D\"";
    }
    void clickNamesTheButton() {
        QFETCH(int, row);
        QFETCH(QString, label);
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_names").constData());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clickItem(a.objectList(), row);
        QCOMPARE(buttonText(w), label);
        // The label reads the name unchanged: no letter of it became a shortcut.
        QCOMPARE(QKeySequence::mnemonic(buttonText(w)), QKeySequence());
    }

    void noCurrentItemDoesNothing() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_shading").constData());
        // Stays open to the end, so the empty output checked there covers both clicks on the
        // button.
        CoutCapture out;
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        QVERIFY(a.picture().isNull());
        // After Close the label still names the object, and the button still does nothing.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clickItem(a.objectList(), 0);
        a.closeAction()->trigger();
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        QVERIFY(a.picture().isNull());
        QCOMPARE(out.qtext(), QString());
        // The label still names an object that is no longer listed, so it must not be taken as the
        // source of what gets rendered.
        QCOMPARE(buttonText(w), QString("Raytrace \"head-on\""));
    }

    void keyboardMovedItemIsRendered() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_shading").constData());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Blocks of 250 pixels split the 500 x 500 picture into 2 x 2, so there are four rays and
        // four lines to compare.
        a.pixelsPerRayEdit()->setText("250");
        clickItem(a.objectList(), 0);
        // The arrow key moves the current item without a click. Rendering goes by the current
        // item, while the label goes by the last click and keeps the old name.
        QTest::keyClick(a.objectList(), Qt::Key_Down);
        QCOMPARE(a.objectList()->currentItem()->text(), QString("tilted"));
        QCOMPARE(buttonText(w), QString("Raytrace \"head-on\""));
        CoutCapture out;
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        QCOMPARE(buttonText(w), QString("Raytrace \"head-on\""));
        // Two of the four rays print 1 1 and two print 0.5 0, one line for each ray.
        QCOMPARE(out.lines(), (QStringList{"1 1", "1 1", "0.5 0", "0.5 0"}));
        const QImage image = a.picture().toImage();
        QCOMPARE(image.size(), QSize(500, 500));
        QCOMPARE(image.pixel(250, 249), qRgb(89, 0, 44));
    }

    void eachRenderReplacesThePicture() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_shading").constData());
        CoutCapture out;
        a.pixelsPerRayEdit()->setText("10");
        a.objectList()->setCurrentRow(0);
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        // The first object reaches the bottom left corner, so this pixel shows whether anything of
        // it remains after the second render.
        QCOMPARE(a.picture().toImage().pixel(0, 499), qRgb(255, 127, 204));
        a.objectList()->setCurrentRow(3);
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        const QImage second = a.picture().toImage();
        // The mask drops the alpha byte, so just the colour has to be black. The smaller object
        // covers the centre but not this corner.
        QCOMPARE(second.pixel(0, 499) & 0xffffff, 0u);
        QCOMPARE(second.pixel(250, 249), qRgb(255, 127, 204));
    }

    // None of these texts is a whole number from 1 to 500. Each must give the same result,
    // including 501, which is just one above the side of the picture.
    void pixelsPerRayWithoutANumber_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "fine";
        QTest::newRow("fraction") << "2.5";
        QTest::newRow("zero") << "0";
        QTest::newRow("above 500") << "501";
        QTest::newRow("negative") << "-1";
    }
    void pixelsPerRayWithoutANumber() {
        QFETCH(QString, text);
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_shading").constData());
        a.objectList()->setCurrentRow(0);
        a.pixelsPerRayEdit()->setText(text);
        CoutCapture out;
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        // The render is not refused: the label gets a picture of the full size that is black
        // throughout, and no ray prints a line.
        QVERIFY(!a.picture().isNull());
        const QImage image = a.picture().toImage();
        QCOMPARE(image.size(), QSize(500, 500));
        QVERIFY(allBlack(image));
        QCOMPARE(out.qtext(), QString());
        // The text is left as typed and not corrected to a valid value.
        QCOMPARE(a.pixelsPerRayEdit()->text(), text);
    }

    void cameraFormIsReadAtRender() {
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_shading").constData());
        a.objectList()->setCurrentRow(3);
        // One block as wide as the picture, so a single ray is shot and one line is printed.
        a.pixelsPerRayEdit()->setText("500");
        a.positionEdit(0)->setText("100.1234567891");
        // Text that is no number and an empty field both read as 0; the checks after the render
        // expect 0.0 for each.
        a.positionEdit(1)->setText("abc");
        a.positionEdit(2)->setText("");
        // Exponents are read too, so this is a rotation of 10.
        a.rotationEdit()->setText("1e1");
        a.sizeEdit(0)->setText("x");
        a.sizeEdit(1)->setText("1e-3");
        // Typed but not rendered: the camera keeps its values.
        QCOMPARE(a.camera().position[0], 100.0);
        CoutCapture out;
        QTest::mouseClick(a.rayTraceButton(), Qt::LeftButton);
        // All ten decimals typed have to arrive in the camera, so the value must not pass through
        // a shortened form.
        QCOMPARE(a.camera().position[0], 100.1234567891);
        QCOMPARE(a.camera().position[1], 0.0);
        QCOMPARE(a.camera().position[2], 0.0);
        QCOMPARE(a.camera().rotation, 10.0);
        QCOMPARE(a.camera().size[0], 0.0);
        QCOMPARE(a.camera().size[1], 0.001);
        // A field nobody touched keeps its initial value.
        QCOMPARE(a.camera().direction[0], -1.0);
        // The form is not rewritten.
        QCOMPARE(a.positionEdit(0)->text(), QString("100.1234567891"));
        QCOMPARE(a.positionEdit(1)->text(), QString("abc"));
        QCOMPARE(a.positionEdit(2)->text(), QString());
        QCOMPARE(a.sizeEdit(0)->text(), QString("x"));
        QCOMPARE(a.rotationEdit()->text(), QString("1e1"));
        // One ray, from the centre of a zero-width rectangle, onto the small face.
        QCOMPARE(out.lines(), QStringList{"1 1"});
        // Loading and closing leave the camera alone.
        a.closeAction()->trigger();
        w.loadDatabase(fixtureBytes("viewer_shading").constData());
        QCOMPARE(a.camera().position[0], 100.1234567891);
    }

    // The title has to carry quotes, percent signs and ampersands as they are, and the text shows
    // each number with up to six significant digits.
    void boundingBoxMessage_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << 4 << "Object \"say \"hi\"\""
                                << "BoundingBoxMinima: (0, -1.5, 2)\n"
                                   "BoundingBoxMaxima: (10, 0.25, 100000)";
        // 100000 in the row above still fits in six digits and is written out, while 1000000 needs
        // seven and turns into 1e+06.
        QTest::newRow("percent signs, exponents") << 5 << "Object \"100% %1 done\""
                                                  << "BoundingBoxMinima: (0.1, -1e+06, 0)\n"
                                                     "BoundingBoxMaxima: (1e+06, 0.5, 3)";
        // A window title has no shortcut letters, so the ampersand stays single here, unlike in
        // the button's label.
        QTest::newRow("ampersand") << 6 << "Object \"R&D\""
                                   << "BoundingBoxMinima: (-1, -1, -1)\n"
                                      "BoundingBoxMaxima: (1, 1, 1)";
    }
    void boundingBoxMessage() {
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MainWindow w(nullptr);
        MainWindowAccess a(w);
        w.loadDatabase(fixtureBytes("viewer_names").constData());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString shownTitle, shownText;
        // These start at values other than the expected ones, so a box that was not read cannot
        // pass the checks.
        QWidget* parent = nullptr;
        QMessageBox::Icon icon = QMessageBox::Critical;
        int buttons = -1;
        OnNextModal dialogHandler([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shownTitle = box->windowTitle();
                shownText = box->text();
                parent = box->parentWidget();
                icon = box->icon();
                buttons = box->buttons().size();
            }
            // Runs for any kind of dialog, since the double click below does not return until the
            // dialog is closed.
            modal->close();
        });
        QListWidgetItem* item = a.objectList()->item(row);
        const QPoint at = a.objectList()->visualItemRect(item).center();
        // A click comes before the double click, as it does from a real mouse.
        QTest::mouseClick(a.objectList()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(a.objectList()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(dialogHandler.handled());
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownText, text);
        // QCOMPARE needs both sides to have one type, so the window's address is cast to a plain
        // widget pointer.
        QCOMPARE(parent, static_cast<QWidget*>(&w));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
        // The double-clicked object stays selected.
        QCOMPARE(QString("(%1, %2, %3)")
                     .arg(a.database()->BoundingBoxMaxima().x)
                     .arg(a.database()->BoundingBoxMaxima().y)
                     .arg(a.database()->BoundingBoxMaxima().z),
                 text.section("Maxima: ", 1));
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
