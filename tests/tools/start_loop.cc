// Starts one command line many times, one start after another, and counts
// how each start went: the system refused to create the process (by error
// code), or the program ran and ended (by exit code). It measures how often
// Wine refuses to start a process at all.
//
//   start_loop.exe COUNT COMMAND-FILE
//
// The command line is the bytes of COMMAND-FILE, as they stand. Each
// refused start is reported on standard output as it happens
// ("refused <start> error <code>"), and every 1,000 starts a line says how
// far it got ("after <n> starts: <n> refused"); at the end come the counts:
//   starts <n>
//   refused <n>           (then "refused_error <code> <n>" per code)
//   ended <n>             (then "exit <code> <n>" per exit code)
//   seconds <wall time>
// The programs started get no standard output (NUL), so their own lines do
// not flood the report; their standard error is the loop's, where Wine's
// own messages about a failed start appear (when WINEDEBUG lets them).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: start_loop.exe COUNT COMMAND-FILE\n");
    return 255;
  }
  long count = atol(argv[1]);
  HANDLE file = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "start_loop: cannot read %s (error %lu)\n", argv[2],
            GetLastError());
    return 255;
  }
  std::string command;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    command.append(buffer, got);
  CloseHandle(file);

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE null_out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA start{};
  start.cb = sizeof(start);
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = null_out;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);

  std::map<DWORD, long> refused, exits;
  long refused_total = 0, ended = 0;
  DWORD t0 = GetTickCount();
  for (long i = 1; i <= count; ++i) {
    std::string line = command;
    line.push_back('\0');
    PROCESS_INFORMATION info{};
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &start, &info)) {
      WaitForSingleObject(info.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(info.hProcess, &code);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      ++exits[code];
      ++ended;
    } else {
      DWORD error = GetLastError();
      ++refused[error];
      ++refused_total;
      printf("refused %ld error %lu\n", i, error);
    }
    if (i % 1000 == 0)
      printf("after %ld starts: %ld refused, %.0f s\n", i, refused_total,
             (GetTickCount() - t0) / 1000.0);
    fflush(stdout);
  }
  printf("starts %ld\nrefused %ld\n", count, refused_total);
  for (const auto& r : refused)
    printf("refused_error %lu %ld\n", r.first, r.second);
  printf("ended %ld\n", ended);
  for (const auto& e : exits) printf("exit %lu %ld\n", e.first, e.second);
  printf("seconds %.1f\n", (GetTickCount() - t0) / 1000.0);
  return 0;
}
