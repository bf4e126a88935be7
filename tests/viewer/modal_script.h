// Answers the modal dialogs that a test's action opens, one handler per dialog in the order they
// open. Each handler must end its dialog. Lives on the test's stack.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class ModalScript {
public:
    explicit ModalScript(std::vector<std::function<void(QWidget*)>> handlers)
        : handlers_(std::move(handlers)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == last_.data())
                return;
            last_ = modal;
            if (handled_ == handlers_.size()) {
                // An unexpected dialog: end it so that the test goes on and can fail.
                ++unexpected_;
                modal->close();
                return;
            }
            handlers_[handled_++](modal);
        });
        timer_.start();
    }
    std::size_t handled() const { return handled_; }
    int unexpected() const { return unexpected_; }

private:
    std::vector<std::function<void(QWidget*)>> handlers_;
    QTimer timer_;
    QPointer<QWidget> last_;
    std::size_t handled_ = 0;
    int unexpected_ = 0;
};
