// The viewer's start-up with a look at the window once it is shown: prints what it sees, then
// ends the way PROBE_END says (quit: the Quit action; close: closing the window; render: renders
// the first object at 1 pixel per ray, then quits). The offscreen platform binds no key to Quit;
// the end-to-end test presses it under X.
#include "startup.h"
#include "window_access.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    // Started from a test whose process ignores SIGPIPE, which children inherit: put back the
    // default a shell gives, so that the viewer's own handling is what counts.
    std::signal(SIGPIPE, SIG_DFL);
    const QByteArray end = qgetenv("PROBE_END");
    return runViewer(argc, argv, [end](MainWindow& w) {
        QTimer::singleShot(0, &w, [&w, end] {
            MainWindowAccess a(w);
            QStringList menu;
            for (QAction* action : w.menuBar()->actions().value(0)->menu()->actions()) {
                if (action->isVisible() && !action->isSeparator())
                    menu << action->text();
            }
            std::cerr << "title=" << w.windowTitle().toStdString() << '\n'
                      << "objects=" << a.listedNames().join('|').toStdString() << '\n'
                      << "menu=" << menu.join('|').toStdString() << '\n'
                      << "shown=" << w.isVisible() << '\n'
                      << "style=" << qApp->styleSheet().toStdString() << std::endl;
            if (end == "close") {
                w.close();
            } else if (end == "render") {
                a.objectList()->setCurrentRow(0);
                a.rayTraceButton()->click();
                std::cerr << "rendered" << std::endl;
                a.quitAction()->trigger();
            } else {
                a.quitAction()->trigger();
            }
        });
    });
}
