#pragma once
// The loosely typed value some properties take: a flag, a number or a text.

#include <string>
#include <variant>

namespace platform {

class Variant {
public:
    Variant(bool b) : v_(b) {}
    Variant(int i) : v_(static_cast<long long>(i)) {}
    Variant(long i) : v_(static_cast<long long>(i)) {}
    Variant(long long i) : v_(i) {}
    Variant(double d) : v_(d) {}
    Variant(const char* s) : v_(std::string(s)) {}
    Variant(std::string s) : v_(std::move(s)) {}

    // Conversion to a flag: numbers are True when non-zero; texts "True"/"False" in any case
    // or a number text. Anything else raises type mismatch.
    bool toBool() const;

private:
    std::variant<bool, long long, double, std::string> v_;
};

}  // namespace platform
