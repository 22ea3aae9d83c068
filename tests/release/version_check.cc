// Reads the version information and the application manifest back from a
// built Quillon.exe, through the system's own calls, and checks them:
//
//   version_check.exe <path of Quillon.exe>
//
// It prints what it found and ends with 0 when everything is as it must be,
// with 1 (each fault named on standard error) otherwise, and with 2 when it
// cannot read the file at all. The expected version is CMake's, built in.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifndef QUILLON_VERSION
#error "QUILLON_VERSION must be defined (CMake's project version)"
#endif

namespace {

int faults = 0;

void Fault(const std::string& text) {
  fprintf(stderr, "FAULT: %s\n", text.c_str());
  ++faults;
}

void Expect(bool ok, const std::string& text) {
  if (!ok) Fault(text);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// "1.2.3" as the four 16-bit parts of a fixed version, the last one 0.
bool ParseVersion(const char* text, DWORD* ms, DWORD* ls) {
  unsigned major = 0, minor = 0, patch = 0;
  if (sscanf(text, "%u.%u.%u", &major, &minor, &patch) != 3) return false;
  *ms = (major << 16) | minor;
  *ls = patch << 16;
  return true;
}

std::string FixedText(DWORD ms, DWORD ls) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%lu.%lu.%lu.%lu", ms >> 16, ms & 0xFFFF,
           ls >> 16, ls & 0xFFFF);
  return buffer;
}

void CheckVersionInfo(const std::string& exe) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
  if (size == 0) {
    Fault("no version information (error " + std::to_string(GetLastError()) +
          ")");
    return;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(exe.c_str(), 0, size, data.data())) {
    Fault("GetFileVersionInfoA failed");
    return;
  }

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed),
                      &length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    Fault("no fixed version information");
    return;
  }
  DWORD ms = 0, ls = 0;
  ParseVersion(QUILLON_VERSION, &ms, &ls);
  std::string file_version =
      FixedText(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  std::string product_version =
      FixedText(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  printf("file version (fixed): %s\n", file_version.c_str());
  printf("product version (fixed): %s\n", product_version.c_str());
  Expect(fixed->dwSignature == 0xFEEF04BD, "bad signature of the fixed part");
  Expect(file_version == FixedText(ms, ls),
         "file version " + file_version + ", expected " + FixedText(ms, ls));
  Expect(product_version == FixedText(ms, ls), "product version " +
                                                   product_version +
                                                   ", expected " +
                                                   FixedText(ms, ls));
  Expect(fixed->dwFileType == VFT_APP, "file type is not an application");
  Expect((fixed->dwFileFlags & fixed->dwFileFlagsMask) == 0,
         "flagged as debug, pre-release, patched or special build");

  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    Fault("no translation table");
    return;
  }
  char block[64];
  snprintf(block, sizeof(block), "\\StringFileInfo\\%04x%04x\\",
           translation->language, translation->code_page);

  auto value = [&](const char* name) -> std::string {
    char* text = nullptr;
    UINT chars = 0;
    std::string key = std::string(block) + name;
    if (!VerQueryValueA(data.data(), key.c_str(),
                        reinterpret_cast<void**>(&text), &chars) ||
        !text)
      return std::string();
    return std::string(text, strnlen(text, chars));
  };
  struct {
    const char* name;
    std::string expected;  // empty: any text but the empty one
  } strings[] = {
      {"FileDescription", ""},
      {"FileVersion", QUILLON_VERSION},
      {"ProductVersion", QUILLON_VERSION},
      {"ProductName", "Quillon"},
      {"InternalName", "Quillon"},
      {"OriginalFilename", "Quillon.exe"},
      {"LegalCopyright", ""},
  };
  for (const auto& s : strings) {
    std::string got = value(s.name);
    printf("%s: %s\n", s.name, Quoted(got).c_str());
    if (s.expected.empty())
      Expect(!got.empty(), std::string(s.name) + " is missing");
    else
      Expect(got == s.expected, std::string(s.name) + " is " + Quoted(got) +
                                    ", expected " + Quoted(s.expected));
  }
  Expect(value("LegalCopyright").find("The Quillon authors") !=
             std::string::npos,
         "LegalCopyright does not name The Quillon authors");
}

BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

const struct {
  const char* name;
  GUID id;
} kSupportedOs[] = {
    {"Windows Vista", {0xe2011457, 0x1546, 0x43c5,
                       {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}}},
    {"Windows 7", {0x35138b9a, 0x5d96, 0x4fbd,
                   {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
    {"Windows 8", {0x4a2f28e3, 0x53b9, 0x4441,
                   {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
    {"Windows 8.1", {0x1f676c76, 0x80e1, 0x4239,
                     {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
    {"Windows 10 and 11", {0x8e0f7a12, 0xbfb3, 0x4fe8,
                           {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
};

// The processor the manifest must name for |exe| ("Assembly manifests",
// processorArchitecture): x86 for an i386 program, amd64 for an x86-64
// one, as the file's header says; empty when it says neither.
std::string ProcessorOf(const std::string& exe) {
  FILE* f = fopen(exe.c_str(), "rb");
  if (!f) return std::string();
  unsigned char head[4096] = {};
  const size_t n = fread(head, 1, sizeof(head), f);
  fclose(f);
  if (n < 0x40) return std::string();
  const size_t pe = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 |
                    static_cast<size_t>(head[0x3F]) << 24;
  if (pe + 6 > n || memcmp(head + pe, "PE\0\0", 4) != 0) return std::string();
  const unsigned machine = head[pe + 4] | head[pe + 5] << 8;
  if (machine == IMAGE_FILE_MACHINE_I386) return "x86";
  if (machine == IMAGE_FILE_MACHINE_AMD64) return "amd64";
  return std::string();
}

// The identity the manifest must give (Microsoft's "Application
// manifests": assemblyIdentity with type, name and version is required,
// and Windows XP holds to it): CMake's version in four parts, and the
// exe's processor.
std::string ExpectedIdentity(const std::string& processor, bool quoted) {
  const char* q = quoted ? "\"" : "";
  return std::string("Quillon,processorArchitecture=") + q + processor + q +
         ",type=" + q + "win32" + q + ",version=" + q + QUILLON_VERSION +
         ".0" + q;
}

// The manifest's text, as the file holds it.
void CheckManifestText(const std::string& exe) {
  HMODULE module = LoadLibraryExA(
      exe.c_str(), nullptr,
      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    Fault("cannot load the file's resources (error " +
          std::to_string(GetLastError()) + ")");
    return;
  }
  int manifests = 0;
  EnumResourceNamesA(module, MAKEINTRESOURCEA(24), CountName,
                     reinterpret_cast<LONG_PTR>(&manifests));
  Expect(manifests == 1,
         "expected one manifest, found " + std::to_string(manifests));
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded))
                             : nullptr;
  if (!bytes) {
    Fault("no manifest with id 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID)");
    FreeLibrary(module);
    return;
  }
  std::string text(bytes, SizeofResource(module, found));
  FreeLibrary(module);
  printf("manifest: %zu bytes\n", text.size());
  Expect(text.find("level=\"asInvoker\"") != std::string::npos,
         "the manifest does not say asInvoker");
  // The program reads and writes names in the system's ANSI code page.
  Expect(text.find("activeCodePage>") == std::string::npos,
         "the manifest changes the process's code page");
  // One assemblyIdentity, before any other element, with its four
  // attributes; the same as the system reads (CheckManifestAsRead).
  const std::string processor = ProcessorOf(exe);
  Expect(!processor.empty(), "the file is neither an i386 nor an x86-64 "
                             "program");
  const size_t identity = text.find("<assemblyIdentity");
  Expect(identity != std::string::npos &&
             text.find("<assemblyIdentity", identity + 1) ==
                 std::string::npos,
         "the manifest has not exactly one assemblyIdentity");
  if (identity != std::string::npos) {
    const size_t end = text.find("/>", identity);
    const std::string element = text.substr(
        identity, end == std::string::npos ? std::string::npos
                                           : end - identity);
    printf("manifest identity: %s\n", element.c_str());
    for (const std::string& attribute :
         {std::string("type=\"win32\""), std::string("name=\"Quillon\""),
          "version=\"" + std::string(QUILLON_VERSION) + ".0\"",
          "processorArchitecture=\"" + processor + "\""}) {
      Expect(element.find(" " + attribute) != std::string::npos ||
                 element.find("\n" + attribute) != std::string::npos,
             "the manifest's assemblyIdentity does not say " + attribute);
    }
    const size_t first_element = text.find(
        "<", text.find('>', text.find("<assembly ")) + 1);
    size_t next = first_element;
    while (next != std::string::npos && text.compare(next, 4, "<!--") == 0)
      next = text.find("<", text.find("-->", next) + 3);
    Expect(next == identity,
           "the manifest's assemblyIdentity is not its first element");
  }
  for (const auto& os : kSupportedOs) {
    char id[40];
    snprintf(id, sizeof(id), "%08lx-%04x-%04x-%02x%02x-", os.id.Data1,
             os.id.Data2, os.id.Data3, os.id.Data4[0], os.id.Data4[1]);
    Expect(text.find(id) != std::string::npos,
           std::string("the manifest does not name ") + os.name);
  }
}

// The manifest as the system reads it when it starts the program: an
// activation context made from it, and what that context says.
void CheckManifestAsRead(const std::string& exe) {
  ACTCTXA context = {};
  context.cbSize = sizeof(context);
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = exe.c_str();
  context.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE handle = CreateActCtxA(&context);
  if (handle == INVALID_HANDLE_VALUE) {
    Fault("the system refuses the manifest (error " +
          std::to_string(GetLastError()) + ")");
    return;
  }

  // The identity as the system encodes it: the name, then the attributes
  // in the order of their names.
  {
    union {
      ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION info;
      char room[4096];
    } detail = {};
    DWORD index = 1;  // the application's own assembly
    SIZE_T size = 0;
    if (QueryActCtxW(0, handle, &index,
                     AssemblyDetailedInformationInActivationContext, &detail,
                     sizeof(detail), &size) &&
        detail.info.lpAssemblyEncodedAssemblyIdentity) {
      const std::wstring wide(
          detail.info.lpAssemblyEncodedAssemblyIdentity,
          detail.info.ulEncodedAssemblyIdentityLength / sizeof(wchar_t));
      const std::string read(wide.begin(), wide.end());  // ASCII
      printf("identity the system reads: %s\n", read.c_str());
      const std::string processor = ProcessorOf(exe);
      Expect(read == ExpectedIdentity(processor, true) ||
                 read == ExpectedIdentity(processor, false),
             "the system reads the identity " + read + ", expected " +
                 ExpectedIdentity(processor, true));
    } else {
      Fault("the system gives no identity of the application (error " +
            std::to_string(GetLastError()) + ")");
    }
  }

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  if (QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext,
                   &level, sizeof(level), nullptr)) {
    printf("run level: %s\n",
           level.RunLevel == ACTCTX_RUN_LEVEL_AS_INVOKER ? "asInvoker"
                                                          : "other");
    Expect(level.RunLevel == ACTCTX_RUN_LEVEL_AS_INVOKER,
           "the system reads a run level other than asInvoker: " +
               std::to_string(level.RunLevel));
    Expect(level.UiAccess == 0, "the manifest asks for UI access");
  } else {
    Fault("the system gives no run level (error " +
          std::to_string(GetLastError()) + ")");
  }

  // Two layouts of the answer exist: Windows 10's, whose elements also hold
  // MaxVersionTested (Wine's too), and the older one that mingw-w64's header
  // declares. The size of the answer tells them apart.
  struct Element {
    GUID id;
    DWORD type;
    ULONGLONG max_version_tested;
  };
  struct Answer {
    DWORD count;
    Element elements[32];
  } answer = {};
  SIZE_T size = 0;
  if (QueryActCtxW(0, handle, nullptr,
                   CompatibilityInformationInActivationContext, &answer,
                   sizeof(answer), &size)) {
    std::vector<std::pair<GUID, DWORD>> entries;
    const auto* older =
        reinterpret_cast<const ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION*>(
            &answer);
    if (size == offsetof(Answer, elements) + answer.count * sizeof(Element)) {
      for (DWORD i = 0; i < answer.count; ++i)
        entries.emplace_back(answer.elements[i].id, answer.elements[i].type);
    } else if (size == sizeof(DWORD) + answer.count *
                                           sizeof(COMPATIBILITY_CONTEXT_ELEMENT)) {
      for (DWORD i = 0; i < answer.count; ++i)
        entries.emplace_back(older->Elements[i].Id, older->Elements[i].Type);
    } else {
      Fault("a compatibility list of an unknown layout (" +
            std::to_string(size) + " bytes)");
    }
    printf("supported OS entries the system reads: %zu\n", entries.size());
    for (const auto& os : kSupportedOs) {
      bool listed = false;
      for (const auto& entry : entries)
        listed |= entry.second == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS &&
                  IsEqualGUID(entry.first, os.id);
      Expect(listed, std::string("the system does not read ") + os.name +
                         " as supported");
    }
  } else {
    Fault("the system gives no compatibility list (error " +
          std::to_string(GetLastError()) + ")");
  }
  ReleaseActCtx(handle);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: version_check <path of Quillon.exe>\n");
    return 2;
  }
  // CMake and Unix shells hand over forward slashes; the resource loader
  // wants backslashes.
  std::string exe = argv[1];
  for (char& c : exe)
    if (c == '/') c = '\\';
  if (GetFileAttributesA(exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "cannot find %s (error %lu)\n", exe.c_str(),
            GetLastError());
    return 2;
  }
  printf("%s, expected version %s\n", exe.c_str(), QUILLON_VERSION);
  CheckVersionInfo(exe);
  CheckManifestText(exe);
  CheckManifestAsRead(exe);
  if (faults) {
    fprintf(stderr, "%d fault(s)\n", faults);
    return 1;
  }
  printf("version information and manifest as expected\n");
  return 0;
}
