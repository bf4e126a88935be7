// OSTREL::bad_alloc, in the lowest layer that throws it: the format's loader and writer.
#include <ostrel/bad_alloc.h>

namespace OSTREL {

bad_alloc::bad_alloc(const std::string& what)
    : message_(std::make_shared<const std::string>("out of memory while " + what)) {}

const char* bad_alloc::what() const noexcept {
    return message_->c_str();
}

} // namespace OSTREL
