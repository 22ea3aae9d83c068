// How long a copy lies unheld between its write and its hold: the calls
// the script pass makes (create with no sharing, one write, close, open
// for reading sharing reading), timed from the close until the hold's open
// has returned. Prints the median and the slowest of RUNS rounds.
//   x86_64-w64-mingw32-g++ -O2 -static bench/copy_gap.cc -o copy_gap.exe
//   wine copy_gap.exe [FOLDER] [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : ".";
  int runs = argc > 2 ? atoi(argv[2]) : 2000;
  std::string name = folder + "\\gap.txt.tmp.txt";
  std::string content(2000, 'o');
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> gaps;
  for (int i = 0; i < runs; ++i) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD wrote = 0;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &wrote,
              nullptr);
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    CloseHandle(h);
    HANDLE hold = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    QueryPerformanceCounter(&t1);
    if (hold == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(hold);
    gaps.push_back(1e6 * double(t1.QuadPart - t0.QuadPart) /
                   double(frequency.QuadPart));
  }
  DeleteFileA(name.c_str());
  std::sort(gaps.begin(), gaps.end());
  printf("close to hold, %d rounds: median %.1f us, 99th %.1f us, max %.1f us\n",
         runs, gaps[gaps.size() / 2], gaps[gaps.size() * 99 / 100],
         gaps.back());
  return 0;
}
