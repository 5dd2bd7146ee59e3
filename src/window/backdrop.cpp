// Threads: the window's thread only.
#include "window/backdrop.h"

#include <cmath>

// The row length is rounded up to a multiple of 4: 5 pixels at 24 bits take 15 bytes, made up to
// 16, so a height of 2 gives a biSizeImage of 32.
void InitBitmapHeader(BITMAPINFOHEADER& header, int32_t width, int32_t height, int32_t bits) {
  header = BITMAPINFOHEADER{};
  int32_t row = width * bits / 8;
  if (row % 4 != 0) row = (row + 4) / 4 * 4;
  header.biSize = 40;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(bits);
  header.biSizeImage = static_cast<uint32_t>(row * height);
}

// Worked back from biSizeImage, fill bytes included: 32 bytes in 2 rows give 16. A height of 0 or
// less gives 0, which also avoids dividing by zero.
int32_t RowLength(const BITMAPINFOHEADER& header) {
  return header.biHeight > 0 ? static_cast<int32_t>(header.biSizeImage) / header.biHeight : 0;
}

void CreateBackdrop(Backdrop& b, int32_t width, int32_t height) {
  InitBitmapHeader(b.Header, width, height, 24);
  b.Bits.assign(b.Header.biSizeImage, 0);
}

void ReleaseBackdrop(Backdrop& b) {
  // Clearing alone would keep the capacity. Header keeps its sizes, so they no longer describe
  // Bits.
  b.Bits.clear();
  b.Bits.shrink_to_fit();
}

void StoreCapture(Backdrop& b, const QImage& picture) {
  const int32_t w = b.Header.biWidth;
  const int32_t h = b.Header.biHeight;
  const int32_t row = RowLength(b.Header);
  // After ReleaseBackdrop Bits is empty while Header still gives the old size; the loop would then
  // write outside the vector.
  if (b.Bits.size() < b.Header.biSizeImage || picture.size() != QSize(w, h)) return;
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  for (int32_t y = 0; y < h; ++y) {
    const uchar* from = rgb.constScanLine(h - 1 - y);  // bottom row first
    uint8_t* to = b.Bits.data() + y * row;
    for (int32_t x = 0; x < w; ++x) {
      // RGB888 has red first and the surface blue first, so the outer two bytes change places.
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
}

// A pixel of 101, 101, 101 becomes 50, 71, 50, as 70.7 rounds up.
void TintPixels(std::vector<uint8_t>& pixels, const BITMAPINFOHEADER& header) {
  const int32_t row = RowLength(header);
  if (pixels.size() < header.biSizeImage) return;
  for (int32_t y = 0; y < header.biHeight; ++y) {
    uint8_t* p = pixels.data() + y * row;
    for (int32_t x = 0; x < header.biWidth; ++x, p += 3) {
      p[0] = static_cast<uint8_t>(p[0] / 2);
      // nearbyint rounds halves to even in the default rounding mode.
      p[1] = static_cast<uint8_t>(std::nearbyint(p[1] * 0.7));
      p[2] = static_cast<uint8_t>(p[2] / 2);
    }
  }
}

QImage PixelsToImage(const std::vector<uint8_t>& pixels, const BITMAPINFOHEADER& header) {
  if (pixels.size() < header.biSizeImage || header.biWidth <= 0 || header.biHeight <= 0) {
    return {};
  }
  // This image only wraps the vector's memory, with the row length given so that fill bytes are
  // stepped over.
  const QImage bottomUp(pixels.data(), header.biWidth, header.biHeight, RowLength(header),
                        QImage::Format_BGR888);
  return bottomUp.mirrored(false, true);  // a deep copy, so pixels may change afterwards
}
