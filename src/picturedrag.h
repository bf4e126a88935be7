// Turns drags and wheel turns on a widget into camera moves, through an event filter, so that
// the widget needs no event handlers of its own.
#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;

class PictureDrag : public QObject {
public:
    enum class Move { Orbit, Pan };

    struct Handlers {
        // A button went down: the start of a drag.
        std::function<void()> start;
        // The pointer moved by (dx, dy) pixels, x to the right and y down, since the last call.
        std::function<void(Move, int dx, int dy)> drag;
        // The wheel turned by steps notches, positive away from the user.
        std::function<void(double steps)> wheel;
    };

    // Watches target while enabled: the left button orbits, the middle button or Shift with
    // the left one pans. Owned by target.
    PictureDrag(QWidget* target, Handlers handlers);

    void setEnabled(bool enabled);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    Handlers handlers_;
    bool enabled_ = false;
    bool dragging_ = false;
    Move move_ = Move::Orbit;
    QPoint last_;
};
