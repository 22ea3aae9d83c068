// Generated stitcher scripts for the benchmarks: a header, then image lines
// like a front end writes them. Most images lie in row folders on D:, one in
// ten is relative to the script, one in ten lies on another drive.
#ifndef QUILLON_BENCH_BENCH_SCRIPT_H_
#define QUILLON_BENCH_BENCH_SCRIPT_H_

#include <cstdio>
#include <string>

namespace quillon_bench {

inline std::string ImageLine(int i) {
  char name[128];
  if (i % 10 == 3)
    snprintf(name, sizeof(name), "row %d\\img%05d.tif", i / 100, i);
  else if (i % 10 == 7)
    snprintf(name, sizeof(name), "E:\\more shots\\img%05d.tif", i);
  else
    snprintf(name, sizeof(name), "D:\\shots\\row %d\\img%05d.tif", i / 100, i);
  char line[256];
  snprintf(line, sizeof(line),
           "o w4000 h3000 f0 r0 p%d y%.1f v50 n\"%s\"\r\n", (i / 100) % 90,
           (i % 100) * 3.6, name);
  return line;
}

// A script of |images| image lines.
inline std::string MakeScript(int images) {
  std::string s =
      "# stitcher script\r\n"
      "p f2 w36000 h18000 v360 n\"TIFF_m c:LZW\"\r\n"
      "m g1 i0\r\n\r\n";
  s.reserve(s.size() + static_cast<size_t>(images) * 80);
  for (int i = 0; i < images; ++i) s += ImageLine(i);
  s += "\r\n# end\r\n";
  return s;
}

// How many image names the pass makes relative (and logs as "Fixed").
inline int FixedNames(int images) {
  int n = 0;
  for (int i = 0; i < images; ++i) n += i % 10 != 3 && i % 10 != 7;
  return n;
}

}  // namespace quillon_bench

#endif  // QUILLON_BENCH_BENCH_SCRIPT_H_
