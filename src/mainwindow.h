// The viewer's one window: the File menu, the object list, the picture and the camera form.
#pragma once

#include "displayutil.h"
#include "picturedrag.h"
#include "preview.h"

#include <ostrel/database.h>

#include <QMainWindow>

#include <cstdint>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent);

    // Opens the database at path and shows its title and objects; on failure the window is left
    // as it was and the reason is on standard error.
    void loadDatabase(const char* path);

    // Adds what goes beyond the window as built: the View menu (Fit to Object, Reset Camera, Save
    // Picture) and opening a file dropped on the window. Start-up calls it once; a window without
    // it is the window as built, and with it the File menu, the list, the form, the picture and
    // the output are unchanged while the new actions stay unused.
    void addViewMenu();

    // Adds View > Interactive Camera, off at start (and the View menu first if it is not there).
    // While it is off the window is unchanged: no thread, timer or lock exists before it is first
    // switched on, and switching it off stops and joins them. While it is on, drags and the wheel
    // on the picture move the camera form and previews of the current object follow in the
    // background; the Raytrace button renders the form's camera as ever.
    void addInteractiveCamera();

private:
    void initMenu();
    void initUI();

    // Camera form to camera, and camera to camera form.
    void updateCamera(Camera* camera);
    void updateCamera();
    void updateCameraSettings(const Camera* camera);
    void updateCameraSettings();

    void openFileDialog();
    void closeDatabase();
    void setDatabaseName(const char* name);
    void setInterfaceVisible(bool visible);
    void loadTopLevelObjects();

    void onObjectClicked(QListWidgetItem* item);
    void onObjectDoubleClicked(QListWidgetItem* item);
    void rayTraceSelectedListItem();
    void rayTrace(const char* name);

    void quit();

    // The View menu and dropped files.
    void fitToObject();
    void resetCamera();
    void savePicture();
    void openDroppedFile(const QString& path);
    void updateViewActions();
    void updateSaveAction();
    // The selection's box after selecting the current item alone; false without a current item
    // or when memory runs out (reported as the other actions do).
    bool currentObjectBox(OSTREL::Vector3D& lo, OSTREL::Vector3D& hi);

    // The interactive camera.
    void setInteractive(bool on);
    void requestPreview();
    void showPreview(std::uint64_t ticket, const QImage& picture);
    // Stops and waits for the previews in progress; shows none of them afterwards.
    void stopPreviews();
    void startCameraDrag();
    void dragCamera(PictureDrag::Move move, int dx, int dy);
    void turnWheel(double steps);
    // Writes every field of the camera form with the shortest text that reads back exactly.
    void writeExactCameraForm(const Camera& view);

    // The viewer's tests drive the window through its own widgets.
    friend struct MainWindowAccess;

    std::unique_ptr<OSTREL::ConstDatabase> database;
    QListWidget* objectList = nullptr;
    QAction* openAction = nullptr;
    QAction* closeAction = nullptr;
    QAction* quitAction = nullptr;
    QLabel* imageLabel = nullptr;
    QLineEdit* positionEdits[3] = {};
    QLineEdit* directionEdits[3] = {};
    QLineEdit* rotationEdit = nullptr;
    QLineEdit* sizeEdits[2] = {};
    QLineEdit* pixelsPerRayEdit = nullptr;
    QPushButton* rayTraceButton = nullptr;
    std::unique_ptr<Camera> camera;

    // Created by addViewMenu only.
    QAction* fitAction = nullptr;
    QAction* resetCameraAction = nullptr;
    QAction* savePictureAction = nullptr;
    QMenu* viewMenu = nullptr;

    // Created by addInteractiveCamera only; the previews only while the mode is on.
    QAction* interactiveAction = nullptr;
    PictureDrag* pictureDrag = nullptr;
    // The file the handle holds, and a count of the loads, for the previews' own handle.
    QByteArray loadedPath;
    std::uint64_t loadCount = 0;
    OSTREL::Vector3D dragPivot;
    std::uint64_t previewTicket = 0;
    // Last, so that its threads are joined before anything they deliver to goes.
    std::unique_ptr<PreviewRenderer> preview;
};
