// The double's console: standard output, what the console shows in its
// code pages, and the console control events with their time-outs.
#include "os/os_fake.h"

namespace quillon {

Handle FakeOs::StdOutput() {
  switch (std_out) {
    case StdOut::kNone: return kNullHandle;
    case StdOut::kInvalid: return kInvalidHandle;
    default: return kStdOutHandle;
  }
}

uint32_t FakeOs::FileType(Handle handle) {
  if (handle != kStdOutHandle) return win::FILE_TYPE_DISK;
  switch (std_out) {
    case StdOut::kChar: return win::FILE_TYPE_CHAR;
    case StdOut::kNul: return win::FILE_TYPE_CHAR;
    case StdOut::kPipe: return win::FILE_TYPE_PIPE;
    case StdOut::kDisk: return win::FILE_TYPE_DISK;
    default: return win::FILE_TYPE_UNKNOWN;
  }
}

bool FakeOs::IsConsole(Handle handle) {
  return handle == kStdOutHandle && std_out == StdOut::kChar;
}

namespace {

// Bytes 0x80-0xFF of the OEM code page 850, as Unicode.
const uint16_t kOem850[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF,
    0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9,
    0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x192, 0xE1, 0xED, 0xF3, 0xFA,
    0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0xC1, 0xC2, 0xC0, 0xA9, 0x2563,
    0x2551, 0x2557, 0x255D, 0xA2, 0xA5, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0xE3, 0xC3, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0xA4, 0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x131, 0xCD,
    0xCE, 0xCF, 0x2518, 0x250C, 0x2588, 0x2584, 0xA6, 0xCC, 0x2580, 0xD3,
    0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD,
    0xDD, 0xAF, 0xB4, 0xAD, 0xB1, 0x2017, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0,
    0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x25A0, 0xA0};

// Bytes 0x80-0x9F of the ANSI code page 1252, as Unicode (0xA0 on is
// Latin-1; the five unused bytes map to themselves, as Windows does).
const uint16_t kAnsi1252[32] = {
    0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
    0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

std::string Utf8(uint16_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// What a console shows of |bytes| read in code page 850 (|oem|) or 1252.
std::string Shown(const char* bytes, size_t size, bool oem) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    uint16_t c = b;
    if (b >= 0x80 && oem) c = kOem850[b - 0x80];
    if (b >= 0x80 && b < 0xA0 && !oem) c = kAnsi1252[b - 0x80];
    out += Utf8(c);
  }
  return out;
}

}  // namespace

bool FakeOs::ConsoleWrite(const char* bytes, uint32_t size, bool as_text) {
  if (Fails(Call::kConsoleWrite)) return false;
  if (console_write_error) return Fail(console_write_error);
  console.append(bytes, size);
  console_writes.emplace_back(bytes, size);
  journal.push_back("console " + console_writes.back());
  if (std_out == StdOut::kChar) screen += Shown(bytes, size, !as_text);
  return true;
}

bool FakeOs::WriteConsoleText(Handle console_handle, std::string_view text) {
  if (!IsConsole(console_handle)) return Fail(win::ERROR_INVALID_HANDLE);
  return ConsoleWrite(text.data(), static_cast<uint32_t>(text.size()), true);
}

bool FakeOs::AddControlHandler(ControlHandler handler) {
  if (Fails(Call::kAddControlHandler)) return false;
  control_handler = handler;
  return true;
}

void FakeOs::ControlEventAt(Call call, int nth, uint32_t event,
                            bool in_flight) {
  events_.push_back({call, calls(call) + nth, event, in_flight, false});
}

uint32_t FakeOs::TimeoutMs(uint32_t event) const {
  switch (event) {
    case win::CTRL_CLOSE_EVENT: return hung_app_timeout_ms;
    case win::CTRL_LOGOFF_EVENT: return wait_to_kill_timeout_ms;
    case win::CTRL_SHUTDOWN_EVENT:
      return service ? wait_to_kill_service_timeout_ms
                     : wait_to_kill_timeout_ms;
    default: return 0;  // Ctrl+C, Ctrl+Break
  }
}

bool FakeOs::DefaultHandlerEnds(uint32_t event) const {
  if (event == win::CTRL_LOGOFF_EVENT || event == win::CTRL_SHUTDOWN_EVENT)
    return !service;
  return true;
}

bool FakeOs::DeliverControlEvent(uint32_t event) {
  journal.push_back("event " + std::to_string(event));
  if (stitcher_default_handler) {
    for (size_t i = 0; i < started.size(); ++i) {
      Started& c = started[i];
      Settle(c);
      if (!c.ran || c.ended || c.detached || !DefaultHandlerEnds(event))
        continue;
      c.ended_by_own_handler = true;
      EndChild(i, win::STATUS_CONTROL_C_EXIT, false);
    }
  }
  if (ended_) return false;  // no thread of it left to call
  const uint64_t outer_deadline = deadline_us_;
  const uint32_t timeout = TimeoutMs(event);
  deadline_us_ = timeout == 0 ? 0 : clock_us + uint64_t{timeout} * 1000;
  const bool handled = control_handler && control_handler(event);
  CheckDeadline();  // it returned too late
  deadline_us_ = outer_deadline;
  if (after_handler) after_handler(event, handled);
  const bool closing = event == win::CTRL_CLOSE_EVENT ||
                       event == win::CTRL_LOGOFF_EVENT ||
                       event == win::CTRL_SHUTDOWN_EVENT;
  if (handled && closing && end_program_box && !ended_) {
    ++end_program_boxes;  // the user is asked; the process goes on
    journal.push_back("end program box");
    return handled;
  }
  if (handled && closing) EndProcess("its handler's TRUE");
  if (!handled && DefaultHandlerEnds(event)) EndProcess("the default handler");
  return handled;
}

void FakeOs::CheckDeadline() {
  if (deadline_us_ == 0 || clock_us < deadline_us_) return;
  if (!end_program_box) {
    EndProcess("the time-out");
    return;
  }
  deadline_us_ = 0;  // one box; the handler goes on meanwhile
  ++end_program_boxes;
  journal.push_back("end program box");
}

}  // namespace quillon
