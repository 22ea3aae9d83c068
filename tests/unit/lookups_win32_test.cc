// The real seam on Windows XP and Server 2003, under Wine: what those lack
// is looked up at run time, and each fallback must give what the call it
// stands in for gives. Wine has every function whatever Windows it
// reports, so a test takes the fallbacks by hand (XpOs), and its oracle is
// the call XP lacks, which Wine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os_win32.h"

// After the seam, whose constants have the system's names.
#include <windows.h>
#undef CreateProcess

namespace quillon {
namespace {

// Windows XP and Server 2003: none of Vista's calls, no thread error mode.
class XpOs : public Win32Os {
 public:
  XpOs() {
    vista_calls_ = false;
    thread_error_mode_ = false;
  }
};

int Sign(int n) { return (n > 0) - (n < 0); }

// One character of the ANSI code page, as its bytes and in UTF-16.
struct Character {
  std::string bytes;
  std::wstring wide;
};

// Every character of the ANSI code page: each byte that is one, and each
// lead byte with each byte that makes a character with it.
std::vector<Character> CodePageCharacters() {
  std::vector<Character> all;
  auto add = [&all](const std::string& bytes) {
    wchar_t wide[4];
    const int n =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                            static_cast<int>(bytes.size()), wide, 4);
    if (n > 0) all.push_back({bytes, std::wstring(wide, n)});
  };
  for (int lead = 1; lead < 256; ++lead) {
    if (!IsDBCSLeadByte(static_cast<BYTE>(lead))) {
      add(std::string(1, static_cast<char>(lead)));
      continue;
    }
    for (int trail = 1; trail < 256; ++trail)
      add({static_cast<char>(lead), static_cast<char>(trail)});
  }
  return all;
}

int SystemCompare(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

int XpCompare(const std::wstring& a, const std::wstring& b) {
  return CompareOrdinalIgnoringCaseXp(a.data(), static_cast<int>(a.size()),
                                      b.data(), static_cast<int>(b.size()));
}

// XP's comparison (LCMapStringW's upper case by the file system's rules,
// then code unit by code unit) against CompareStringOrdinal's ignore-case
// ([MS-UCODEREF] "CompareStringOrdinal Algorithm": each string in upper
// case, then compared ordinally), over every character of the ANSI code
// page: sorted by the system's comparison, each character and the next
// compare the same way by both, so both give the same order and the same
// characters equal. Then drive letters and share names through the seam,
// XP's way against the system's: each equal pair of the code page in a
// share's name, and every letter in a drive. The windows preset runs it in
// code page 1252, win32_tests.cp932 in 932 (Japanese Windows).
TEST(Win32OsXp, ComparesNamesAsCompareStringOrdinalDoes) {
  std::vector<Character> all = CodePageCharacters();
  ASSERT_GT(all.size(), 200u);
  std::stable_sort(all.begin(), all.end(),
                   [](const Character& a, const Character& b) {
                     return SystemCompare(a.wide, b.wide) < 0;
                   });
  std::vector<std::pair<std::string, std::string>> equal_pairs;
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    const int system = SystemCompare(all[i].wide, all[i + 1].wide);
    ASSERT_EQ(Sign(XpCompare(all[i].wide, all[i + 1].wide)), Sign(system))
        << "code page " << GetACP() << ", U+" << std::hex
        << static_cast<unsigned>(all[i].wide[0]) << " and U+"
        << static_cast<unsigned>(all[i + 1].wide[0]);
    if (system == 0) equal_pairs.emplace_back(all[i].bytes, all[i + 1].bytes);
  }
  std::printf("code page %u: %zu characters, %zu pairs equal apart from case\n",
              GetACP(), all.size(), equal_pairs.size());
  ASSERT_GE(equal_pairs.size(), 26u);  // at least the ASCII letters

  Win32Os system;
  XpOs xp;
  struct Names {
    std::string a, b;
  };
  std::vector<Names> names;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    names.push_back({std::string(1, letter) + ":",
                     std::string(1, static_cast<char>(letter + 32)) + ":"});
    names.push_back({std::string(1, letter) + ":", "B:"});
  }
  for (const auto& [a, b] : equal_pairs) {
    names.push_back({"\\\\Srv" + a + "\\Sh" + a + "re", "\\\\SRV" + b +
                                                            "\\sH" + b +
                                                            "RE"});
    names.push_back({"\\\\srv\\" + a, "\\\\srv\\" + b + b});
  }
  names.push_back({"\\\\Server\\Share", "\\\\SERVER\\share"});
  names.push_back({"Strasse", "Stra\xDF" "e"});  // a language's rule only
  for (const Names& n : names) {
    const bool expected = system.EqualIgnoringCase(n.a, n.b);
    EXPECT_EQ(xp.EqualIgnoringCase(n.a, n.b), expected)
        << n.a << " and " << n.b;
  }
  EXPECT_TRUE(xp.EqualIgnoringCase("", ""));
  EXPECT_TRUE(xp.EqualIgnoringCase("\\\\Server\\Share", "\\\\SERVER\\share"));
}

TEST(Win32OsXp, TheClockMovesOnWithASleep) {
  XpOs os;
  const uint64_t before = os.TickCount();
  os.Sleep(50);
  const uint64_t after = os.TickCount();
  // GetTickCount's count, made 64 bits wide: it never goes back, and
  // moves in whole timer ticks (about 16 ms).
  EXPECT_GE(after - before, 30u);
  EXPECT_LT(after - before, 60000u);
}

// Without the extended start-up (XP and Server 2003 lack it), no process is
// created inside a job: the call fails, and nothing is started.
TEST(Win32OsXp, CreatesNothingInsideAJob) {
  XpOs os;
  EXPECT_FALSE(os.CreatesInJob());
  Handle job = kNullHandle, process = kNullHandle, thread = kNullHandle;
  ASSERT_TRUE(os.CreateKillOnCloseJob(&job));
  EXPECT_FALSE(os.CreateProcess("cmd /c exit 6", SW_HIDE, kInvalidHandle,
                                kInvalidHandle, kInvalidHandle, job, &process,
                                &thread));
  EXPECT_EQ(os.LastError(), static_cast<uint32_t>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(process, kNullHandle);
  os.CloseHandle(job);
}

// Started with kReportJobList set, the test program ends at once with 11
// when the seam creates processes inside a job, 10 when not, as the
// Windows that Wine reports to it (set per program under AppDefaults)
// says of itself.
const char kReportJobList[] = "QUILLON_TEST_REPORT_JOB_LIST";
const bool job_list_reported = [] {
  const char* report = std::getenv(kReportJobList);
  if (!report || !*report) return false;
  Win32Os os;
  std::_Exit(os.CreatesInJob() ? 11 : 10);
}();

// Wine's setting of the Windows it reports to one program, taken back at
// the end.
class ReportedWindows {
 public:
  explicit ReportedWindows(const std::wstring& program)
      : key_(L"Software\\Wine\\AppDefaults\\" + program) {}
  ~ReportedWindows() { RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str()); }
  ReportedWindows(const ReportedWindows&) = delete;
  ReportedWindows& operator=(const ReportedWindows&) = delete;
  bool Set(const std::wstring& version) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
      return false;
    const LONG set = RegSetValueExW(
        key, L"Version", 0, REG_SZ,
        reinterpret_cast<const BYTE*>(version.c_str()),
        static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == 0;
  }

 private:
  std::wstring key_;
};

// The stitcher is created inside Quillon's job only where Windows says it
// is Windows 10 or later: PROC_THREAD_ATTRIBUTE_JOB_LIST "is not supported
// until Windows 10 and Windows Server 2016" ("UpdateProcThreadAttribute"),
// and Windows reports its version through VerifyVersionInfo ("Version
// Helper functions"; from 8.1 on only to a program whose manifest names it,
// as this program's does). Wine has the attribute whatever it reports:
// each version is asked of a probe that Wine tells it is that Windows.
TEST(Win32Os, CreatesInsideAJobOnlyOnWindows10AndLater) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::wstring path(self, n);
  const std::wstring program = path.substr(path.find_last_of(L'\\') + 1);
  ReportedWindows reported(program);
  const struct {
    const wchar_t* wine_name;
    bool job_list;
  } versions[] = {
      {L"winxp", false}, {L"winxp64", false}, {L"win2003", false},
      {L"vista", false}, {L"win7", false},    {L"win8", false},
      {L"win81", false}, {L"win10", true},
  };
  _putenv_s(kReportJobList, "1");
  for (const auto& v : versions) {
    SCOPED_TRACE(std::string(v.wine_name, v.wine_name + wcslen(v.wine_name)));
    ASSERT_TRUE(reported.Set(v.wine_name));
    STARTUPINFOW start{};
    start.cb = sizeof(start);
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + path + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE,
                               0, nullptr, nullptr, &start, &info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(code, v.job_list ? 11u : 10u);
  }
  _putenv_s(kReportJobList, "");
}

}  // namespace
}  // namespace quillon
