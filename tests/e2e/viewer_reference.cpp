// Helper of the end-to-end test. With "layout DB OBJECT" it builds the viewer's window at its
// start-up size on the current platform and prints where the object's list item, the Raytrace
// button and the picture sit in the window ("item X Y", "button X Y", "picture X Y"). With "render
// DB OBJECT OUT.png" it renders the object as the Raytrace button does with the form's default
// camera and 1 pixel per ray, saves the picture and leaves the shading lines on standard output.
// With "fit DB OBJECT OUT.png" it does the same through the window's View > Fit to Object from the
// form's default direction. "render" takes the camera as nine more arguments too, in the order of
// the form (position, direction, rotation, size), read as the form reads its text. With
// "clipboard" it prints the text on the clipboard of the current platform.
#include "displayutil.h"
#include "mainwindow.h"
#include "startup.h"
#include "window_access.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPixmap>

#include <cstring>
#include <iostream>
#include <memory>

namespace {

int layout(const char* path, const char* object) {
    MainWindow window(nullptr);
    MainWindowAccess access(window);
    window.addViewMenu();
    window.loadDatabase(path);
    window.show();
    QApplication::processEvents();
    const QList<QListWidgetItem*> items =
        access.objectList()->findItems(QString::fromUtf8(object), Qt::MatchExactly);
    if (items.isEmpty()) {
        std::cerr << "no object '" << object << "' listed in " << path << std::endl;
        return 1;
    }
    QListWidget* list = access.objectList();
    const QPoint item = list->viewport()->mapTo(&window, list->visualItemRect(items[0]).center());
    QPushButton* button = access.rayTraceButton();
    const QPoint buttonCentre = button->mapTo(&window, button->rect().center());
    // The label centres a 500 x 500 pixmap in its own rectangle.
    QLabel* label = access.imageLabel();
    label->setPixmap(QPixmap(500, 500));
    QApplication::processEvents();
    const QPoint picture =
        label->mapTo(&window, QPoint((label->width() - 500) / 2, (label->height() - 500) / 2));
    // The camera form's nine edits: where the first is, and the rectangle around them all.
    QRect form;
    for (QLineEdit* edit : access.cameraForm())
        form |= QRect(edit->mapTo(&window, QPoint(0, 0)), edit->size());
    QLineEdit* first = access.positionEdit(0);
    const QPoint firstCentre = first->mapTo(&window, first->rect().center());
    std::cout << "item " << item.x() << ' ' << item.y() << '\n'
              << "form " << firstCentre.x() << ' ' << firstCentre.y() << ' ' << form.x() << ' '
              << form.y() << ' ' << form.width() << ' ' << form.height() << '\n'
              << "button " << buttonCentre.x() << ' ' << buttonCentre.y() << '\n'
              << "picture " << picture.x() << ' ' << picture.y() << std::endl;
    return 0;
}

int render(const char* path, const char* object, const char* out, char** values) {
    OSTREL::ConstDatabase database;
    if (!database.LoadFile(path)) {
        std::cerr << path << ": " << database.LastError() << std::endl;
        return 1;
    }
    Camera camera;
    if (values != nullptr) {
        double* fields[9] = {&camera.position[0],  &camera.position[1],  &camera.position[2],
                             &camera.direction[0], &camera.direction[1], &camera.direction[2],
                             &camera.rotation,     &camera.size[0],      &camera.size[1]};
        for (int k = 0; k < 9; ++k)
            *fields[k] = QString::fromLocal8Bit(values[k]).toDouble();
    }
    std::unique_ptr<QPixmap> picture(DisplayUtils::rayTrace(&database, object, &camera, 1));
    if (!picture->toImage().save(QString::fromLocal8Bit(out), "PNG")) {
        std::cerr << "cannot write " << out << std::endl;
        return 1;
    }
    return 0;
}

int fit(const char* path, const char* object, const char* out) {
    MainWindow window(nullptr);
    MainWindowAccess access(window);
    window.addViewMenu();
    window.loadDatabase(path);
    const QList<QListWidgetItem*> items =
        access.objectList()->findItems(QString::fromUtf8(object), Qt::MatchExactly);
    if (items.isEmpty()) {
        std::cerr << "no object '" << object << "' listed in " << path << std::endl;
        return 1;
    }
    access.objectList()->setCurrentItem(items[0]);
    if (!access.fitAction()->isEnabled()) {
        std::cerr << "Fit to Object is disabled for '" << object << "'" << std::endl;
        return 1;
    }
    access.fitAction()->trigger();
    if (!access.picture().toImage().save(QString::fromLocal8Bit(out), "PNG")) {
        std::cerr << "cannot write " << out << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The picture needs no screen; the layout is measured on the platform the viewer runs on.
    if (argc > 1 && (std::strcmp(argv[1], "render") == 0 || std::strcmp(argv[1], "fit") == 0))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setStyleSheet(splitterHandleStyle);
    if (argc == 4 && std::strcmp(argv[1], "layout") == 0)
        return layout(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "render") == 0)
        return render(argv[2], argv[3], argv[4], nullptr);
    if (argc == 14 && std::strcmp(argv[1], "render") == 0)
        return render(argv[2], argv[3], argv[4], argv + 5);
    if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) {
        std::cout << QApplication::clipboard()->text().toStdString() << std::endl;
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "fit") == 0)
        return fit(argv[2], argv[3], argv[4]);
    std::cerr << "usage: viewer_reference layout DB OBJECT | render DB OBJECT OUT.png [CAMERA] | "
                 "fit DB OBJECT OUT.png | clipboard"
              << std::endl;
    return 2;
}
