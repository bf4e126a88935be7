// Lets the viewer's tests reach the window's widgets and operations.
#pragma once

#include "mainwindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// Forwards each call to a member of the window it was built on, so tests can type into the form,
// trigger actions and read results without the window offering getters for them. It keeps a
// reference and no state of its own: the window must outlive it, and several accessors on one
// window see the same widgets. The database is handed out as the owning pointer itself, so a test
// can replace the object behind it.
struct MainWindowAccess {
    explicit MainWindowAccess(MainWindow& window) : w(window) {}

    MainWindow& w;

    std::unique_ptr<OSTREL::ConstDatabase>& database() { return w.database; }
    QListWidget* objectList() { return w.objectList; }
    QAction* openAction() { return w.openAction; }
    QAction* closeAction() { return w.closeAction; }
    QAction* quitAction() { return w.quitAction; }
    QLabel* imageLabel() { return w.imageLabel; }
    // The picture the label shows; null when it shows none.
    QPixmap picture() {
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
        // The overload that returns by value exists from Qt 5.15 on; before that the label gives a
        // pointer, null without a picture.
        return w.imageLabel->pixmap(Qt::ReturnByValue);
#else
        return w.imageLabel->pixmap() != nullptr ? *w.imageLabel->pixmap() : QPixmap();
#endif
    }
    QLineEdit* positionEdit(int k) {
        return w.positionEdits[k];
    }
    QLineEdit* directionEdit(int k) {
        return w.directionEdits[k];
    }
    QLineEdit* rotationEdit() {
        return w.rotationEdit;
    }
    QLineEdit* sizeEdit(int k) {
        return w.sizeEdits[k];
    }
    QLineEdit* pixelsPerRayEdit() {
        return w.pixelsPerRayEdit;
    }
    QPushButton* rayTraceButton() {
        return w.rayTraceButton;
    }
    Camera& camera() {
        return *w.camera;
    }
    // The View menu's actions; null until addViewMenu.
    QAction* fitAction() {
        return w.fitAction;
    }
    QAction* resetCameraAction() {
        return w.resetCameraAction;
    }
    QAction* savePictureAction() {
        return w.savePictureAction;
    }

    // The camera form in the order the window reads it.
    QList<QLineEdit*> cameraForm() {
        // Position, direction, rotation, then size: nine edits.
        return {w.positionEdits[0],  w.positionEdits[1],  w.positionEdits[2],
                w.directionEdits[0], w.directionEdits[1], w.directionEdits[2],
                w.rotationEdit,      w.sizeEdits[0],      w.sizeEdits[1]};
    }
    QStringList listedNames() {
        QStringList names;
        for (int k = 0; k < w.objectList->count(); ++k)
            names << w.objectList->item(k)->text();
        return names;
    }
};
