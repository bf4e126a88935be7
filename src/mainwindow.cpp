/*
 * Builds the main window and carries a database from the file dialog to a ray-traced picture.
 * Loading fills the object list, a click names the object on the button, a double click shows its
 * bounding box, and the button traces the list's current item. One database handle serves loading,
 * measuring and tracing, and the methods that do these call stopPreviews() before they touch it.
 * The camera's values live in the line edits between traces: rayTrace() reads them back into the
 * camera each time.
 */
#include "mainwindow.h"

#include "dbio.h"
#include "objectnames.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>
#include <iostream>
#include <vector>

// The order matters: initUI() creates the edits that updateCameraSettings() fills, and the camera
// must exist before its values are read. That last call replaces the "0" the edits start with by
// the camera's defaults, such as 100 for the first position value.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags()) {
    database = std::make_unique<OSTREL::ConstDatabase>();
    initMenu();
    initUI();
    resize(1280, 720);
    camera = std::make_unique<Camera>();
    updateCameraSettings();
}

void MainWindow::initMenu() {
    openAction = new QAction(tr("Open Database"), this);
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, this, &MainWindow::openFileDialog);

    closeAction = new QAction(tr("Close Database"), this);
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &MainWindow::closeDatabase);
    // Hidden until setInterfaceVisible(true) runs after a successful load.
    closeAction->setVisible(false);

    quitAction = new QAction(tr("Quit"), this);
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, &MainWindow::quit);

    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(openAction);
    fileMenu->addSeparator();
    fileMenu->addAction(closeAction);
    fileMenu->addSeparator();
    fileMenu->addAction(quitAction);
}

namespace {

// A row of the settings pane: its label keeps its natural size, the edits share the rest.
QHBoxLayout* makeRow(QWidget* owner, const QString& text, QLineEdit** edits, int count,
                     const char* initial) {
    // The layout has no parent yet; addLayout() in initUI() takes it over, while the label and
    // edits belong to owner. The new edits are handed back through the edits array, so a single
    // pointer such as &rotationEdit serves as an array when count is 1.
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(owner);
    for (int k = 0; k < count; ++k) {
        edits[k] = new QLineEdit(owner);
        edits[k]->setText(QString::fromLatin1(initial));
    }
    label->setText(text);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(label);
    for (int k = 0; k < count; ++k)
        row->addWidget(edits[k]);
    return row;
}

} // namespace

void MainWindow::initUI() {
    objectList = new QListWidget(this);
    objectList->setCurrentRow(0);
    connect(objectList, &QListWidget::itemDoubleClicked, this, &MainWindow::onObjectDoubleClicked);
    connect(objectList, &QListWidget::itemClicked, this, &MainWindow::onObjectClicked);

    rayTraceButton = new QPushButton(this);
    rayTraceButton->setText(tr("Raytrace"));
    connect(rayTraceButton, &QAbstractButton::clicked, this, &MainWindow::rayTraceSelectedListItem);

    auto* objectsHeading = new QLabel("<h3>" + tr("Objects") + "</h3>", this);

    auto* picturePane = new QWidget(this);
    auto* pictureLayout = new QHBoxLayout(picturePane);
    imageLabel = new QLabel(this);
    pictureLayout->addStretch(0);
    pictureLayout->addWidget(imageLabel);
    pictureLayout->addStretch(0);
    picturePane->setStyleSheet("background-color: #44000000");
    imageLabel->setStyleSheet("background-color: none;");

    auto* splitter = new QSplitter(this);

    auto* objectsPane = new QWidget(this);
    auto* objectsLayout = new QVBoxLayout(objectsPane);
    objectsLayout->addWidget(objectsHeading);
    objectsLayout->addSpacing(10);
    objectsLayout->addWidget(objectList);

    QHBoxLayout* positionRow = makeRow(this, tr("Position"), positionEdits, 3, "0");
    QHBoxLayout* directionRow = makeRow(this, tr("Direction"), directionEdits, 3, "0");
    QHBoxLayout* rotationRow = makeRow(this, tr("Rotation"), &rotationEdit, 1, "0");
    QHBoxLayout* sizeRow = makeRow(this, tr("Size"), sizeEdits, 2, "0");
    QHBoxLayout* pixelsRow =
        makeRow(this, tr("Pixels/ray (less=clearer)"), &pixelsPerRayEdit, 1, "1");

    auto* cameraHeading = new QLabel("<h3>" + tr("Camera settings") + "</h3>", this);
    auto* raytraceHeading = new QLabel("<h3>" + tr("Raytrace settings") + "</h3>", this);

    auto* settingsPane = new QWidget(this);
    auto* settingsLayout = new QVBoxLayout(settingsPane);
    settingsLayout->addWidget(cameraHeading);
    settingsLayout->addSpacing(10);
    settingsLayout->addLayout(positionRow, 0);
    settingsLayout->addLayout(directionRow, 0);
    settingsLayout->addLayout(rotationRow, 0);
    settingsLayout->addLayout(sizeRow, 0);
    settingsLayout->addSpacing(20);
    settingsLayout->addWidget(raytraceHeading);
    settingsLayout->addSpacing(10);
    settingsLayout->addLayout(pixelsRow, 0);
    settingsLayout->addWidget(rayTraceButton);
    settingsLayout->addSpacing(10);
    settingsLayout->addStretch(1);

    splitter->setOrientation(Qt::Horizontal);
    splitter->addWidget(objectsPane);
    splitter->addWidget(picturePane);
    splitter->addWidget(settingsPane);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 1);
    // The settings pane may be resized only between 175 and 300 pixels; the picture pane has no
    // such limit.
    settingsPane->setMaximumWidth(300);
    settingsPane->setMinimumWidth(175);
    // Replaces the whole policy, stretch included: the objects pane keeps its natural width.
    objectsPane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCentralWidget(splitter);
}

void MainWindow::updateCamera(Camera* target) {
    for (int k = 0; k < 3; ++k)
        target->position[k] = positionEdits[k]->text().toDouble();
    for (int k = 0; k < 3; ++k)
        target->direction[k] = directionEdits[k]->text().toDouble();
    target->rotation = rotationEdit->text().toDouble();
    for (int k = 0; k < 2; ++k)
        target->size[k] = sizeEdits[k]->text().toDouble();
}

void MainWindow::updateCamera() {
    updateCamera(camera.get());
}

void MainWindow::updateCameraSettings(const Camera* source) {
    // Six significant digits are shown, so 0.123456789 appears as 0.123457. Since rayTrace() takes
    // the camera from these texts, the traced view is the one shown.
    for (int k = 0; k < 3; ++k)
        positionEdits[k]->setText(QString::number(source->position[k], 'g', 6));
    for (int k = 0; k < 3; ++k)
        directionEdits[k]->setText(QString::number(source->direction[k], 'g', 6));
    rotationEdit->setText(QString::number(source->rotation, 'g', 6));
    for (int k = 0; k < 2; ++k)
        sizeEdits[k]->setText(QString::number(source->size[k], 'g', 6));
}

void MainWindow::updateCameraSettings() {
    updateCameraSettings(camera.get());
}

void MainWindow::openFileDialog() {
    stopPreviews();
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    const QStringList filters{"OSTREL Database Files (*.g)", "All files (*)"};
    dialog.setNameFilters(filters);
    // This mode also accepts a name that does not exist; loadDatabase() then deals with the failed
    // load.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Cancelling returns before closeDatabase(), so the current database and its list stay as they
    // are.
    if (dialog.exec() == 0)
        return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return;
    // The file system's own encoding of the name, which is what the library opens.
    const QByteArray path = QFile::encodeName(files.first());
    // The old list has to be emptied first, because loading appends to it. path owns the bytes
    // that loadDatabase() gets a pointer to, so it must live until that call returns.
    closeDatabase();
    loadDatabase(path.constData());
}

void MainWindow::closeDatabase() {
    stopPreviews();
    setDatabaseName(nullptr);
    setInterfaceVisible(false);
}

void MainWindow::loadDatabase(const char* path) {
    stopPreviews();
    // On failure the title, the list and loadCount are left alone; only the stored path is
    // cleared.
    if (DatabaseUtils::openDatabase(database.get(), path) != 0) {
        loadedPath.clear();
        return;
    }
    loadedPath = path;
    // Counts successful loads only, so the value differs after each one, even when the same path
    // is loaded again.
    ++loadCount;
    setDatabaseName(database->Title());
    loadTopLevelObjects();
    setInterfaceVisible(true);
}

void MainWindow::setDatabaseName(const char* name) {
    // A null name gives the bare program name, as after closing; a title of "Box" gives "Box -
    // OSTREL-GUI". The parts are joined as bytes and converted to text in one go.
    QByteArray title = name != nullptr ? QByteArray(name) + " - OSTREL-GUI" : "OSTREL-GUI";
    setWindowTitle(ObjectNames::literalTitle(ObjectNames::text(title)));
}

void MainWindow::setInterfaceVisible(bool visible) {
    closeAction->setVisible(visible);
    // Showing does not fill the list: loadTopLevelObjects() has to do that, and hiding is what
    // empties it.
    if (!visible)
        objectList->clear();
}

void MainWindow::loadTopLevelObjects() {
    OSTREL::ConstDatabase::TopObjectIterator it = database->FirstTopObject();
    // Holds the library's pointers, not copies, so the names must stay valid until the second loop
    // has made the items.
    std::vector<const char*> names;
    while (it.Good()) {
        names.push_back(it.Name());
        ++it;
    }
    for (const char* name : names) {
        // Leaves out the object named exactly "_GLOBAL"; the comparison is case-sensitive.
        if (std::strcmp(name, "_GLOBAL") != 0)
            objectList->addItem(ObjectNames::makeItem(name));
    }
}

void MainWindow::onObjectClicked(QListWidgetItem* item) {
    // Doubled so that an '&' in the name reads as itself rather than marking a shortcut.
    QString name = item->text();
    name.replace('&', "&&");
    // Only the caption changes here. The trace takes the list's current item when the button is
    // pressed, not the name in this text.
    rayTraceButton->setText(tr("Raytrace") + " \"" + name + "\"");
}

void MainWindow::onObjectDoubleClicked(QListWidgetItem* item) {
    const QString name = item->text();
    // The text is for display, while the library is given the item's bytes. Both are copied out
    // first, so nothing below needs the item any more.
    const QByteArray bytes = ObjectNames::bytes(item);
    stopPreviews();
    OSTREL::Vector3D lo;
    OSTREL::Vector3D hi;
    try {
        // The bounding box covers whatever is selected, so earlier selections are dropped before
        // this object is added. The object stays selected afterwards.
        database->UnSelectAll();
        database->Select(bytes.constData());
        lo = database->BoundingBoxMinima();
        hi = database->BoundingBoxMaxima();
    } catch (const OSTREL::bad_alloc& e) {
        std::cerr << "Out of memory in: " << e.what() << std::endl;
        return;
    }
    const QString title = ObjectNames::literalTitle(QString("Object \"%1\"").arg(name));
    const QString text = QString("BoundingBoxMinima: (%1, %2, %3)").arg(lo.x).arg(lo.y).arg(lo.z) +
                         "\n" +
                         QString("BoundingBoxMaxima: (%1, %2, %3)").arg(hi.x).arg(hi.y).arg(hi.z);
    QMessageBox box(this);
    box.setWindowTitle(title);
    box.setText(text);
    box.exec();
}

void MainWindow::rayTraceSelectedListItem() {
    QListWidgetItem* item = objectList->currentItem();
    // With no current item, as in an empty list, the button does nothing.
    if (item == nullptr)
        return;
    const QByteArray name = ObjectNames::bytes(item);
    rayTrace(name.constData());
}

void MainWindow::rayTrace(const char* name) {
    stopPreviews();
    updateCamera();
    // Text that is not a whole number gives 0, for which the tracer returns an all-black picture.
    const int pixelsPerRay = pixelsPerRayEdit->text().toInt();
    std::unique_ptr<QPixmap> picture;
    try {
        // The tracer returns a new pixmap that the caller must delete, so the unique_ptr takes it
        // at once. If memory runs out, the label keeps its previous picture.
        picture.reset(DisplayUtils::rayTrace(database.get(), name, camera.get(), pixelsPerRay));
    } catch (const OSTREL::bad_alloc& e) {
        std::cerr << "Out of memory in: " << e.what() << std::endl;
        return;
    }
    // The label keeps its own copy, so the pixmap can be freed when this method ends.
    imageLabel->setPixmap(*picture);
}

void MainWindow::quit() {
    QCoreApplication::quit();
}
