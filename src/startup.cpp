/*
 * Prepares the process, builds the application and then its one window, and hands control to Qt's
 * event loop until it exits.
 */
#include "startup.h"

#include "mainwindow.h"

#include <QApplication>

#include <csignal>

const char* const splitterHandleStyle =
    "QSplitter::handle {background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, "
    "stop:0 rgba(255, 255, 255, 0), stop:0.407273 rgba(200, 200, 200, 255), stop:0.4825 "
    "rgba(101, 104, 113, 235), stop:0.6 rgba(255, 255, 255, 0)); }";

int runViewer(int& argc, char** argv, const std::function<void(MainWindow&)>& onShown) {
    // A reader of the shading lines that goes away must not end the viewer in mid-render.
    std::signal(SIGPIPE, SIG_IGN);

    // Must exist before any widget is built, and outlives the window because locals are destroyed
    // in reverse order.
    QApplication application(argc, argv);
    application.setStyleSheet(splitterHandleStyle);
    MainWindow window(nullptr);
    window.addViewMenu();
    window.addInteractiveCamera();
    // Qt has already removed its own options here: "viewer -style fusion a.g" arrives with argc 4
    // and leaves 2, with a.g in argv[1].
    if (argc < 2)
        window.setWindowTitle("OSTREL-GUI");
    else
        window.loadDatabase(argv[1]);
    window.show();
    if (onShown)
        onShown(window);
    return application.exec();
}
