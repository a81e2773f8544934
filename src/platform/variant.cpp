/*
 * Turns the loosely typed value into a flag: numbers count as true when non-zero, and texts, with
 * spaces and tabs trimmed, must read "true" or "false" in any case or be a whole number text.
 * Anything else raises a type mismatch.
 */
#include "variant.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "runtime_error.h"

namespace platform {

namespace {
std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    // Blank text gives empty, which ends in the mismatch.
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}
}  // namespace

bool Variant::toBool() const {
    if (auto b = std::get_if<bool>(&v_)) return *b;
    if (auto i = std::get_if<long long>(&v_)) return *i != 0;
    if (auto d = std::get_if<double>(&v_)) return *d != 0.0;
    std::string s = trimmed(std::get<std::string>(v_));
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "true") return true;
    if (lower == "false") return false;
    if (!s.empty()) {
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        // The whole text must parse: "0.0" gives false, while "1x" stops at 'x' and raises.
        if (end && *end == '\0') return d != 0.0;
    }
    raiseStd(ErrTypeMismatch);
}

}  // namespace platform
