// Faults that a codec passes on to its caller instead of absorbing them.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvix {

// A run-time error with a number, a source and a description.
class RuntimeFault : public std::runtime_error {
 public:
  RuntimeFault(long number, std::string source, const std::string& description)
      : std::runtime_error(description), number_(number), source_(std::move(source)) {}
  long Number() const { return number_; }
  const std::string& Source() const { return source_; }

 private:
  long number_;
  std::string source_;
};

// Arithmetic overflow (error number 6), raised by the PNG chunk walk when the running end
// position no longer fits a signed 32-bit number.
class OverflowFault : public RuntimeFault {
 public:
  OverflowFault() : RuntimeFault(6, "cPNGparser", "Overflow") {}
};

}  // namespace tarvix
