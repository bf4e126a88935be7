/*
 * Follows a drag on the target widget and passes it on through the handlers. A press picks orbit
 * or pan and stores the pointer position; each move reports the difference from that position and
 * then replaces it. Events used here return true and do not reach the widget, while a disabled
 * filter lets everything through.
 */
#include "picturedrag.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

PictureDrag::PictureDrag(QWidget* target, Handlers handlers)
    : QObject(target), target_(target), handlers_(std::move(handlers)) {
    target_->installEventFilter(this);
}

void PictureDrag::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A drag cut off by switching does not resume; moves are ignored until the next press.
    dragging_ = false;
    if (enabled)
        target_->setCursor(Qt::OpenHandCursor);
    else
        target_->unsetCursor();
}

bool PictureDrag::eventFilter(QObject* watched, QEvent* event) {
    if (!enabled_ || watched != target_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton)
            move_ = Move::Pan;
        else if (mouse->button() == Qt::LeftButton)
            move_ = (mouse->modifiers() & Qt::ShiftModifier) ? Move::Pan : Move::Orbit;
        else
            return false;
        dragging_ = true;
        last_ = mouse->pos();
        target_->setCursor(Qt::ClosedHandCursor);
        handlers_.start();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragging_)
            return false;
        const QPoint delta = mouse->pos() - last_;
        last_ = mouse->pos();
        if (!delta.isNull())
            handlers_.drag(move_, delta.x(), delta.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            return false;
        // On a release, buttons() holds those still down, so letting go of one of two held buttons
        // keeps the drag going.
        if ((static_cast<QMouseEvent*>(event)->buttons() & (Qt::LeftButton | Qt::MiddleButton)) ==
            0) {
            dragging_ = false;
            target_->setCursor(Qt::OpenHandCursor);
        }
        return true;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta == 0)
            return false;
        // Qt reports 120 for a usual wheel notch; a fine-grained device sending 60 gives half a
        // step.
        handlers_.wheel(delta / 120.0);
        return true;
    }
    default:
        return false;
    }
}
