// The in-memory double as the benchmarks use it: standard output is a pipe
// whose reader takes every byte and keeps none, and the double's journal
// (a record for the tests) is not kept. With |keep_files| off, file writes
// are taken and dropped too, so that the double holds only what was put on
// its disk beforehand.
#ifndef QUILLON_BENCH_BENCH_OS_H_
#define QUILLON_BENCH_BENCH_OS_H_

#include "os/os_fake.h"

namespace quillon_bench {

class BenchOs : public quillon::FakeOs {
 public:
  explicit BenchOs(bool keep_files) : keep_files_(keep_files) {
    std_out = StdOut::kPipe;
  }

  bool WriteFile(quillon::Handle handle, const void* data, uint32_t size,
                 uint32_t* written) override {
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
    quillon::Handle h =
        FakeOs::CreateFile(name, access, share, disposition, attributes);
    journal.clear();
    return h;
  }
  bool DeleteFile(const std::string& name) override {
    bool ok = FakeOs::DeleteFile(name);
    journal.clear();
    return ok;
  }

  unsigned long long console_bytes = 0;

 private:
  bool keep_files_;
};

}  // namespace quillon_bench

#endif  // QUILLON_BENCH_BENCH_OS_H_
