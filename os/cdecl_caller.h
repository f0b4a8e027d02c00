// cCDECL: calls functions of a library loaded at run time by export name, with up to five
// pointer-sized arguments, and wraps callee-cleans routines for callers that clean up
// themselves. The two calling conventions only differ on 32-bit x86 Windows; elsewhere every
// call is a plain C call and WrapCallback hands back the routine itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "os/runtime_library.h"

namespace tarvix {

class cCDECL {
 public:
  // Error numbers raised (as RuntimeFault, source "cCDECL").
  static constexpr long kErrDllNotLoaded = static_cast<long>(0x80040000u);
  static constexpr long kErrFunctionNotFound = static_cast<long>(0x80040001u);
  static constexpr long kErrTooManyParameters = static_cast<long>(0x80040002u);
  static constexpr int kMaxParameters = 5;

  cCDECL();
  ~cCDECL();
  cCDECL(const cCDECL&) = delete;
  cCDECL& operator=(const cCDECL&) = delete;

  // The call entry point: calls the function resolved by the last CallFunc with the arguments
  // of the parameter block at nAddrParamBlock (count, then the slots). Internal; use CallFunc.
  intptr_t z_DO_NOT_CALL(intptr_t nAddrParamBlock);

  // Calls the export sFunction (exact, case-sensitive name) with the given arguments and returns
  // its result. Raises "DLL not loaded", "Failed to locate function: <name>" or
  // "Too many parameters" as RuntimeFault.
  intptr_t CallFunc(const std::string& sFunction, std::initializer_list<intptr_t> ParmLongs = {});
  // The same with the arguments given one by one; pointers are passed as their addresses.
  template <class... Args>
  intptr_t Call(const std::string& sFunction, Args... args) {
    return CallFunc(sFunction, {ToParm(args)...});
  }

  bool DllLoad(const std::string& sName);
  bool DllUnload();
  // System error code read right after the last CallFunc.
  uint32_t LastError() const { return lastError_; }
  // Address of an entry point that a caller-cleans caller may call with nParms arguments and
  // that forwards to the callee-cleans routine at nModFuncAddr. One entry point per object;
  // each call re-targets it. On 32-bit x86 Windows nParms must be 0..kMaxParameters and the
  // object must hold one of the fixed number of entry points (0 otherwise); elsewhere there is
  // one convention and the routine itself is returned.
  intptr_t WrapCallback(intptr_t nModFuncAddr, int32_t nParms);

  // How many times an export was looked up in the library (for tests of the name cache).
  int LookupCount() const { return lookupCount_; }

 private:
  template <class T>
  static intptr_t ToParm(T value) {
    if constexpr (std::is_null_pointer_v<T>) {
      return 0;
    } else if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<intptr_t>(value);
    } else {
      return static_cast<intptr_t>(value);
    }
  }

  struct ParamBlock {
    intptr_t count = 0;
    intptr_t slots[kMaxParameters] = {};
  };
  void* module_ = nullptr;
  bool newModule_ = false;
  std::string lastName_;
  void* lastAddress_ = nullptr;
  ParamBlock params_;
  uint32_t lastError_ = 0;
  int lookupCount_ = 0;
  int callbackSlot_ = -1;
};

}  // namespace tarvix
