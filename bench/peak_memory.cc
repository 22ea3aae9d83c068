// Peak memory of a whole run on a script of many images, against the
// script's size. Every heap allocation of the process is counted, from the
// start of the run to its end; the script already lies on the double's disk
// then, so the figure is what Quillon itself holds: the bytes read, the
// lines, the fixed copy's content, the messages.
//
//   peak_memory [IMAGES]   (default 100000)
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_script.h"
#include "bench_os.h"
#include "run/main_run.h"

namespace {

std::atomic<long long> live{0}, peak{0};

void* Take(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  long long now = live += static_cast<long long>(malloc_usable_size(p));
  long long old = peak.load();
  while (now > old && !peak.compare_exchange_weak(old, now)) {
  }
  return p;
}

void Give(void* p) {
  if (!p) return;
  live -= static_cast<long long>(malloc_usable_size(p));
  free(p);
}

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

void* operator new(size_t size) { return Take(size); }
void* operator new[](size_t size) { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }

int main(int argc, char** argv) {
  const int images = argc > 1 ? atoi(argv[1]) : 100000;
  // The double's disk keeps only the script: what the run writes is taken
  // and dropped, so the heap holds only what Quillon holds.
  quillon_bench::BenchOs os(/*keep_files=*/false);
  os.command_line = "Quillon.exe -o C:\\out\\pano.tif C:\\work\\pano.txt";
  os.AddFolder("C:\\Stitch Tools");
  os.AddFolder("D:\\shots\\row 0");
  size_t size = 0;
  {
    std::string script = quillon_bench::MakeScript(images);
    size = script.size();
    os.AddFile("C:\\work\\pano.txt", script);
  }
  const long long before = live.load();
  const long rss_before = MaxRssKb();
  peak = before;

  int code = quillon::Run(os);

  const long long run_peak = peak.load() - before;
  const long long target = 3 * static_cast<long long>(size) + (4 << 20);
  if (code != 0 || os.started.size() != 1) {
    fprintf(stderr, "the run failed (exit code %d)\n", code);
    return 1;
  }
  printf("images            %d\n", images);
  printf("script_bytes      %zu\n", size);
  printf("run_peak_heap     %lld\n", run_peak);
  printf("peak_over_size    %.2f\n", static_cast<double>(run_peak) / size);
  printf("target_bytes      %lld   (3 x size + 4 MiB)\n", target);
  printf("within_target     %s\n", run_peak <= target ? "yes" : "NO");
  printf("process_max_rss_kb %ld (before the run: %ld; includes the double's"
         " copy of the script)\n", MaxRssKb(), rss_before);
  printf("leaked_after_run  %lld\n", live.load() - before);
  return 0;
}
