/* The least a dump of a black-MIDI song can do, to measure tavik --dump
 * against: the lines of TRACKS messages at each of MOMENTS moments STEP_US
 * apart, formatted by hand into one buffer and written with write(2), as
 * dump_bench reads them.
 *
 * dump_limit [--realtime] TRACKS MOMENTS STEP_US
 * Without --realtime each line carries its moment's time and nothing waits.
 * With it, the loop wakes once per moment (an absolute sleep of the monotonic
 * clock), stamps each line with the time it is formatted and writes the
 * moment's lines at once: the lateness of a player that does nothing else. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

enum { kBufferSize = 1 << 16, kLongestLine = 40 };

static char buffer[kBufferSize];
static size_t used;

static int64_t Nanos(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static void Flush(void) {
  size_t done = 0;
  while (done < used) {
    const ssize_t n = write(1, buffer + done, used - done);
    if (n <= 0) exit(1);
    done += (size_t)n;
  }
  used = 0;
}

static char* Decimal(char* at, int64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

static char* Hex(char* at, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  *at++ = ' ';
  *at++ = kHex[byte >> 4];
  *at++ = kHex[byte & 0xF];
  return at;
}

static void Line(int64_t micros, uint8_t status, uint8_t key, uint8_t velocity) {
  if (used + kLongestLine > kBufferSize) Flush();
  char* at = Decimal(buffer + used, micros);
  at = Hex(at, status);
  at = Hex(at, key);
  at = Hex(at, velocity);
  *at++ = '\n';
  used = (size_t)(at - buffer);
}

int main(int argc, char** argv) {
  const int realtime = argc == 5 && strcmp(argv[1], "--realtime") == 0;
  if (argc != 4 + realtime) {
    fprintf(stderr, "usage: dump_limit [--realtime] TRACKS MOMENTS STEP_US\n");
    return 2;
  }
  const long tracks = strtol(argv[1 + realtime], NULL, 10);
  const long moments = strtol(argv[2 + realtime], NULL, 10);
  const int64_t step = strtoll(argv[3 + realtime], NULL, 10);
  if (realtime) prctl(PR_SET_TIMERSLACK, 1UL); /* as the stream's scheduler does */
  const int64_t origin = Nanos();
  uint32_t noise = 1;
  for (long m = 0; m < moments; ++m) {
    const int64_t due = origin + m * step * 1000;
    if (realtime) {
      const struct timespec wake = {(time_t)(due / 1000000000), (long)(due % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, NULL) != 0) {
      }
    }
    for (long t = 0; t < tracks; ++t) {
      noise = noise * 1664525u + 1013904223u;
      const int64_t micros = realtime ? (Nanos() - origin) / 1000 : m * step;
      const uint8_t on = (m & 1) == 0;
      Line(micros, (uint8_t)(0x90 | (t & 0xF)), (uint8_t)(21 + (noise >> 24) % 88),
           on ? (uint8_t)(1 + (noise >> 8) % 127) : 0);
    }
    if (realtime) Flush();
  }
  Flush();
  return 0;
}
