// COM for the calls of one scope: joined (single-threaded apartment) when this thread has not done
// so yet, and left again at the end only when this scope joined it.
#pragma once

#include <objbase.h>

namespace tarvix::win32 {

class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

}  // namespace tarvix::win32
