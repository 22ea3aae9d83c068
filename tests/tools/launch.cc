// Starts a program the way a front end would and reports what a Unix shell
// cannot see: the full 32-bit exit code and the CPU time the program used.
//
//   launch.exe [--no-stdout | --invalid-stdout] [--report FILE] -- COMMAND
//
// COMMAND is everything after " -- ", handed to CreateProcessA as it stands.
// --no-stdout starts the program with no standard output at all (a null
// handle), --invalid-stdout with INVALID_HANDLE_VALUE. The report is
// "exit <code>\nuser_us <n>\nkernel_us <n>\nwall_us <n>\n", written to FILE
// or to standard error. The launcher ends with the program's exit code, or
// with 255 when it cannot start it.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

unsigned long long Micros(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return v.QuadPart / 10;
}

}  // namespace

int main() {
  std::string line = GetCommandLineA();
  size_t dashes = line.find(" -- ");
  if (dashes == std::string::npos) {
    fprintf(stderr, "usage: launch.exe [options] -- COMMAND\n");
    return 255;
  }
  std::string options = line.substr(0, dashes) + " ";
  std::string command = line.substr(dashes + 4);

  bool no_stdout = options.find(" --no-stdout ") != std::string::npos;
  bool invalid_stdout = options.find(" --invalid-stdout ") != std::string::npos;
  std::string report_name;
  size_t report = options.find(" --report ");
  if (report != std::string::npos) {
    size_t start = report + 10;
    report_name = options.substr(start, options.find(' ', start) - start);
  }

  STARTUPINFOA start{};
  start.cb = sizeof(start);
  if (no_stdout || invalid_stdout) {
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = no_stdout ? nullptr : INVALID_HANDLE_VALUE;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info{};
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &start, &info)) {
    fprintf(stderr, "launch: cannot start (error %lu)\n", GetLastError());
    return 255;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  QueryPerformanceCounter(&t1);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  FILETIME created, ended, kernel, user;
  GetProcessTimes(info.hProcess, &created, &ended, &kernel, &user);

  char text[256];
  snprintf(text, sizeof(text),
           "exit %lu\nuser_us %llu\nkernel_us %llu\nwall_us %llu\n", code,
           Micros(user), Micros(kernel),
           static_cast<unsigned long long>((t1.QuadPart - t0.QuadPart) *
                                           1000000 / freq.QuadPart));
  if (report_name.empty()) {
    fputs(text, stderr);
  } else {
    FILE* f = fopen(report_name.c_str(), "wb");
    if (f) {
      fputs(text, f);
      fclose(f);
    }
  }
  return static_cast<int>(code);
}
