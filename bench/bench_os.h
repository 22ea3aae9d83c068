// The in-memory double as the benchmarks use it: standard output is a pipe
// whose reader takes every byte and keeps none, and the double's journal
// (a record for the tests) is not kept. With |keep_files| off, file writes
// are taken and dropped too, so that the double holds only what was put on
// its disk beforehand. The time spent inside the double's file and path
// calls is summed in os_seconds: it stands for the system's time, not
// Quillon's.
#ifndef QUILLON_BENCH_BENCH_OS_H_
#define QUILLON_BENCH_BENCH_OS_H_

#include <chrono>

#include "os/os_fake.h"

namespace quillon_bench {

class BenchOs : public quillon::FakeOs {
 public:
  explicit BenchOs(bool keep_files) : keep_files_(keep_files) {
    std_out = StdOut::kPipe;
  }

  bool WriteFile(quillon::Handle handle, const void* data, uint32_t size,
                 uint32_t* written) override {
    Timer t(this);
    if (handle == StdOutput() || !keep_files_) {
      console_bytes += size;
      *written = size;
      return true;
    }
    return FakeOs::WriteFile(handle, data, size, written);
  }
  quillon::Handle CreateFile(const std::string& name, uint32_t access,
                             uint32_t share, uint32_t disposition,
                             uint32_t attributes) override {
    Timer t(this);
    quillon::Handle h =
        FakeOs::CreateFile(name, access, share, disposition, attributes);
    journal.clear();
    return h;
  }
  bool DeleteFile(const std::string& name) override {
    Timer t(this);
    bool ok = FakeOs::DeleteFile(name);
    journal.clear();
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
    return FakeOs::Seek(file, offset, method, position);
  }
  bool ReadFile(quillon::Handle file, void* buffer, uint32_t size,
                uint32_t* read) override {
    Timer t(this);
    return FakeOs::ReadFile(file, buffer, size, read);
  }
  bool CloseHandle(quillon::Handle handle) override {
    Timer t(this);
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

  bool keep_files_;
};

}  // namespace quillon_bench

#endif  // QUILLON_BENCH_BENCH_OS_H_
