// Opens a file dropped on a widget, through an event filter, so that the widget itself needs no
// event handlers of its own.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

class FileDrop : public QObject {
public:
    // Makes target accept drops and calls open with the local path of a dropped file, also when
    // it is dropped on a child that takes drops of its own (a line edit would otherwise type the
    // path); other drags are left to the children. Owned by target.
    FileDrop(QWidget* target, std::function<void(const QString&)> open);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    std::function<void(const QString&)> open_;
};
