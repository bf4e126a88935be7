// The window's View menu and its opening of dropped files: additions to the window as built,
// attached by addViewMenu.
#include "mainwindow.h"

#include "filedrop.h"
#include "framing.h"
#include "objectnames.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// The side of the viewer's square picture.
constexpr int pictureSide = 500;

// The fewest significant digits, from the form's usual 6, that give value back within
// tolerance: a framed object far from the origin must not be lost to a rounded position, and the
// form must still read plainly.
QString formText(double value, double tolerance) {
    for (int digits = 6; digits < 17; ++digits) {
        const QString text = QString::number(value, 'g', digits);
        if (std::fabs(text.toDouble() - value) <= tolerance)
            return text;
    }
    return QString::number(value, 'g', 17);
}

bool frameable(const OSTREL::Vector3D& lo, const OSTREL::Vector3D& hi) {
    return std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) &&
           std::isfinite(hi.x) && std::isfinite(hi.y) && std::isfinite(hi.z) && lo.x <= hi.x &&
           lo.y <= hi.y && lo.z <= hi.z;
}

QPixmap shownPicture(const QLabel* label) {
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return label->pixmap(Qt::ReturnByValue);
#else
    return label->pixmap() != nullptr ? *label->pixmap() : QPixmap();
#endif
}

} // namespace

void MainWindow::addViewMenu() {
    if (fitAction != nullptr)
        return;
    fitAction = new QAction(tr("Fit to Object"), this);
    fitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(fitAction, &QAction::triggered, this, &MainWindow::fitToObject);

    resetCameraAction = new QAction(tr("Reset Camera"), this);
    resetCameraAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(resetCameraAction, &QAction::triggered, this, &MainWindow::resetCamera);

    savePictureAction = new QAction(tr("Save Picture…"), this);
    savePictureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(savePictureAction, &QAction::triggered, this, &MainWindow::savePicture);

    viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addAction(fitAction);
    viewMenu->addAction(resetCameraAction);
    viewMenu->addSeparator();
    viewMenu->addAction(savePictureAction);

    // After the window's own connections, so that a render has put its picture in place first.
    connect(objectList, &QListWidget::currentItemChanged, this, &MainWindow::updateViewActions);
    connect(rayTraceButton, &QAbstractButton::clicked, this, &MainWindow::updateSaveAction);

    new FileDrop(this, [this](const QString& path) { openDroppedFile(path); });
    updateViewActions();
}

void MainWindow::updateViewActions() {
    if (fitAction == nullptr)
        return;
    OSTREL::Vector3D lo, hi;
    fitAction->setEnabled(currentObjectBox(lo, hi) && frameable(lo, hi));
    updateSaveAction();
}

void MainWindow::updateSaveAction() {
    if (savePictureAction != nullptr)
        savePictureAction->setEnabled(!shownPicture(imageLabel).isNull());
}

bool MainWindow::currentObjectBox(OSTREL::Vector3D& lo, OSTREL::Vector3D& hi) {
    QListWidgetItem* item = objectList->currentItem();
    if (item == nullptr)
        return false;
    const QByteArray name = ObjectNames::bytes(item);
    try {
        database->UnSelectAll();
        database->Select(name.constData());
        lo = database->BoundingBoxMinima();
        hi = database->BoundingBoxMaxima();
    } catch (const OSTREL::bad_alloc& e) {
        std::cerr << "Out of memory in: " << e.what() << std::endl;
        return false;
    }
    return true;
}

void MainWindow::fitToObject() {
    OSTREL::Vector3D lo, hi;
    if (!currentObjectBox(lo, hi))
        return;
    // The form's direction and rotation, as the next render reads them.
    Camera view;
    updateCamera(&view);
    try {
        Framing::frameBox(view, lo, hi, pictureSide, pictureSide);
    } catch (const Framing::FramingError& e) {
        QString reason;
        switch (e.problem()) {
        case Framing::Problem::Empty:
            reason = tr("the object is empty");
            break;
        case Framing::Problem::Unbounded:
            reason = tr("the object is unbounded");
            break;
        case Framing::Problem::Direction:
            reason = tr("the camera direction is zero or not a number");
            break;
        }
        QMessageBox::warning(this, tr("Fit to Object"),
                             tr("Cannot fit the view to \"%1\": %2.")
                                 .arg(objectList->currentItem()->text(), reason));
        return;
    }
    // Within a thousandth of a pixel.
    const double tolerance = std::max(view.size[0], view.size[1]) / pictureSide * 1e-3;
    for (int k = 0; k < 3; ++k)
        positionEdits[k]->setText(formText(view.position[k], tolerance));
    for (int k = 0; k < 2; ++k)
        sizeEdits[k]->setText(formText(view.size[k], tolerance));
    rayTraceSelectedListItem();
    updateSaveAction();
}

void MainWindow::resetCamera() {
    const Camera defaults;
    updateCameraSettings(&defaults);
    // Shown at once while the interactive camera is on.
    requestPreview();
}

void MainWindow::savePicture() {
    const QPixmap picture = shownPicture(imageLabel);
    if (picture.isNull())
        return;
    QFileDialog dialog(this, tr("Save Picture"), QString(), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {tr("PNG image (*.png)"), tr("JPEG image (*.jpg *.jpeg)"), tr("BMP image (*.bmp)")});
    dialog.setDefaultSuffix("png");
    // A name typed without an extension takes the one of the chosen type.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        const int star = filter.indexOf("(*.");
        dialog.setDefaultSuffix(filter.mid(star + 3).section(QRegularExpression("[ )]"), 0, 0));
    });
    if (dialog.exec() == 0 || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    QString reason;
    if (suffix != "png" && suffix != "jpg" && suffix != "jpeg" && suffix != "bmp") {
        reason = tr("the name must end in .png, .jpg, .jpeg or .bmp");
    } else {
        // Opaque: the picture has no alpha channel, so black stays black in every format.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
        QImageWriter writer(path, suffix);
        if (!writer.write(image))
            reason = writer.errorString();
    }
    if (!reason.isEmpty())
        QMessageBox::critical(this, tr("Save Picture"),
                              tr("Cannot save the picture as \"%1\": %2.").arg(path, reason));
}

void MainWindow::openDroppedFile(const QString& path) {
    // As File > Open does with the file it was given.
    const QByteArray bytes = QFile::encodeName(path);
    closeDatabase();
    loadDatabase(bytes.constData());
}
