// The in-memory double as the benchmarks use it: standard output is a pipe
// whose reader takes every byte and keeps none, and the double's journal
// (a record for the tests) is not kept. With |keep_files| off, what the run
// writes to files is kept outside the heap (malloc, which the peak-memory
// count does not see), so that the double's heap holds only what was put on
// its disk beforehand, and the run can still read back what it wrote. The
// time spent inside the double's file and path
// calls is summed in os_seconds: it stands for the system's time, not
// Quillon's.
#ifndef QUILLON_BENCH_BENCH_OS_H_
#define QUILLON_BENCH_BENCH_OS_H_

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "os/os_fake.h"

namespace quillon_bench {

class BenchOs : public quillon::FakeOs {
 public:
  explicit BenchOs(bool keep_files) : keep_files_(keep_files) {
    std_out = StdOut::kPipe;
  }
  ~BenchOs() override {
    for (auto& [key, file] : outside_) free(file.bytes);
  }

  bool WriteFile(quillon::Handle handle, const void* data, uint32_t size,
                 uint32_t* written) override {
    Timer t(this);
    if (handle == StdOutput()) {
      console_bytes += size;
      *written = size;
      return true;
    }
    if (Outside* file = OutsideOf(handle)) {
      uint64_t& at = positions_[handle];
      if (at + size > file->size) {
        file->bytes = static_cast<char*>(realloc(file->bytes, at + size));
        file->size = at + size;
      }
      memcpy(file->bytes + at, data, size);
      at += size;
      *written = size;
      return true;
    }
    return FakeOs::WriteFile(handle, data, size, written);
  }
  quillon::Handle CreateFile(const std::string& name, uint32_t access,
                             uint32_t share, uint32_t disposition,
                             uint32_t attributes) override {
    Timer t(this);
    const bool existed = Exists(name);
    quillon::Handle h =
        FakeOs::CreateFile(name, access, share, disposition, attributes);
    journal.clear();
    // Files that were on the disk beforehand (the script) stay the
    // double's; those the run makes live outside the heap.
    if (h != quillon::kInvalidHandle && !keep_files_ && !IsFolder(name) &&
        (!existed || outside_.count(name))) {
      Outside& file = outside_[name];
      if (disposition == quillon::win::CREATE_ALWAYS) file.size = 0;
      names_[h] = name;
      positions_[h] = 0;
    }
    return h;
  }
  bool DeleteFile(const std::string& name) override {
    Timer t(this);
    bool ok = FakeOs::DeleteFile(name);
    journal.clear();
    auto it = outside_.find(name);
    if (ok && it != outside_.end()) {
      free(it->second.bytes);
      outside_.erase(it);
    }
    return ok;
  }
  bool ModuleFileName(std::string* path) override {
    Timer t(this);
    return FakeOs::ModuleFileName(path);
  }
  bool FullPath(const std::string& path, std::string* full) override {
    Timer t(this);
    return FakeOs::FullPath(path, full);
  }
  bool Seek(quillon::Handle file, int64_t offset, uint32_t method,
            uint64_t* position) override {
    Timer t(this);
    if (Outside* f = OutsideOf(file)) {
      uint64_t& at = positions_[file];
      at = (method == quillon::win::FILE_END ? f->size : 0) + offset;
      *position = at;
      return true;
    }
    return FakeOs::Seek(file, offset, method, position);
  }
  bool ReadFile(quillon::Handle file, void* buffer, uint32_t size,
                uint32_t* read) override {
    Timer t(this);
    if (Outside* f = OutsideOf(file)) {
      uint64_t& at = positions_[file];
      uint64_t n = at < f->size ? f->size - at : 0;
      if (n > size) n = size;
      memcpy(buffer, f->bytes + at, n);
      at += n;
      *read = static_cast<uint32_t>(n);
      return true;
    }
    return FakeOs::ReadFile(file, buffer, size, read);
  }
  bool CloseHandle(quillon::Handle handle) override {
    Timer t(this);
    names_.erase(handle);
    positions_.erase(handle);
    return FakeOs::CloseHandle(handle);
  }
  bool FindFile(const std::string& name, uint32_t* attributes) override {
    Timer t(this);
    return FakeOs::FindFile(name, attributes);
  }

  unsigned long long console_bytes = 0;
  double os_seconds = 0;

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    explicit Timer(BenchOs* os) : os_(os), start_(Clock::now()) {}
    ~Timer() {
      os_->os_seconds +=
          std::chrono::duration<double>(Clock::now() - start_).count();
    }
    BenchOs* os_;
    Clock::time_point start_;
  };

  // A file's bytes in malloc'd memory, which the peak-memory count skips.
  struct Outside {
    char* bytes = nullptr;
    uint64_t size = 0;
  };
  Outside* OutsideOf(quillon::Handle h) {
    auto name = names_.find(h);
    return name == names_.end() ? nullptr : &outside_[name->second];
  }

  bool keep_files_;
  std::map<std::string, Outside> outside_;
  std::map<quillon::Handle, std::string> names_;
  std::map<quillon::Handle, uint64_t> positions_;
};

}  // namespace quillon_bench

#endif  // QUILLON_BENCH_BENCH_OS_H_
