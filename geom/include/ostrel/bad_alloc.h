// The library's out-of-memory exception.
#pragma once

#include <memory>
#include <new>
#include <string>

namespace OSTREL {

// Thrown when memory runs out; what() says what was being loaded or prepared.
class bad_alloc : public std::bad_alloc {
public:
    explicit bad_alloc(const std::string& what);
    const char* what() const noexcept override;

private:
    // Shared so that copying the exception cannot throw.
    std::shared_ptr<const std::string> message_;
};

} // namespace OSTREL
