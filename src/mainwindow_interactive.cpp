// The window's interactive camera: drags and the wheel on the picture move the camera form, and
// previews rendered in the background follow. Attached by addInteractiveCamera.
#include "mainwindow.h"

#include "cameramotion.h"
#include "objectnames.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>

#include <cmath>
#include <exception>
#include <thread>

void MainWindow::addInteractiveCamera() {
    if (interactiveAction != nullptr)
        return;
    if (viewMenu == nullptr)
        addViewMenu();
    interactiveAction = new QAction(tr("Interactive Camera"), this);
    interactiveAction->setCheckable(true);
    interactiveAction->setChecked(false);
    interactiveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(interactiveAction, &QAction::toggled, this, &MainWindow::setInteractive);
    viewMenu->addSeparator();
    viewMenu->addAction(interactiveAction);

    // A new current object or a typed camera is previewed too while the mode is on.
    connect(objectList, &QListWidget::currentItemChanged, this, &MainWindow::requestPreview);
    // Return or loss of focus emits editingFinished, setText does not, so writeExactCameraForm
    // sets off no request for each field it fills. The pixels-per-ray field is left out because a
    // preview pass picks its own block size.
    for (QLineEdit* edit :
         {positionEdits[0], positionEdits[1], positionEdits[2], directionEdits[0],
          directionEdits[1], directionEdits[2], rotationEdit, sizeEdits[0], sizeEdits[1]})
        connect(edit, &QLineEdit::editingFinished, this, &MainWindow::requestPreview);
}

void MainWindow::setInteractive(bool on) {
    if (!on) {
        if (pictureDrag != nullptr)
            pictureDrag->setEnabled(false);
        // Zeroes previewTicket as well, so showPreview drops a picture still waiting in the event
        // queue after the renderer has gone.
        stopPreviews();
        preview.reset();
        return;
    }
    if (pictureDrag == nullptr) {
        PictureDrag::Handlers handlers;
        handlers.start = [this] { startCameraDrag(); };
        handlers.drag = [this](PictureDrag::Move move, int dx, int dy) {
            dragCamera(move, dx, dy);
        };
        handlers.wheel = [this](double steps) { turnWheel(steps); };
        pictureDrag = new PictureDrag(imageLabel, std::move(handlers));
    }
    pictureDrag->setEnabled(true);
    if (preview == nullptr) {
        // hardware_concurrency may return 0 when the count is unknown; the renderer then works
        // with its coordinating thread alone.
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        try {
            // Delivered on a preview thread; shown on this one.
            preview = std::make_unique<PreviewRenderer>(
                cores, [this](std::uint64_t ticket, bool, const QImage& picture) {
                    // Must stay queued: stopPreviews blocks the window's thread until the render
                    // ends, so a delivery that waited for that thread would deadlock with it.
                    QMetaObject::invokeMethod(
                        this, [this, ticket, picture] { showPreview(ticket, picture); },
                        Qt::QueuedConnection);
                });
        } catch (const std::exception& e) {
            // No threads (or no memory for them): the mode stays off.
            pictureDrag->setEnabled(false);
            // Emits toggled and so runs setInteractive(false) from in here, which finds preview
            // still null and has no render to stop.
            interactiveAction->setChecked(false);
            QMessageBox::warning(this, tr("Interactive Camera"),
                                 tr("Cannot start the previews: %1.").arg(e.what()));
            return;
        }
    }
    requestPreview();
}

void MainWindow::requestPreview() {
    // The connections outlive the mode and resetCamera calls this regardless, so a request without
    // a renderer or a file is ignored.
    if (preview == nullptr || loadedPath.isEmpty())
        return;
    QListWidgetItem* item = objectList->currentItem();
    if (item == nullptr)
        return;
    PreviewRenderer::Request request;
    request.path = loadedPath.toStdString();
    request.generation = loadCount;
    request.object = ObjectNames::bytes(item).toStdString();
    // As the Raytrace button would read the form.
    updateCamera(&request.camera);
    // A quick delivery cannot overtake this assignment, because showPreview runs from the event
    // loop, after this function has returned.
    previewTicket = preview->request(std::move(request));
}

void MainWindow::showPreview(std::uint64_t ticket, const QImage& picture) {
    // The coarse and the full picture of one request share its ticket, so both pass. If picture 5
    // is still queued when request 6 is made, 5 is dropped.
    if (ticket == 0 || ticket != previewTicket)
        return;
    imageLabel->setPixmap(QPixmap::fromImage(picture));
    updateSaveAction();
}

void MainWindow::stopPreviews() {
    if (preview != nullptr)
        preview->cancel();
    previewTicket = 0;
}

void MainWindow::startCameraDrag() {
    Camera view;
    updateCamera(&view);
    // Starts inverted, lower bound above upper, and stays so without a current item, so pivot then
    // gets an empty box rather than a point at the origin.
    OSTREL::Vector3D lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    currentObjectBox(lo, hi);
    // Fixed until the next press, so the orbit steps of a drag turn about one point while the
    // camera moves.
    dragPivot = CameraMotion::pivot(view, lo, hi);
}

void MainWindow::dragCamera(PictureDrag::Move move, int dx, int dy) {
    Camera view;
    updateCamera(&view);
    if (move == PictureDrag::Move::Orbit)
        CameraMotion::orbit(view, dragPivot, dx, dy, PreviewRenderer::side);
    else
        CameraMotion::pan(view, dx, dy, PreviewRenderer::side);
    // The form is what holds the camera between moves: each step reads it, changes it and writes
    // it back, so rounded text would add up to drift over a long drag.
    writeExactCameraForm(view);
    requestPreview();
}

void MainWindow::turnWheel(double steps) {
    Camera view;
    updateCamera(&view);
    CameraMotion::zoom(view, steps);
    writeExactCameraForm(view);
    requestPreview();
}

void MainWindow::writeExactCameraForm(const Camera& view) {
    // Same order as the edits below; the loop pairs them by index alone.
    const double values[9] = {view.position[0],  view.position[1],  view.position[2],
                              view.direction[0], view.direction[1], view.direction[2],
                              view.rotation,     view.size[0],      view.size[1]};
    QLineEdit* const edits[9] = {positionEdits[0],  positionEdits[1],  positionEdits[2],
                                 directionEdits[0], directionEdits[1], directionEdits[2],
                                 rotationEdit,      sizeEdits[0],      sizeEdits[1]};
    for (int k = 0; k < 9; ++k) {
        edits[k]->setText(CameraMotion::exactText(values[k]));
        // The leading digits are the ones that tell.
        edits[k]->setCursorPosition(0);
    }
}
