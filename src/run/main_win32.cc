// Quillon.exe's entry point.
#include "os/os_win32.h"
#include "run/main_run.h"

int main() {
  quillon::Win32Os os;
  return quillon::Run(os);
}
