// Starts a program the way a front end would and reports what a Unix shell
// cannot see: the full 32-bit exit code and the CPU time the program used.
//
//   launch.exe [options] -- COMMAND
//   launch.exe [options] --command-file FILE
//
// COMMAND is everything after the first " -- ", handed to CreateProcessA as
// it stands. With --command-file the command line is the bytes of FILE, as
// they stand (no line end is stripped), so a test controls every byte.
// Options:
//   --no-stdout        start the program with no standard output at all
//                      (a null handle)
//   --invalid-stdout   start it with INVALID_HANDLE_VALUE as standard output
//   --detached         start it with DETACHED_PROCESS: no console, as a
//                      front end that shows the program's output itself
//   --output FILE      standard output and error go to FILE (made anew),
//                      where such a front end reads the program's progress
//   --error FILE       standard error goes to FILE (made anew) instead, as
//                      a front end that reads the two apart
//   --input FILE       standard input comes from FILE
//   --report FILE      where the report goes (default: standard error)
//   --cwd DIR          the program's current folder (default: the launcher's)
//   --hold-write FILE  hold FILE open for writing, letting others only read,
//                      from before the start until the program has ended
//   --terminate-after MS  end the program with TerminateProcess (exit code
//                      1), as a front end's Cancel does, MS ms after its
//                      start (or after --when-exists)
//   --ctrl-c-after MS  send Ctrl+C to the console (GenerateConsoleCtrlEvent
//                      to group 0: every process of the console) MS ms
//                      after the start (or after --when-exists); the
//                      launcher itself ignores it
//   --when-exists FILE the delay counts from when FILE exists
//   --hold-read FILE MARK  once the program has started, opens FILE (as
//                      soon as it can be opened) for reading, letting
//                      others only read, as a virus scanner or a
//                      cloud-sync client does, creates MARK, and holds FILE
//                      until the program has ended (or --release-after)
//   --release-after FILE MS  lets go of --hold-read's FILE MS ms after
//                      FILE exists
//   --env-file FILE    sets the environment variables of FILE's lines,
//                      "NAME=VALUE" each (split at the first '=' after the
//                      first byte, so "=D:=D:\Photos" gives D:'s current
//                      folder), in the ANSI code page, before the start
//   --inherit-file FILE VAR  opens FILE (created when absent) for appending
//                      with an inheritable handle, and sets the environment
//                      variable VAR to that handle's number in decimal, so
//                      that a program further down (the stand-in's
//                      STANDIN_WRITE_HANDLE) can write through a handle
//                      that is not a standard one
//   --system-message CODE  starts nothing: writes the system's text for the
//                      error CODE (FormatMessageA, from the system, inserts
//                      left in place), untrimmed, to standard output
// The report is "exit <code>\nuser_us <n>\nkernel_us <n>\nwall_us <n>\n".
// The launcher ends with the program's exit code, or with 255 when it
// cannot start it (or cannot read the command file or hold the file).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned long long Micros(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return v.QuadPart / 10;
}

bool ReadWhole(const std::string& name, std::string* bytes) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes->append(buffer, got);
  CloseHandle(h);
  return true;
}

BOOL WINAPI IgnoreControlEvent(DWORD) { return TRUE; }

// Waits until |name| exists (when given) and then |ms| more; false when the
// program ended first.
bool WaitForMoment(HANDLE process, const std::string& name, DWORD ms) {
  if (!name.empty()) {
    while (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES)
      if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return false;
  }
  return WaitForSingleObject(process, ms) != WAIT_OBJECT_0;
}

}  // namespace

int main(int argc, char** argv) {
  bool no_stdout = false, invalid_stdout = false, have_command = false;
  bool detached = false;
  std::string output_name, error_name, input_name;
  std::string report_name, command_file, cwd, hold_name, when_exists;
  std::string terminate_after, ctrl_c_after, env_file;
  std::string inherit_file, inherit_var, system_message;
  std::string hold_read, held_mark, release_when, release_after;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 < argc) *out = argv[++i];
    };
    if (a == "--") {
      have_command = true;
      break;
    } else if (a == "--no-stdout") {
      no_stdout = true;
    } else if (a == "--invalid-stdout") {
      invalid_stdout = true;
    } else if (a == "--detached") {
      detached = true;
    } else if (a == "--output") {
      value(&output_name);
    } else if (a == "--error") {
      value(&error_name);
    } else if (a == "--input") {
      value(&input_name);
    } else if (a == "--report") {
      value(&report_name);
    } else if (a == "--command-file") {
      value(&command_file);
    } else if (a == "--cwd") {
      value(&cwd);
    } else if (a == "--hold-write") {
      value(&hold_name);
    } else if (a == "--terminate-after") {
      value(&terminate_after);
    } else if (a == "--ctrl-c-after") {
      value(&ctrl_c_after);
    } else if (a == "--when-exists") {
      value(&when_exists);
    } else if (a == "--env-file") {
      value(&env_file);
    } else if (a == "--inherit-file") {
      value(&inherit_file);
      value(&inherit_var);
    } else if (a == "--hold-read") {
      value(&hold_read);
      value(&held_mark);
    } else if (a == "--release-after") {
      value(&release_when);
      value(&release_after);
    } else if (a == "--system-message") {
      value(&system_message);
    } else {
      fprintf(stderr, "launch: unknown option %s\n", a.c_str());
      return 255;
    }
  }

  if (!system_message.empty()) {
    char text[1024];
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        strtoul(system_message.c_str(), nullptr, 0), 0, text, sizeof(text),
        nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n, &written, nullptr);
    return n > 0 ? 0 : 255;
  }

  std::string command;
  if (!command_file.empty()) {
    if (!ReadWhole(command_file, &command)) {
      fprintf(stderr, "launch: cannot read %s (error %lu)\n",
              command_file.c_str(), GetLastError());
      return 255;
    }
  } else {
    std::string line = GetCommandLineA();
    size_t dashes = line.find(" -- ");
    if (!have_command || dashes == std::string::npos) {
      fprintf(stderr,
              "usage: launch.exe [options] -- COMMAND\n"
              "       launch.exe [options] --command-file FILE\n");
      return 255;
    }
    command = line.substr(dashes + 4);
  }

  std::string env;
  if (!env_file.empty() && !ReadWhole(env_file, &env)) {
    fprintf(stderr, "launch: cannot read %s (error %lu)\n", env_file.c_str(),
            GetLastError());
    return 255;
  }
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\n', at);
    if (end == std::string::npos) end = env.size();
    const std::string line = env.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=', 1);
    if (equals == std::string::npos) continue;
    SetEnvironmentVariableA(line.substr(0, equals).c_str(),
                            line.substr(equals + 1).c_str());
  }

  HANDLE held = INVALID_HANDLE_VALUE;
  if (!hold_name.empty()) {
    held = CreateFileA(hold_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "launch: cannot hold %s (error %lu)\n",
              hold_name.c_str(), GetLastError());
      return 255;
    }
  }

  // Left open until the launcher ends: the program may pass it on further.
  if (!inherit_file.empty()) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE h = CreateFileA(inherit_file.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || inherit_var.empty()) {
      fprintf(stderr, "launch: cannot open %s (error %lu)\n",
              inherit_file.c_str(), GetLastError());
      return 255;
    }
    SetEnvironmentVariableA(
        inherit_var.c_str(),
        std::to_string(reinterpret_cast<uintptr_t>(h)).c_str());
  }

  STARTUPINFOA start{};
  start.cb = sizeof(start);
  if (no_stdout || invalid_stdout) {
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = no_stdout ? nullptr : INVALID_HANDLE_VALUE;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  // The program's own standard handles, each inheritable; the launcher
  // keeps them open until the program has ended.
  HANDLE output = INVALID_HANDLE_VALUE, error = INVALID_HANDLE_VALUE,
         input = INVALID_HANDLE_VALUE;
  auto open = [](const std::string& name, bool write, HANDLE* h) {
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    *h = CreateFileA(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                     write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*h != INVALID_HANDLE_VALUE) return true;
    fprintf(stderr, "launch: cannot open %s (error %lu)\n", name.c_str(),
            GetLastError());
    return false;
  };
  if ((!output_name.empty() && !open(output_name, true, &output)) ||
      (!error_name.empty() && !open(error_name, true, &error)) ||
      (!input_name.empty() && !open(input_name, false, &input)))
    return 255;
  if (output != INVALID_HANDLE_VALUE || error != INVALID_HANDLE_VALUE ||
      input != INVALID_HANDLE_VALUE) {
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input != INVALID_HANDLE_VALUE
                          ? input : GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = output != INVALID_HANDLE_VALUE
                           ? output : GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = error != INVALID_HANDLE_VALUE ? error
                      : output != INVALID_HANDLE_VALUE
                          ? output : GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info{};
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  command.push_back('\0');
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE,
                      detached ? DETACHED_PROCESS : 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &start, &info)) {
    fprintf(stderr, "launch: cannot start (error %lu)\n", GetLastError());
    return 255;
  }
  if (!terminate_after.empty() &&
      WaitForMoment(info.hProcess, when_exists, atol(terminate_after.c_str())))
    TerminateProcess(info.hProcess, 1);
  if (!ctrl_c_after.empty()) {
    SetConsoleCtrlHandler(IgnoreControlEvent, TRUE);
    if (WaitForMoment(info.hProcess, when_exists, atol(ctrl_c_after.c_str())) &&
        !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
      fprintf(stderr, "launch: no Ctrl+C (error %lu)\n", GetLastError());
  }
  HANDLE read_hold = INVALID_HANDLE_VALUE;
  if (!hold_read.empty()) {
    // The program may create FILE sharing nothing: tried until it opens.
    for (;;) {
      read_hold = CreateFileA(hold_read.c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
      if (read_hold != INVALID_HANDLE_VALUE ||
          WaitForSingleObject(info.hProcess, 5) == WAIT_OBJECT_0)
        break;
    }
    if (read_hold != INVALID_HANDLE_VALUE) {
      CloseHandle(CreateFileA(held_mark.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!release_when.empty()) {
        WaitForMoment(info.hProcess, release_when, atol(release_after.c_str()));
        CloseHandle(read_hold);
        read_hold = INVALID_HANDLE_VALUE;
      }
    }
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  QueryPerformanceCounter(&t1);
  if (read_hold != INVALID_HANDLE_VALUE) CloseHandle(read_hold);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  for (HANDLE h : {output, error, input})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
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
