// cCDECL: calls by export name through the run-time library helpers of os/runtime_library.h.
//
// Calls are made through typed function pointers chosen by the argument count, so no machine
// code is written at run time. The two calling conventions only differ on 32-bit x86 Windows:
// there the calls are explicitly __cdecl, and WrapCallback hands out one of a fixed pool of
// compiled cdecl entry points that forward to a __stdcall routine. Everywhere else a routine's
// own address is already callable by anyone.
#include "os/cdecl_caller.h"

#include "os/runtime_fault.h"

#if defined(_WIN32) && defined(__i386__)
#include <array>
#include <mutex>
#include <utility>
#define TARVIX_CDECL __cdecl
#else
#define TARVIX_CDECL
#endif

namespace tarvix {

namespace {

// A library function taking `Args` pointer-sized integers, called the caller-cleans way.
template <class... Args>
using Fn = intptr_t(TARVIX_CDECL*)(Args...);

}  // namespace

// ---- Callback entry points (32-bit x86 Windows only) --------------------------------------

#if defined(_WIN32) && defined(__i386__)
namespace {

constexpr int kCallbackSlots = 16;

struct CallbackTarget {
  intptr_t routine = 0;
  int32_t parms = 0;
  bool taken = false;
};

CallbackTarget g_callbackTargets[kCallbackSlots];
std::mutex g_callbackMutex;

template <class... Args>
using StdcallFn = intptr_t(__stdcall*)(Args...);

// Passes exactly `parms` arguments on, so the routine removes what it expects to remove.
intptr_t ForwardToStdcall(const CallbackTarget& target, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                          intptr_t e) {
  void* const routine = reinterpret_cast<void*>(target.routine);
  switch (target.parms) {
    case 0: return reinterpret_cast<StdcallFn<>>(routine)();
    case 1: return reinterpret_cast<StdcallFn<intptr_t>>(routine)(a);
    case 2: return reinterpret_cast<StdcallFn<intptr_t, intptr_t>>(routine)(a, b);
    case 3: return reinterpret_cast<StdcallFn<intptr_t, intptr_t, intptr_t>>(routine)(a, b, c);
    case 4: return reinterpret_cast<StdcallFn<intptr_t, intptr_t, intptr_t, intptr_t>>(routine)(a, b, c, d);
    case 5:
      return reinterpret_cast<StdcallFn<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t>>(routine)(a, b, c, d, e);
    default: return 0;
  }
}

// One compiled entry point per slot. It is called with `parms` (at most five) arguments; the
// caller cleans its own stack under cdecl, so the trailing parameters that were not passed are
// never forwarded and nothing is removed twice.
template <int Slot>
intptr_t __cdecl CallbackThunk(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  return ForwardToStdcall(g_callbackTargets[Slot], a, b, c, d, e);
}

using ThunkFn = intptr_t(__cdecl*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

template <int... Slots>
constexpr std::array<ThunkFn, sizeof...(Slots)> MakeThunks(std::integer_sequence<int, Slots...>) {
  return {&CallbackThunk<Slots>...};
}

constexpr std::array<ThunkFn, kCallbackSlots> kThunks = MakeThunks(std::make_integer_sequence<int, kCallbackSlots>{});

int TakeCallbackSlot() {
  std::lock_guard<std::mutex> lock(g_callbackMutex);
  for (int slot = 0; slot < kCallbackSlots; ++slot) {
    if (!g_callbackTargets[slot].taken) {
      g_callbackTargets[slot] = CallbackTarget{0, 0, true};
      return slot;
    }
  }
  return -1;
}

void ReleaseCallbackSlot(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(g_callbackMutex);
  g_callbackTargets[slot] = CallbackTarget{};
}

}  // namespace
#endif

// ---- cCDECL -------------------------------------------------------------------------------

cCDECL::cCDECL() {
#if defined(_WIN32) && defined(__i386__)
  callbackSlot_ = TakeCallbackSlot();
#endif
}

cCDECL::~cCDECL() {
  // The library stays loaded: only DllUnload frees it.
#if defined(_WIN32) && defined(__i386__)
  ReleaseCallbackSlot(callbackSlot_);
#endif
}

intptr_t cCDECL::z_DO_NOT_CALL(intptr_t nAddrParamBlock) {
  const auto* block = reinterpret_cast<const ParamBlock*>(nAddrParamBlock);
  void* const target = lastAddress_;
  if (block == nullptr || target == nullptr) return 0;
  const intptr_t* p = block->slots;
  switch (block->count) {
    case 0: return reinterpret_cast<Fn<>>(target)();
    case 1: return reinterpret_cast<Fn<intptr_t>>(target)(p[0]);
    case 2: return reinterpret_cast<Fn<intptr_t, intptr_t>>(target)(p[0], p[1]);
    case 3: return reinterpret_cast<Fn<intptr_t, intptr_t, intptr_t>>(target)(p[0], p[1], p[2]);
    case 4: return reinterpret_cast<Fn<intptr_t, intptr_t, intptr_t, intptr_t>>(target)(p[0], p[1], p[2], p[3]);
    case 5:
      return reinterpret_cast<Fn<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t>>(target)(p[0], p[1], p[2], p[3],
                                                                                            p[4]);
    default: return 0;
  }
}

intptr_t cCDECL::CallFunc(const std::string& sFunction, std::initializer_list<intptr_t> ParmLongs) {
  static const char* const kSource = "cCDECL";
  if (module_ == nullptr) throw RuntimeFault(kErrDllNotLoaded, kSource, "DLL not loaded");

  // The last export is reused while the name stays the same and no other library was loaded.
  if (newModule_ || sFunction != lastName_ || lastAddress_ == nullptr) {
    ++lookupCount_;
    void* const address = RuntimeLibrarySymbol(module_, sFunction);
    if (address == nullptr) {
      throw RuntimeFault(kErrFunctionNotFound, kSource, "Failed to locate function: " + sFunction);
    }
    lastName_ = sFunction;
    lastAddress_ = address;
    newModule_ = false;
  }

  if (ParmLongs.size() > static_cast<std::size_t>(kMaxParameters)) {
    throw RuntimeFault(kErrTooManyParameters, kSource, "Too many parameters");
  }
  params_ = ParamBlock{};
  params_.count = static_cast<intptr_t>(ParmLongs.size());
  std::size_t i = 0;
  for (const intptr_t value : ParmLongs) params_.slots[i++] = value;

  ClearSystemError();
  const intptr_t result = z_DO_NOT_CALL(reinterpret_cast<intptr_t>(&params_));
  lastError_ = SystemError();
  return result;
}

bool cCDECL::DllLoad(const std::string& sName) {
  // A handle held before is overwritten without being freed, as the callers expect.
  module_ = LoadRuntimeLibrary(sName);
  if (module_ == nullptr) return false;
  newModule_ = true;
  return true;
}

bool cCDECL::DllUnload() {
  if (module_ == nullptr) return false;
  const bool freed = FreeRuntimeLibrary(module_);
  module_ = nullptr;
  lastAddress_ = nullptr;
  lastName_.clear();
  return freed;
}

intptr_t cCDECL::WrapCallback(intptr_t nModFuncAddr, int32_t nParms) {
#if defined(_WIN32) && defined(__i386__)
  if (callbackSlot_ < 0 || nParms < 0 || nParms > kMaxParameters) return 0;
  {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_callbackTargets[callbackSlot_].routine = nModFuncAddr;
    g_callbackTargets[callbackSlot_].parms = nParms;
  }
  return reinterpret_cast<intptr_t>(kThunks[static_cast<std::size_t>(callbackSlot_)]);
#else
  static_cast<void>(nParms);
  return nModFuncAddr;
#endif
}

}  // namespace tarvix
