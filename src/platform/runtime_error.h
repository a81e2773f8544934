#pragma once
// Numbered run-time errors, the way the controllers' program and its component report
// failures: a number that callers test, and a description that is shown.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    int number() const noexcept { return number_; }
    std::string description() const { return what(); }

private:
    int number_;
};

// Standard error numbers of the language run time.
enum StdError : int {
    ErrInvalidCall = 5,
    ErrOverflow = 6,
    ErrSubscript = 9,
    ErrTypeMismatch = 13,
    ErrInvalidPropertyValue = 380,
};

[[noreturn]] void raiseStd(int number);

// 16-bit flags as stored: True = -1, False = 0.
using VBBool = std::int16_t;
constexpr VBBool VB_TRUE = -1;
constexpr VBBool VB_FALSE = 0;
inline VBBool toVB(bool b) { return b ? VB_TRUE : VB_FALSE; }

// Assignment to a 16-bit integer: raises overflow outside its range.
std::int16_t toInt16(long long v);

}  // namespace platform
