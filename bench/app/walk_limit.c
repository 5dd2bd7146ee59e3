/* The least a seek into a song can do, to measure tavik --dump --start
 * against: read the file and walk every event of every track once, in file
 * order, with no merge and nothing sent. Prints the number of events and
 * the last track end's tick.
 *
 * walk_limit FILE */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint32_t Big(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

/* A variable-length number at *at, no further than end. */
static uint32_t VarLen(const uint8_t** at, const uint8_t* end) {
  uint32_t v = 0;
  while (*at < end) {
    const uint8_t b = *(*at)++;
    v = v << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return v;
}

static uint64_t lastTick;

static long WalkTrack(const uint8_t* at, const uint8_t* end) {
  long events = 0;
  uint8_t running = 0x80;
  uint64_t tick = 0;
  while (at < end) {
    tick += VarLen(&at, end);
    if (at >= end) break;
    uint8_t status = *at;
    if (status < 0x80) {
      status = running;
    } else {
      ++at;
      if (status < 0xF0) running = status;
    }
    ++events;
    if (status < 0xF0) {
      at += (status & 0xE0) == 0xC0 ? 1 : 2;
    } else if (status == 0xFF) {
      const uint8_t type = at < end ? *at++ : 0;
      at += VarLen(&at, end);
      if (type == 0x2F) break;
    } else if (status == 0xF0 || status == 0xF7) {
      at += VarLen(&at, end);
    } else {
      at += status == 0xF2 ? 2 : status == 0xF1 || status == 0xF3 ? 1 : 0;
    }
  }
  if (tick > lastTick) lastTick = tick;
  return events;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: walk_limit FILE\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in || fseek(in, 0, SEEK_END) != 0) {
    perror(argv[1]);
    return 1;
  }
  const long size = ftell(in);
  uint8_t* data = malloc((size_t)size);
  rewind(in);
  if (!data || fread(data, 1, (size_t)size, in) != (size_t)size) {
    perror(argv[1]);
    return 1;
  }
  fclose(in);
  long events = 0;
  const uint8_t* end = data + size;
  const uint8_t* at = size >= 14 ? data + 8 + Big(data + 4, 4) : end;
  while (end - at >= 8) {
    const uint32_t length = Big(at + 4, 4);
    const uint8_t* body = at + 8;
    const uint8_t* chunkEnd = (uint64_t)length <= (uint64_t)(end - body) ? body + length : end;
    if (Big(at, 4) == 0x4D54726Bu) events += WalkTrack(body, chunkEnd);  /* "MTrk" */
    at = chunkEnd;
  }
  printf("%ld events, %llu ticks\n", events, (unsigned long long)lastTick);
  free(data);
  return 0;
}
