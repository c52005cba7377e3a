// A preloaded library that times a Qt Quick program's first frame from the outside, so that the Hub's
// executable and its baselines are measured the same way, without a line of their own code:
//
//   HUB_FIRST_FRAME_T0=<CLOCK_MONOTONIC ns just before exec> HUB_FIRST_FRAME_OUT=<file>
//   LD_PRELOAD=libfirst_frame_shim.so PROGRAM
//
// It stands in for QBackingStore::flush, which the software scene graph calls once a frame is drawn
// (offscreen and on X11 alike), calls the real one, and at the first call appends to the file
//   first_frame_ms <exec to the end of the first flush> cpu_ms <the process's CPU time up to then>
//   ui_thread_cpu_ms <the CPU time of the thread that drew the frame (the UI thread) up to then>
// With HUB_FIRST_FRAME_GRAB=<file.png> it also saves the frame's pixels (when the backing store is an
// image, as offscreen). Unless HUB_FIRST_FRAME_STAY is set, the process then ends at once with code 0:
// what comes after the first frame is not measured.
#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>
#include <QPoint>
#include <QRegion>
#include <QString>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* FLUSH = "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint";
using FlushFn = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);

bool g_reported = false;

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(QBackingStore* store) {
  const long long now = monotonic_ns();
  const double cpu = cpu_ms();
  const double ui_cpu = thread_cpu_ms();
  const char* t0 = std::getenv("HUB_FIRST_FRAME_T0");
  const char* out = std::getenv("HUB_FIRST_FRAME_OUT");
  if (t0 != nullptr && out != nullptr) {
    const double ms = static_cast<double>(now - std::atoll(t0)) / 1e6;
    char line[160];
    const int n = std::snprintf(line, sizeof line, "first_frame_ms %.3f cpu_ms %.3f ui_thread_cpu_ms %.3f\n",
                                ms, cpu, ui_cpu);
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
      ::close(fd);
    }
  }
  if (const char* threads = std::getenv("HUB_FIRST_FRAME_THREADS")) {
    // Each thread's name, run time (ns) and faults so far, for a closer look at where the CPU went.
    if (std::FILE* f = std::fopen(threads, "a")) {
      if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
          if (e->d_name[0] == '.') continue;
          char path[64], name[64] = "?";
          unsigned long long run = 0;
          std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
          if (std::FILE* c = std::fopen(path, "r")) {
            if (std::fgets(name, sizeof name, c) == nullptr) name[0] = '\0';
            std::fclose(c);
          }
          name[std::strcspn(name, "\n")] = '\0';
          std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", e->d_name);
          if (std::FILE* c = std::fopen(path, "r")) {
            if (std::fscanf(c, "%llu", &run) != 1) run = 0;
            std::fclose(c);
          }
          std::fprintf(f, "thread %s %s %.3f\n", e->d_name, name, static_cast<double>(run) / 1e6);
        }
        ::closedir(d);
      }
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      std::fprintf(
          f, "user_ms %.3f sys_ms %.3f minflt %ld majflt %ld\n",
          static_cast<double>(ru.ru_utime.tv_sec) * 1e3 + static_cast<double>(ru.ru_utime.tv_usec) / 1e3,
          static_cast<double>(ru.ru_stime.tv_sec) * 1e3 + static_cast<double>(ru.ru_stime.tv_usec) / 1e3,
          ru.ru_minflt, ru.ru_majflt);
      std::fclose(f);
    }
  }
  if (const char* grab = std::getenv("HUB_FIRST_FRAME_GRAB")) {
    QPaintDevice* device = store->paintDevice();
    if (device != nullptr && device->devType() == QInternal::Image) {
      static_cast<QImage*>(device)->save(QString::fromLocal8Bit(grab));
    }
  }
  if (std::getenv("HUB_FIRST_FRAME_STAY") == nullptr) ::_exit(0);
}

}  // namespace

// QBackingStore::flush(const QRegion&, QWindow*, const QPoint&), found by its mangled name.
extern "C" __attribute__((visibility("default"))) void _ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint(
    QBackingStore* self, const QRegion& region, QWindow* window, const QPoint& offset) {
  static const auto real = reinterpret_cast<FlushFn>(dlvsym(RTLD_NEXT, FLUSH, "Qt_6"));
  if (real == nullptr) std::abort();
  real(self, region, window, offset);
  if (!g_reported) {
    g_reported = true;
    report(self);
  }
}
