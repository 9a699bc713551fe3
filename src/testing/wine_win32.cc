/*
 * Tells Wine from Windows by an export that only Wine's ntdll.dll has.
 */
#include "testing/wine_win32.h"

#include <windows.h>

namespace converter::testing {

bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace converter::testing
