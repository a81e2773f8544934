/*
 * Turns standard error numbers into RuntimeError exceptions carrying their description, and checks
 * assignments to 16-bit integers.
 */
#include "runtime_error.h"

namespace platform {

[[noreturn]] void raiseStd(int number) {
    // A number without its own text, 7 say, keeps its number and gets this generic description.
    const char* text = "Application-defined or object-defined error";
    switch (number) {
    case ErrInvalidCall: text = "Invalid procedure call or argument"; break;
    case ErrOverflow: text = "Overflow"; break;
    case ErrSubscript: text = "Subscript out of range"; break;
    case ErrTypeMismatch: text = "Type mismatch"; break;
    case ErrInvalidPropertyValue: text = "Invalid property value"; break;
    default: break;
    }
    throw RuntimeError(number, text);
}

std::int16_t toInt16(long long v) {
    // 40000 raises error 6 (Overflow), while -32768 and 32767 pass unchanged.
    if (v < INT16_MIN || v > INT16_MAX) raiseStd(ErrOverflow);
    return static_cast<std::int16_t>(v);
}

}  // namespace platform
